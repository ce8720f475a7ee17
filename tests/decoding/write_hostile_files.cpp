// Writes the hostile files of the decoding tests to a folder, for the
// benchmark that runs them through the programs: the crafted files and the
// cut copies of valid ones, those read through the platform's decoder, and
// animations for --frames. Usage: hostile_files OUT_DIR [--no-huge-buffers]
// (the second leaves out the files decoded through one buffer of hundreds
// of megabytes).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "hostile_files.h"
#include "sample_pictures.h"

namespace {

void Write(const std::filesystem::path& path, const hostile::Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

int main(int argc, char** argv) {
    const bool hugeBuffers = argc == 2;
    if (argc < 2 || argc > 3 || (argc == 3 && std::string(argv[2]) != "--no-huge-buffers")) {
        std::fprintf(stderr, "usage: hostile_files OUT_DIR [--no-huge-buffers]\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    int files = 0;
    for (const hostile::HostileFile& file : hostile::CraftedFiles()) {
        if (file.hugeBuffer && !hugeBuffers)
            continue;
        Write(folder / file.name, file.bytes);
        ++files;
    }
    for (const hostile::HostileFile& file : hostile::PlatformFiles()) {
        Write(folder / file.name, file.bytes);
        ++files;
    }
    for (const hostile::HostileFile& file : hostile::AnimationFiles()) {
        if (file.hugeBuffer && !hugeBuffers)
            continue;
        Write(folder / file.name, file.bytes);
        ++files;
    }
    for (const hostile::HostileFile& file : hostile::WebpFiles()) {
        if (file.hugeBuffer && !hugeBuffers)
            continue;
        Write(folder / file.name, file.bytes);
        ++files;
    }
    // TIFFs whose cost lies in their strips and tiles.
    for (const hostile::HostileFile& file : hostile::TiffCostFiles()) {
        Write(folder / file.name, file.bytes);
        ++files;
    }
    for (const hostile::HostileFile& file : hostile::PnmTgaHostileFiles()) {
        Write(folder / file.name, file.bytes);
        ++files;
    }
    for (const hostile::ValidFile& valid : hostile::ValidFiles(test_support::MakeQuadrants(37, 23)))
        for (const hostile::HostileFile& cut : hostile::CutCopies(valid)) {
            Write(folder / cut.name, cut.bytes);
            ++files;
        }
    std::printf("%d\n", files);
    return 0;
}
