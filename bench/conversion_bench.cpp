// Figures for the conversion core: the resize of a camera-sized picture to the
// panel, against a plain read of the same pixels, and the encoder in both modes.
// Run: build/native-bench/bench/conversion_bench --benchmark_repetitions=9 --benchmark_report_aggregates_only

#include <benchmark/benchmark.h>

#include <cstdint>

#include "lcd_bitmap_file.h"
#include "picture.h"
#include "resample.h"

namespace {

using zelvane::Picture;
using zelvane::Rgb;

// Fills the picture from a fixed seed, so each run measures the same pixels. The noise has no flat
// areas.
Picture Camera() {
    Picture picture(6000, 4000);
    std::uint32_t seed = 12345;
    for (std::int32_t y = 0; y < picture.Height(); ++y) {
        Rgb* row = picture.Row(y);
        for (std::int32_t x = 0; x < picture.Width(); ++x) {
            // The unsigned arithmetic wraps modulo 2^32 by definition. The channels come from the
            // upper three bytes, because the lowest bits of such a generator repeat after short
            // periods.
            seed = seed * 1664525u + 1013904223u;
            row[x] = {static_cast<std::uint8_t>(seed >> 24), static_cast<std::uint8_t>(seed >> 16),
                      static_cast<std::uint8_t>(seed >> 8)};
        }
    }
    return picture;
}

const Picture& CameraPicture() {
    // Built on the first call and then shared. The benchmarks call this ahead of their timing
    // loops, so the filling isn't measured.
    static const Picture picture = Camera();
    return picture;
}

// The floor: every source row handed over and every channel touched once.
void BM_PlainRead6000x4000(benchmark::State& state) {
    const Picture& source = CameraPicture();
    zelvane::PictureRowSource rows(source);
    std::vector<Rgb> row(static_cast<std::size_t>(source.Width()));
    for (auto _ : state) {
        std::uint64_t sum = 0;
        for (std::int32_t y = 0; y < source.Height(); ++y) {
            rows.ReadRow(y, row.data());
            for (const Rgb& p : row)
                sum += p.red + p.green + p.blue;
        }
        // Without a use of the sum the optimizer could drop the whole reading loop.
        benchmark::DoNotOptimize(sum);
    }
    // 6000 x 4000 x 3 is 72,000,000 bytes an iteration. The 64-bit factor keeps the product over
    // many iterations from overflowing.
    state.SetBytesProcessed(state.iterations() * std::int64_t{source.Width()} * source.Height() * 3);
}
BENCHMARK(BM_PlainRead6000x4000)->Unit(benchmark::kMillisecond);

void BM_Resize6000x4000To130x97(benchmark::State& state) {
    const Picture& source = CameraPicture();
    for (auto _ : state) {
        Picture result = zelvane::ResizePicture(source, 130, 97);
        benchmark::DoNotOptimize(result.Row(0));
    }
    // Counts source bytes, not those of the 130 x 97 result, so the rate compares directly with
    // the plain read.
    state.SetBytesProcessed(state.iterations() * std::int64_t{source.Width()} * source.Height() * 3);
}
BENCHMARK(BM_Resize6000x4000To130x97)->Unit(benchmark::kMillisecond);

// Counts the bytes and discards them, so no file access enters the encoder's time.
class NullLcdFileSink : public zelvane::LcdFileSink {
public:
    void Write(const void* data, std::size_t bytes) override {
        benchmark::DoNotOptimize(data);
        written += bytes;
    }
    void Close() override {}
    std::size_t written = 0;
};

void BM_Encode130x130(benchmark::State& state) {
    const auto mode = static_cast<zelvane::LcdMode>(state.range(0));
    // Resized once before the loop: only the encoding is timed.
    const Picture picture = zelvane::ResizePicture(CameraPicture(), 130, 130);
    for (auto _ : state) {
        // A new sink for each iteration starts the count at zero again.
        NullLcdFileSink sink;
        zelvane::WriteLcdModeByte(sink, mode);
        zelvane::WriteLcdBitmapPicture(sink, picture, mode);
        benchmark::DoNotOptimize(sink.written);
    }
}
// Each argument arrives as state.range(0) and is cast to the mode.
BENCHMARK(BM_Encode130x130)->Arg(2)->Arg(4)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
