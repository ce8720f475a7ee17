// zlvconvert for Windows: the batch over the wide-character file API and the
// decoder the dialog uses. Arguments arrive as UTF-16 and are handed to
// the batch as UTF-8; its messages go back out as UTF-16 to a console and as
// UTF-8 bytes to a pipe or a file.

#include <windows.h>

#include <exception>
#include <string>
#include <vector>

#include "batch.h"
#include "console_stream_windows.h"
#include "file_system_windows.h"
#include "picture_decoder.h"
#include "WideText.h"

int wmain(int argc, wchar_t** argv) {
    zelvane::HandleStream out(STD_OUTPUT_HANDLE);
    zelvane::HandleStream log(STD_ERROR_HANDLE);
    int status = zelvane::kExitSomeFailed;
    try {
        std::vector<std::string> args;
        for (int i = 1; i < argc; ++i)
            args.push_back(::Utf8FromWide(argv[i]));
        const auto decoder = zelvane::CreatePlatformPictureDecoder();
        zelvane::WindowsFileSystem files;
        status = zelvane::RunZlvconvert(args, *decoder, files, out, log);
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
