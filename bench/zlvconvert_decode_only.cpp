// Benchmark baseline for zlvconvert_bench.sh: decodes a picture at full size
// through the same decoders zlvconvert uses and reads every row, with
// no resize and no encode: "a plain decode of the same file".

#include <cstdio>
#include <vector>

#include "picture_decoder.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: zlvconvert_decode_only PICTURE\n");
        return 2;
    }
    try {
        const auto decoder = zelvane::CreatePlatformPictureDecoder();
        auto reader = decoder->Open(argv[1], zelvane::DecodeLimits{});
        zelvane::RowSource& rows = reader->Decode(reader->SourceWidth(), reader->SourceHeight());
        std::vector<zelvane::Rgb> row(static_cast<std::size_t>(rows.Width()));
        unsigned sum = 0;
        for (std::int32_t y = 0; y < rows.Height(); ++y) {
            rows.ReadRow(y, row.data());
            sum += row[static_cast<std::size_t>(y) % row.size()].green;
        }
        std::printf("%dx%d %u\n", rows.Width(), rows.Height(), sum);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", argv[1], e.what());
        return 1;
    }
    return 0;
}
