// zlvconvert for Linux: the batch over the POSIX file system and the Linux decoders.

#include <iostream>
#include <string>
#include <vector>

#include "batch.h"
#include "linux_picture_decoder.h"
#include "posix_file_system.h"

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    const std::vector<std::string> args(argv + 1, argv + argc);
    zelvane::LinuxPictureDecoder decoder;
    zelvane::PosixFileSystem files;
    const int status = zelvane::RunZlvconvert(args, decoder, files, std::cout, std::cerr);
    std::cout.flush();
    return std::cout ? status : zelvane::kExitSomeFailed;
}
