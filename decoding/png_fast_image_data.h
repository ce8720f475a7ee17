#pragma once
// The fast PNG path's image data: the IDAT chunks read and their CRCs
// checked, their zlib stream inflated (ISA-L's inflate or zlib's) with its
// Adler-32, and the chunks after it read to IEND as libpng reads them.
#ifdef ZELVANE_PNG_FAST_PATH

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "input_stream.h"
#include "png_fast_chunks.h"

namespace zelvane::fast_png {

class Inflater;

// The image data as a stream: IDAT chunks in, deflate output out, every
// CRC and the Adler-32 checked. Used by one thread at a time.
class ImageData {
public:
    ImageData(std::unique_ptr<InputStream> input, ImageDataStart& start);
    ~ImageData();
    ImageData(const ImageData&) = delete;
    ImageData& operator=(const ImageData&) = delete;
    void Inflate(std::uint8_t* out, std::size_t bytes, bool whole = true);
    void CheckEnd();
    std::unique_ptr<InputStream> TakeInput();

private:
    void CheckStreamEnd();
    void InflateStep();
    bool ChecksumReadWithData() const;
    bool CheckStoredCrc(std::uint32_t crc, std::uint32_t type);
    void CheckChunksToEnd();
    void RefillInput();

    std::unique_ptr<InputStream> m_input;
    std::uint32_t m_chunkLeft;
    std::uint32_t m_chunkLength;  // of the IDAT being read
    std::uint32_t m_crc;
    std::vector<std::uint8_t> m_window;
    std::unique_ptr<Inflater> m_inflate;
};

}  // namespace zelvane::fast_png

#endif  // ZELVANE_PNG_FAST_PATH
