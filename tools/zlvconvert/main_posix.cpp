// zlvconvert for Linux: the batch writing through POSIX calls, decoding with the platform decoder.

#include <filesystem>
#include <iostream>
#include <vector>

#include "atomic_output_posix.h"
#include "batch.h"
#include "picture_decoder.h"

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    const std::vector<std::filesystem::path> args(argv + 1, argv + argc);
    const auto decoder = zelvane::CreatePlatformPictureDecoder();
    zelvane::PosixAtomicOutput files;
    const int status = zelvane::RunZlvconvert(args, *decoder, files, std::cin, std::cout, std::cerr);
    std::cout.flush();
    return std::cout ? status : zelvane::kExitSomeFailed;
}
