#ifdef ZELVANE_PNG_FAST_PATH

#include "png_fast_image_data.h"

#if defined(ZELVANE_PNG_INFLATE_ISAL)
#include <isa-l/igzip_lib.h>
#else
#include <zlib.h>
#endif

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <utility>

namespace zelvane::fast_png {

namespace {

// libpng reads an IDAT's data this much at a time (PNG_IDAT_READ_SIZE).
constexpr std::uint32_t kLibpngReadPiece = 8192;

}  // namespace

// One zlib stream inflated, ISA-L's or zlib's inflate behind the same
// calls. Run() moves on as far as the input and the output allow.
class Inflater {
public:
    enum class Step { MovedOn, Ended, WrongChecksum, Failed };

#if defined(ZELVANE_PNG_INFLATE_ISAL)
    Inflater() : m_state(std::make_unique<inflate_state>()) {
        isal_inflate_init(m_state.get());
        m_state->crc_flag = ISAL_ZLIB;
    }
    void SetInput(const std::uint8_t* bytes, std::uint32_t count) {
        m_state->next_in = const_cast<std::uint8_t*>(bytes);
        m_state->avail_in = count;
    }
    void SetOutput(std::uint8_t* bytes, std::uint32_t count) {
        m_state->next_out = bytes;
        m_state->avail_out = count;
    }
    std::uint32_t InputLeft() const { return m_state->avail_in; }
    std::uint32_t OutputLeft() const { return m_state->avail_out; }
    bool Ended() const { return m_state->block_state == ISAL_BLOCK_FINISH; }

    // No progress at all, the stream not ended, is Failed: data was still wanted.
    Step Run() {
        const std::uint32_t inBefore = m_state->avail_in, outBefore = m_state->avail_out;
        const auto stateBefore = m_state->block_state;
        const int status = isal_inflate(m_state.get());
        if (status == ISAL_INCORRECT_CHECKSUM)
            return Step::WrongChecksum;
        if (status != ISAL_DECOMP_OK)
            return Step::Failed;
        if (Ended())
            return Step::Ended;
        const bool stalled = m_state->avail_in == inBefore && m_state->avail_out == outBefore &&
                             m_state->block_state == stateBefore;
        return stalled ? Step::Failed : Step::MovedOn;
    }

private:
    std::unique_ptr<inflate_state> m_state;
#else
    // The window size as the zlib header gives it, as libpng inflates.
    Inflater() : m_stream(std::make_unique<z_stream>()) {
        if (inflateInit2(m_stream.get(), 0) != Z_OK)
            throw std::bad_alloc();
    }
    ~Inflater() { inflateEnd(m_stream.get()); }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    void SetInput(const std::uint8_t* bytes, std::uint32_t count) {
        m_stream->next_in = const_cast<Bytef*>(bytes);
        m_stream->avail_in = count;
    }
    void SetOutput(std::uint8_t* bytes, std::uint32_t count) {
        m_stream->next_out = bytes;
        m_stream->avail_out = count;
    }
    std::uint32_t InputLeft() const { return m_stream->avail_in; }
    std::uint32_t OutputLeft() const { return m_stream->avail_out; }
    bool Ended() const { return m_ended; }

    Step Run() {
        const int status = inflate(m_stream.get(), Z_NO_FLUSH);
        if (status == Z_STREAM_END) {
            m_ended = true;
            return Step::Ended;
        }
        if (status == Z_OK)
            return Step::MovedOn;
        if (status == Z_DATA_ERROR && m_stream->msg && std::strcmp(m_stream->msg, "incorrect data check") == 0)
            return Step::WrongChecksum;
        return Step::Failed;
    }

private:
    std::unique_ptr<z_stream> m_stream;
    bool m_ended = false;
#endif
};

ImageData::ImageData(std::unique_ptr<InputStream> input, ImageDataStart& start)
    : m_input(std::move(input)),
      m_chunkLeft(start.chunkLeft),
      m_chunkLength(start.chunkLeft + static_cast<std::uint32_t>(start.window.size())),
      m_crc(start.crc),
      m_window(std::move(start.window)),
      m_inflate(std::make_unique<Inflater>()) {
    const auto firstBytes = static_cast<std::uint32_t>(m_window.size());
    m_window.resize(kInputWindow);
    m_inflate->SetInput(m_window.data(), firstBytes);
}

ImageData::~ImageData() = default;

// Exactly `bytes` bytes of deflate output. Throws FastPathFailure, or
// ImageDataRefusal with the bytes it gave out.
void ImageData::Inflate(std::uint8_t* out, std::size_t bytes, bool whole) {
    m_inflate->SetOutput(out, static_cast<std::uint32_t>(bytes));
    try {
        do {
            if (m_inflate->Ended())
                throw FastPathFailure{};
            InflateStep();
        } while (whole && m_inflate->OutputLeft() > 0);
    } catch (ImageDataRefusal& refusal) {
        refusal.bytesOut = bytes - m_inflate->OutputLeft();
        throw;
    }
}

// After the last row: the stream ends, its Adler-32 right, with no more
// output and nothing left in the last IDAT, whose CRC is then checked,
// and the chunks after it are read to IEND. Throws FastPathFailure or
// ConversionError.
void ImageData::CheckEnd() {
    try {
        CheckStreamEnd();
    } catch (const ImageDataRefusal& refusal) {
        // A checksum met past the rows' data is libpng's warning.
        if (refusal.wrongChecksum && (refusal.bytesOut != 0 || !refusal.checksumReadWithData))
            throw FastPathFailure{};
        RefuseAsLibpng(refusal.message);
    }
}

// The input, rewound, for libpng.
std::unique_ptr<InputStream> ImageData::TakeInput() {
    m_input->Rewind();
    return std::move(m_input);
}

void ImageData::CheckStreamEnd() {
    std::uint8_t spare[64];
    while (!m_inflate->Ended()) {
        Inflate(spare, sizeof spare, false);
        if (m_inflate->OutputLeft() != sizeof spare)
            throw FastPathFailure{};
    }
    if (m_inflate->InputLeft() != 0 || m_chunkLeft != 0)
        throw FastPathFailure{};
    CheckStoredCrc(m_crc, kIdat);
    CheckChunksToEnd();
}

// One step of the inflate that has to move on. A wrong Adler-32 is
// libpng's refusal: zlib meets it with the last byte of the data, as the
// checksum follows it in the same IDAT.
void ImageData::InflateStep() {
    if (m_inflate->InputLeft() == 0)
        RefillInput();
    switch (m_inflate->Run()) {
    case Inflater::Step::MovedOn:
    case Inflater::Step::Ended:
        return;
    case Inflater::Step::WrongChecksum:
        throw ImageDataRefusal{"IDAT: incorrect data check", 0, true, ChecksumReadWithData()};
    case Inflater::Step::Failed:
        throw FastPathFailure{};
    }
}

// libpng meets a wrong Adler-32 as an error only while inflating a row:
// when the data ends with the last row, only if zlib finds the checksum
// in the same read of the IDAT as the end of the data, and so inflates
// on to it. Otherwise it meets it after the rows, and only warns. The
// end of the data is taken to be within the 3 bytes before the checksum
// (an end-of-block code and its padding), as deflaters write it.
bool ImageData::ChecksumReadWithData() const {
    const std::uint32_t end = m_chunkLength - m_chunkLeft - m_inflate->InputLeft();
    const std::uint32_t pieceStart = end == 0 ? 0 : (end - 1) / kLibpngReadPiece * kLibpngReadPiece;
    return end >= 7 && end - 7 >= pieceStart;
}

// A chunk's stored CRC against `crc`: a critical chunk's mismatch is
// libpng's refusal. Returns false for an ancillary chunk's mismatch.
bool ImageData::CheckStoredCrc(std::uint32_t crc, std::uint32_t type) {
    std::uint8_t stored[4];
    ReadOrRefuse(*m_input, stored, sizeof stored);
    if (LoadBigEndian(stored) == crc)
        return true;
    if (IsCritical(type))
        RefuseImageData(ChunkName(type) + ": CRC error");
    return false;
}

// libpng reads on to IEND after the rows, looking at nothing but each
// chunk's CRC: a critical chunk's must be right, an ancillary one's is
// only warned of; IEND's data is too. An IHDR, a chunk of a name or
// length libpng refuses, is libpng's to judge.
void ImageData::CheckChunksToEnd() {
    for (;;) {
        std::uint8_t header[8];
        ReadOrRefuse(*m_input, header, sizeof header);
        const Chunk chunk{LoadBigEndian(header), LoadBigEndian(header + 4), UpdateCrc(0, header + 4, 4)};
        if (chunk.length > kMaxChunkLength || !IsChunkName(chunk.type) || chunk.type == kIhdr)
            throw FastPathFailure{};
        const std::optional<std::uint32_t> crc = SkipChunkData(*m_input, chunk);
        if (!crc)
            RefuseImageData("file ends early");
        CheckStoredCrc(*crc, chunk.type);
        if (chunk.type == kIend)
            return;
    }
}

// The next window of IDAT data, through as many IDAT chunks as it takes.
void ImageData::RefillInput() {
    while (m_chunkLeft == 0) {
        CheckStoredCrc(m_crc, kIdat);
        const std::optional<Chunk> chunk = ReadChunkHeader(*m_input);
        if (!chunk || chunk->type != kIdat)
            throw FastPathFailure{};
        m_chunkLeft = m_chunkLength = chunk->length;
        m_crc = chunk->crc;
    }
    const std::size_t piece = std::min<std::size_t>(m_chunkLeft, m_window.size());
    if (!ReadFully(*m_input, m_window.data(), piece))
        throw FastPathFailure{};
    m_crc = UpdateCrc(m_crc, m_window.data(), piece);
    m_chunkLeft -= static_cast<std::uint32_t>(piece);
    m_inflate->SetInput(m_window.data(), static_cast<std::uint32_t>(piece));
}

}  // namespace zelvane::fast_png

#endif  // ZELVANE_PNG_FAST_PATH
