// zlvconvert for Windows: the batch writing through the framework's
// CReplacingFile, decoding as the dialog does. Arguments become paths as
// they arrive, in UTF-16; messages go out as UTF-16 to a console and as
// UTF-8 bytes to a pipe or a file.

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <vector>

#include "atomic_output_windows.h"
#include "batch.h"
#include "console_stream_windows.h"
#include "picture_decoder.h"

int wmain(int argc, wchar_t** argv) {
    zelvane::EndOnInterrupt();
    // A picture read from standard input arrives as its bytes: no CRLF
    // translation, no Ctrl+Z ending it early. Standard output is written
    // through its handle, never translated; binary here too for anything
    // that reaches it through the C library.
    ::_setmode(::_fileno(stdin), _O_BINARY);
    ::_setmode(::_fileno(stdout), _O_BINARY);
    zelvane::HandleStream out(STD_OUTPUT_HANDLE);
    zelvane::HandleStream log(STD_ERROR_HANDLE);
    int status = zelvane::kExitSomeFailed;
    try {
        const std::vector<std::filesystem::path> args(argv + 1, argv + argc);
        const auto decoder = zelvane::CreatePlatformPictureDecoder();
        zelvane::WindowsAtomicOutput files;
        status = zelvane::RunZlvconvert(args, *decoder, files, std::cin, out, log);
    } catch (const std::exception& e) {
        // The batch reports each input's failure itself; this is for what
        // lies outside it, such as no memory for the arguments.
        log << "zlvconvert: " << e.what() << "\n";
        status = zelvane::kExitSomeFailed;
    }
    out.flush();
    log.flush();
    return out ? status : zelvane::kExitSomeFailed;
}
