// zlvconvert for Linux: the batch over the POSIX file system and the platform decoder.

#include <iostream>
#include <string>
#include <vector>

#include "batch.h"
#include "picture_decoder.h"
#include "posix_file_system.h"

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    const std::vector<std::string> args(argv + 1, argv + argc);
    const auto decoder = zelvane::CreatePlatformPictureDecoder();
    zelvane::PosixFileSystem files;
    const int status = zelvane::RunZlvconvert(args, *decoder, files, std::cout, std::cerr);
    std::cout.flush();
    return std::cout ? status : zelvane::kExitSomeFailed;
}
