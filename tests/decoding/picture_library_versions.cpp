// Prints, for each picture library, the version its headers declare and the
// version of the library actually linked in, so a build can show which of
// Debian's libraries it uses. Exits 1 when a header and its library disagree.
#include <cstdio>  // jpeglib.h needs FILE and size_t declared first

#include <gif_lib.h>
#include <jpeglib.h>
#include <jerror.h>  // after jpeglib.h, which it needs
#include <png.h>
#include <tiffio.h>
#include <zlib.h>

#include <iostream>
#include <string>

namespace {

struct VersionPair {
    std::string compiled;
    std::string linked;
};

// libjpeg has no version call: creating a decompressor checks the header's
// API version against the library's (a mismatch ends the program through
// the default error handler), and the library's own message table names
// the libjpeg release it implements.
class JpegDecompressor {
public:
    JpegDecompressor() {
        m_info.err = jpeg_std_error(&m_errors);
        jpeg_create_decompress(&m_info);
    }
    ~JpegDecompressor() { jpeg_destroy_decompress(&m_info); }
    JpegDecompressor(const JpegDecompressor&) = delete;
    JpegDecompressor& operator=(const JpegDecompressor&) = delete;

    std::string LibraryMessage(int code) const { return m_errors.jpeg_message_table[code]; }

private:
    jpeg_error_mgr m_errors{};
    jpeg_decompress_struct m_info{};
};

std::string DottedVersion(long number) {
    return std::to_string(number / 1000000) + "." + std::to_string(number / 1000 % 1000) + "." +
           std::to_string(number % 1000);
}

VersionPair JpegVersions() {
    const JpegDecompressor decompressor;
    const std::string compiled = "libjpeg-turbo " + DottedVersion(LIBJPEG_TURBO_VERSION_NUMBER) +
                                 ", API " + std::to_string(JPEG_LIB_VERSION);
    return {compiled, "API " + std::to_string(JPEG_LIB_VERSION) + " accepted, libjpeg " +
                          decompressor.LibraryMessage(JMSG_VERSION)};
}

std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

bool Report(const char* library, const VersionPair& versions, bool mustMatch) {
    std::cout << library << ": compiled " << versions.compiled << "; linked " << versions.linked
              << '\n';
    return !mustMatch || versions.compiled == versions.linked;
}

}  // namespace

int main() {
    bool consistent = true;
    consistent &= Report("libjpeg", JpegVersions(), false);
    consistent &= Report("libpng", {PNG_LIBPNG_VER_STRING, png_get_libpng_ver(nullptr)}, true);
    // giflib offers no run-time version call; the header is all there is.
    consistent &= Report("giflib",
                         {std::to_string(GIFLIB_MAJOR) + "." + std::to_string(GIFLIB_MINOR) + "." +
                              std::to_string(GIFLIB_RELEASE),
                          "(no run-time version)"},
                         false);
    consistent &= Report("libtiff", {FirstLine(TIFFLIB_VERSION_STR), FirstLine(TIFFGetVersion())}, true);
    consistent &= Report("zlib", {ZLIB_VERSION, zlibVersion()}, true);
    if (!consistent) {
        std::cout << "a header and its linked library differ\n";
        return 1;
    }
    return 0;
}
