// How far the decoding library's fitted copy of a JPEG is from the exact
// one: a full-size decode by libjpeg, then an exact area average (in double,
// rounded to nearest) to the same fitted size. The copy is what zlvconvert
// makes before the cut to 4 bits (FitPicture, DecodeFittedPicture), stored
// orientation kept. Prints, per file: size, fitted size, the DCT scale the
// reader picks, the mean difference in levels over every channel value, the
// share of pixels with a channel 2 or more levels off, and the same for the
// earlier rule (the smallest n/8 whose rows cover the fitted size, its rows
// resized as if every sample were whole); then the worst of each.
//
// Usage: jpeg_fidelity [--every-scale] FILE.jpg...
//   --every-scale: the figures for a decode at each n/8 too (libjpeg's rows
//   resized with their partial last samples weighed, as the reader does).

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "fitted_picture.h"
#include "jpeg_files.h"
#include "jpeg_picture_reader.h"
#include "picture_decoder.h"
#include "resample.h"

namespace {

using zelvane::Picture;
using zelvane::Rgb;

std::vector<std::uint8_t> ReadFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error(std::string("cannot read ") + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Per target index, the source indices it covers and their exact shares.
struct Span {
    std::int32_t first = 0;
    std::vector<double> weights;
};

std::vector<Span> AreaSpans(std::int32_t source, std::int32_t target) {
    std::vector<Span> spans(static_cast<std::size_t>(target));
    const double step = static_cast<double>(source) / target;
    for (std::int32_t t = 0; t < target; ++t) {
        const double begin = t * step, end = (t + 1) * step;
        Span& span = spans[static_cast<std::size_t>(t)];
        span.first = static_cast<std::int32_t>(std::floor(begin));
        for (std::int32_t s = span.first; s < source && s < end; ++s)
            span.weights.push_back((std::min<double>(s + 1, end) - std::max<double>(s, begin)) / step);
    }
    return spans;
}

Picture ExactAreaAverage(const Picture& source, std::int32_t width, std::int32_t height) {
    const std::vector<Span> columns = AreaSpans(source.Width(), width), rows = AreaSpans(source.Height(), height);
    Picture result(width, height);
    std::vector<double> line(static_cast<std::size_t>(width) * 3);
    for (std::int32_t y = 0; y < height; ++y) {
        std::fill(line.begin(), line.end(), 0.0);
        const Span& rowSpan = rows[static_cast<std::size_t>(y)];
        for (std::size_t i = 0; i < rowSpan.weights.size(); ++i) {
            const Rgb* in = source.Row(rowSpan.first + static_cast<std::int32_t>(i));
            for (std::int32_t x = 0; x < width; ++x) {
                const Span& columnSpan = columns[static_cast<std::size_t>(x)];
                for (std::size_t j = 0; j < columnSpan.weights.size(); ++j) {
                    const Rgb& p = in[columnSpan.first + static_cast<std::int32_t>(j)];
                    const double w = rowSpan.weights[i] * columnSpan.weights[j];
                    line[3 * x] += w * p.red;
                    line[3 * x + 1] += w * p.green;
                    line[3 * x + 2] += w * p.blue;
                }
            }
        }
        for (std::int32_t x = 0; x < width; ++x) {
            auto level = [&](int c) { return static_cast<std::uint8_t>(std::floor(line[3 * x + c] + 0.5)); };
            result.SetPixel(x, y, {level(0), level(1), level(2)});
        }
    }
    return result;
}

struct Difference {
    double meanLevels = 0;
    double percentOffBy2 = 0;
    int worst = 0;
};

Difference Compare(const Picture& got, const Picture& exact) {
    if (got.Width() != exact.Width() || got.Height() != exact.Height())
        throw std::runtime_error("sizes differ");
    double sum = 0;
    std::size_t off = 0;
    Difference d;
    for (std::int32_t y = 0; y < got.Height(); ++y)
        for (std::int32_t x = 0; x < got.Width(); ++x) {
            const Rgb a = got.PixelAt(x, y), b = exact.PixelAt(x, y);
            const int dr = std::abs(a.red - b.red), dg = std::abs(a.green - b.green), db = std::abs(a.blue - b.blue);
            sum += dr + dg + db;
            const int most = std::max(dr, std::max(dg, db));
            off += most >= 2;
            d.worst = std::max(d.worst, most);
        }
    const double pixels = static_cast<double>(got.Width()) * got.Height();
    d.meanLevels = pixels ? sum / (3 * pixels) : 0;
    d.percentOffBy2 = pixels ? 100.0 * static_cast<double>(off) / pixels : 0;
    return d;
}

void PrintDifference(const char* label, const Difference& d) {
    std::printf("  %-6s %.3f levels, %.2f %% off by 2+, worst %d", label, d.meanLevels, d.percentOffBy2, d.worst);
}

// The rule before: the smallest n/8 whose rounded-up output covers the target.
unsigned EarlierScale(std::int32_t sw, std::int32_t sh, std::int32_t tw, std::int32_t th) {
    for (unsigned n = 1; n < 8; ++n)
        if ((std::int64_t{sw} * n + 7) / 8 >= tw && (std::int64_t{sh} * n + 7) / 8 >= th)
            return n;
    return 8;
}

struct Worst {
    double mean = 0, percent = 0;
    void Note(const Difference& d) {
        mean = std::max(mean, d.meanLevels);
        percent = std::max(percent, d.percentOffBy2);
    }
};

}  // namespace

int main(int argc, char** argv) {
    bool everyScale = false;
    int first = 1;
    if (argc > 1 && std::strcmp(argv[1], "--every-scale") == 0) {
        everyScale = true;
        first = 2;
    }
    auto decoder = zelvane::CreatePlatformPictureDecoder();
    int failed = 0, files = 0, within = 0;
    Worst now, before;
    for (int i = first; i < argc; ++i) {
        try {
            const std::vector<std::uint8_t> bytes = ReadFile(argv[i]);
            auto reader = decoder->OpenMemory(bytes.data(), bytes.size(), zelvane::DecodeLimits{});
            const zelvane::PictureFit fit = zelvane::FitPicture(*reader, 0, 0, zelvane::OrientationUse::KeepStored);
            const std::int32_t w = fit.copy.width, h = fit.copy.height, sw = reader->SourceWidth(),
                               sh = reader->SourceHeight();
            const Picture exact = ExactAreaAverage(test_support::DecodeJpegByLibjpeg(bytes, 8), w, h);
            const Difference d = Compare(zelvane::DecodeFittedPicture(*reader, fit), exact);
            const unsigned earlier = EarlierScale(sw, sh, w, h);
            const Difference e = Compare(zelvane::ResizePicture(test_support::DecodeJpegByLibjpeg(bytes, earlier), w, h), exact);
            std::printf("%s %dx%d -> %dx%d  now %d/8", argv[i], sw, sh, w, h, zelvane::JpegScaleEighths(sw, sh, w, h));
            PrintDifference("", d);
            std::printf("  | before %u/8", earlier);
            PrintDifference("", e);
            std::printf("\n");
            ++files;
            within += d.meanLevels <= 0.1 && d.percentOffBy2 <= 0.5;
            now.Note(d);
            before.Note(e);
            if (!everyScale)
                continue;
            for (unsigned num = 1; num <= 8; ++num) {
                const Picture scaled = test_support::DecodeJpegByLibjpeg(bytes, num);
                if (scaled.Width() < w || scaled.Height() < h)
                    continue;
                zelvane::PictureRowSource rows(scaled);
                const zelvane::PartialEdges edges{8, static_cast<std::int32_t>(sw * num - 8 * (scaled.Width() - 1)),
                                                  static_cast<std::int32_t>(sh * num - 8 * (scaled.Height() - 1))};
                const std::string label = std::to_string(num) + "/8";
                PrintDifference(label.c_str(), Compare(zelvane::ResizePicture(rows, w, h, edges), exact));
                std::printf("  (%.2f x the fitted width)\n", static_cast<double>(scaled.Width()) / w);
            }
        } catch (const std::exception& e) {
            std::printf("%s: %s\n", argv[i], e.what());
            ++failed;
        }
    }
    std::printf("%d photos; worst now: %.3f levels, %.2f %% off by 2+; worst before: %.3f levels, %.2f %%; "
                "%d of %d within 0.1 levels and 0.5 %%\n",
                files, now.mean, now.percent, before.mean, before.percent, within, files);
    return failed ? 1 : 0;
}
