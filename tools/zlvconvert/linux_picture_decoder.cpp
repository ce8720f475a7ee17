#include "linux_picture_decoder.h"

#include <cstring>

#include "input_stream.h"
#include "jpeg_picture_reader.h"
#include "pixbuf_picture_reader.h"
#include "png_picture_reader.h"

namespace zelvane {

namespace {

std::unique_ptr<PictureReader> OpenStream(std::unique_ptr<InputStream> input) {
    std::uint8_t magic[8] = {};
    std::size_t got = 0;
    while (got < sizeof magic) {
        const std::size_t n = input->Read(magic + got, sizeof magic - got);
        if (n == 0)
            break;
        got += n;
    }
    if (got == 0)
        throw ConversionError("cannot decode (the file is empty)");
    input->Rewind();
    static const std::uint8_t kJpeg[] = {0xFF, 0xD8, 0xFF};
    static const std::uint8_t kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (got >= sizeof kJpeg && std::memcmp(magic, kJpeg, sizeof kJpeg) == 0)
        return OpenJpegPicture(std::move(input));
    if (got >= sizeof kPng && std::memcmp(magic, kPng, sizeof kPng) == 0)
        return OpenPngPicture(std::move(input));
    return OpenPixbufPicture(std::move(input));
}

}  // namespace

std::unique_ptr<PictureReader> LinuxPictureDecoder::Open(const std::string& path) {
    return OpenStream(std::make_unique<FileInputStream>(path));
}

std::unique_ptr<PictureReader> LinuxPictureDecoder::OpenMemory(const std::uint8_t* data, std::size_t size) {
    return OpenStream(std::make_unique<MemoryInputStream>(data, size));
}

}  // namespace zelvane
