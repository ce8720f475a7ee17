#include "format_readers.h"

#ifdef ZELVANE_HEIF

#include <libheif/heif.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "colour_profile.h"
#include "stored_rows_reader.h"

namespace zelvane {

namespace {

// libheif's own limit on a side (its MAX_IMAGE_WIDTH and _HEIGHT), which
// also bounds a grid's tiles and an alpha plane: lowered to the pixel
// limit, never raised.
constexpr std::int64_t kLibheifMostSide = 32768;
// What decoding holds for each pixel, in bytes a sample of the coded depth
// for each of the three planes (4:4:4 at the most) and the alpha plane:
// the codec's frame and its own buffers, libheif's copy of the frame as
// planes, and its conversion's; then the interleaved 8-bit RGB the rows
// are read from. Measured with libde265 and dav1d on 24 MP files: a
// 4:2:0 HEIC peaks at 13.5 bytes a pixel, a 4:4:4 AVIF at 26.7; 8 bytes a
// sample covers both. The compressed image data is read whole as well.
constexpr std::uint64_t kBytesPerSample = 4;
constexpr std::uint64_t kPlaneSamples = 3;
constexpr std::uint64_t kRgbBytes = 3;

ConversionError Failure(const std::string& cause) { return ConversionError("cannot decode (" + cause + ")"); }

std::string ErrorText(const heif_error& error) {
    if (error.code == heif_error_Memory_allocation_error)
        return "out of memory";
    const std::string message = error.message ? error.message : "";
    return message.empty() ? "damaged HEIF data" : "damaged HEIF data: " + message;
}

// libheif reads the boxes, then the image's data, through our stream: the
// file is never held whole.
struct StreamCursor {
    InputStream* input = nullptr;
    std::int64_t position = 0;
};

std::int64_t CursorPosition(void* userdata) { return static_cast<StreamCursor*>(userdata)->position; }

int CursorRead(void* data, std::size_t size, void* userdata) {
    auto& cursor = *static_cast<StreamCursor*>(userdata);
    auto* to = static_cast<std::uint8_t*>(data);
    std::size_t got = 0;
    while (got < size) {
        const std::size_t n = cursor.input->Read(to + got, size - got);
        if (n == 0)
            break;
        got += n;
    }
    cursor.position += static_cast<std::int64_t>(got);
    return got == size ? 0 : -1;
}

int CursorSeek(std::int64_t position, void* userdata) {
    auto& cursor = *static_cast<StreamCursor*>(userdata);
    if (position < 0 || !cursor.input->Seek(static_cast<std::uint64_t>(position)))
        return -1;
    cursor.position = position;
    return 0;
}

heif_reader_grow_status CursorWaitForSize(std::int64_t size, void* userdata) {
    const auto& cursor = *static_cast<StreamCursor*>(userdata);
    return size >= 0 && static_cast<std::uint64_t>(size) <= cursor.input->Size()
               ? heif_reader_grow_status_size_reached
               : heif_reader_grow_status_size_beyond_eof;
}

constexpr heif_reader kStreamReader{1, CursorPosition, CursorRead, CursorSeek, CursorWaitForSize};

// --- The canvas a grid or overlay claims -------------------------------
//
// libheif takes a derived image's canvas (a grid's or an overlay's output
// size, in its descriptor) without comparing it with the image's "ispe"
// size, which is all its API tells: a file of a few hundred bytes may say
// 100x100 and make it allocate 32767x32767. So the primary item's
// descriptor is read here, from the boxes, and its size checked too.

// The meta box is read whole, as libheif reads it; one larger than this is
// left to libheif's own limits.
constexpr std::uint64_t kMostMetaBytes = 16 * 1024 * 1024;
constexpr int kMostTopLevelBoxes = 1000;

struct Size {
    std::uint64_t width = 0;
    std::uint64_t height = 0;
};

// Big-endian fields over a span; reading past its end gives zeros and
// marks it bad.
class Fields {
public:
    Fields(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    std::uint64_t Read(int bytes) {
        std::uint64_t value = 0;
        for (int i = 0; i < bytes; ++i)
            value = value << 8 | (m_at < m_size ? m_data[m_at++] : (m_bad = true, 0));
        return value;
    }
    void Skip(std::size_t bytes) { m_at = bytes > m_size - std::min(m_at, m_size) ? (m_bad = true, m_size) : m_at + bytes; }
    std::size_t At() const { return m_at; }
    bool Bad() const { return m_bad; }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
    bool m_bad = false;
};

struct Box {
    std::uint32_t type = 0;
    std::size_t body = 0;  // from the start of the span walked
    std::size_t size = 0;  // of the body
};

constexpr std::uint32_t FourCc(const char (&name)[5]) {
    return std::uint32_t(std::uint8_t(name[0])) << 24 | std::uint32_t(std::uint8_t(name[1])) << 16 |
           std::uint32_t(std::uint8_t(name[2])) << 8 | std::uint32_t(std::uint8_t(name[3]));
}

// The boxes one after another in data[0, size).
std::vector<Box> ChildBoxes(const std::uint8_t* data, std::size_t size) {
    std::vector<Box> boxes;
    Fields fields(data, size);
    while (fields.At() + 8 <= size) {
        const std::size_t start = fields.At();
        std::uint64_t length = fields.Read(4);
        const auto type = static_cast<std::uint32_t>(fields.Read(4));
        if (length == 1)
            length = fields.Read(8);
        else if (length == 0)
            length = size - start;
        const std::size_t header = fields.At() - start;
        if (fields.Bad() || length < header || length > size - start)
            break;
        boxes.push_back({type, fields.At(), static_cast<std::size_t>(length - header)});
        fields.Skip(static_cast<std::size_t>(length - header));
    }
    return boxes;
}

// The top-level meta box's body, or nothing.
std::vector<std::uint8_t> ReadMetaBox(InputStream& input) {
    std::uint64_t at = 0;
    for (int i = 0; i < kMostTopLevelBoxes && input.Seek(at); ++i) {
        std::uint8_t header[16];
        if (input.Read(header, 8) != 8)
            break;
        Fields fields(header, 8);
        std::uint64_t length = fields.Read(4);
        const auto type = static_cast<std::uint32_t>(fields.Read(4));
        std::uint64_t headerBytes = 8;
        if (length == 1) {
            if (input.Read(header + 8, 8) != 8)
                break;
            Fields large(header + 8, 8);
            length = large.Read(8);
            headerBytes = 16;
        } else if (length == 0) {
            length = input.Size() - at;
        }
        if (length < headerBytes)
            break;
        if (type == FourCc("meta")) {
            if (length - headerBytes > kMostMetaBytes)
                break;
            std::vector<std::uint8_t> body(static_cast<std::size_t>(length - headerBytes));
            std::size_t got = 0;
            while (got < body.size()) {
                const std::size_t n = input.Read(body.data() + got, body.size() - got);
                if (n == 0)
                    return {};
                got += n;
            }
            return body;
        }
        at += length;
    }
    return {};
}

struct ItemData {
    int method = -1;  // iloc's construction method: 0 the file, 1 idat
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

std::uint32_t PrimaryItem(const std::uint8_t* body, const Box& pitm) {
    Fields fields(body + pitm.body, pitm.size);
    const auto version = fields.Read(1);
    fields.Skip(3);
    return static_cast<std::uint32_t>(fields.Read(version == 0 ? 2 : 4));
}

std::uint32_t ItemType(const std::uint8_t* body, const Box& iinf, std::uint32_t item) {
    Fields fields(body + iinf.body, iinf.size);
    const auto version = fields.Read(1);
    fields.Skip(3 + (version == 0 ? 2 : 4));
    for (const Box& infe : ChildBoxes(body + iinf.body + fields.At(), iinf.size - std::min(fields.At(), iinf.size))) {
        if (infe.type != FourCc("infe"))
            continue;
        Fields entry(body + iinf.body + fields.At() + infe.body, infe.size);
        const auto entryVersion = entry.Read(1);
        entry.Skip(3);
        if (entryVersion < 2)
            continue;
        const auto id = entry.Read(entryVersion == 2 ? 2 : 4);
        entry.Skip(2);
        const auto type = static_cast<std::uint32_t>(entry.Read(4));
        if (!entry.Bad() && id == item)
            return type;
    }
    return 0;
}

ItemData ItemLocation(const std::uint8_t* body, const Box& iloc, std::uint32_t item) {
    Fields fields(body + iloc.body, iloc.size);
    const auto version = fields.Read(1);
    fields.Skip(3);
    const auto sizes = fields.Read(1), more = fields.Read(1);
    const int offsetSize = static_cast<int>(sizes >> 4), lengthSize = static_cast<int>(sizes & 15);
    const int baseSize = static_cast<int>(more >> 4), indexSize = version >= 1 ? static_cast<int>(more & 15) : 0;
    const auto count = fields.Read(version < 2 ? 2 : 4);
    for (std::uint64_t i = 0; i < count && !fields.Bad(); ++i) {
        ItemData data;
        const auto id = fields.Read(version < 2 ? 2 : 4);
        data.method = version >= 1 ? static_cast<int>(fields.Read(2) & 15) : 0;
        fields.Skip(2);
        const auto base = fields.Read(baseSize);
        const auto extents = fields.Read(2);
        for (std::uint64_t e = 0; e < extents && !fields.Bad(); ++e) {
            fields.Read(indexSize);
            const auto offset = fields.Read(offsetSize), length = fields.Read(lengthSize);
            if (e == 0) {
                data.offset = base + offset;
                data.length = length;
            }
        }
        if (id == item && !fields.Bad())
            return data;
    }
    return {};
}

// A grid's or overlay's output size from its descriptor's first bytes.
Size DescriptorSize(std::uint32_t type, const std::uint8_t* data, std::size_t size) {
    Fields fields(data, size);
    fields.Read(1);
    const int fieldBytes = (fields.Read(1) & 1) ? 4 : 2;
    if (type == FourCc("grid"))
        fields.Skip(2);  // rows and columns
    else
        fields.Skip(4 * 2);  // the fill colour
    Size canvas;
    canvas.width = fields.Read(fieldBytes);
    canvas.height = fields.Read(fieldBytes);
    return fields.Bad() ? Size{} : canvas;
}

// The canvas the primary item claims when it is a grid or an overlay;
// zeros otherwise, or when the boxes say nothing clear (libheif then
// refuses the file itself).
Size DerivedCanvas(InputStream& input) {
    const std::vector<std::uint8_t> meta = ReadMetaBox(input);
    if (meta.size() < 4)
        return {};
    const std::vector<Box> boxes = ChildBoxes(meta.data() + 4, meta.size() - 4);  // after version and flags
    const std::uint8_t* body = meta.data() + 4;
    const auto find = [&boxes](std::uint32_t type) -> const Box* {
        for (const Box& box : boxes)
            if (box.type == type)
                return &box;
        return nullptr;
    };
    const Box *pitm = find(FourCc("pitm")), *iinf = find(FourCc("iinf")), *iloc = find(FourCc("iloc"));
    if (!pitm || !iinf || !iloc)
        return {};
    const std::uint32_t item = PrimaryItem(body, *pitm);
    const std::uint32_t type = ItemType(body, *iinf, item);
    if (type != FourCc("grid") && type != FourCc("iovl"))
        return {};
    const ItemData data = ItemLocation(body, *iloc, item);
    std::uint8_t descriptor[16] = {};
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(data.length, sizeof descriptor));
    if (data.method == 1) {
        const Box* idat = find(FourCc("idat"));
        if (!idat || data.offset > idat->size || wanted > idat->size - data.offset)
            return {};
        std::memcpy(descriptor, body + idat->body + data.offset, wanted);
    } else if (data.method == 0) {
        if (!input.Seek(data.offset) || input.Read(descriptor, wanted) != wanted)
            return {};
    } else {
        return {};
    }
    return DescriptorSize(type, descriptor, wanted);
}

// HEIC or AVIF through libheif: the primary image, decoded whole (libheif
// gives no rows before the last, and a grid's tiles go into one picture),
// then converted to 8-bit RGB, from which the rows are handed out.
//
// The orientation: HEIF's irot and imir (and clap's crop) are part of the
// picture as the format defines it, not a hint as Exif is, and libheif
// 1.15 applies them without telling which they were. So the rows come
// upright, StoredOrientation() is Normal, and an Exif block in the file
// is not applied again (writers repeat irot there). --keep-orientation
// thus keeps a HEIF as it shows, not as coded.
class HeifPictureReader final : public PictureReader, public RowSource {
public:
    HeifPictureReader(std::unique_ptr<InputStream> input, MemoryBudget& budget, const char* format)
        : m_input(std::move(input)), m_budget(budget), m_format(format), m_context(heif_context_alloc()) {
        if (!m_context)
            throw Failure("out of memory");
        m_cursor.input = m_input.get();
    }

    void ReadHeader(std::int64_t maxPixels) {
        m_mostSide = static_cast<int>(std::max<std::int64_t>(1, std::min(kLibheifMostSide, maxPixels)));
        heif_context_set_maximum_image_size_limit(m_context, m_mostSide);
        // Tiles one after another, on this thread: one codec at a time.
        heif_context_set_max_decoding_threads(m_context, 0);
        m_canvas = DerivedCanvas(*m_input);
        m_input->Rewind();
        Check(heif_context_read_from_reader(m_context, &kStreamReader, &m_cursor, nullptr));
        Check(heif_context_get_primary_image_handle(m_context, &m_handle));
        m_width = heif_image_handle_get_width(m_handle);
        m_height = heif_image_handle_get_height(m_handle);
        if (m_width < 1 || m_height < 1)
            throw Failure("damaged HEIF data: the image has no size");
    }

    std::int32_t SourceWidth() const override { return m_width; }
    std::int32_t SourceHeight() const override { return m_height; }
    StoredProfile ColourProfile() const override { return m_profile; }

    // An ICC profile ("prof" or "rICC") as stored. An nclx description of
    // sRGB (BT.709 primaries, or unspecified ones, and sRGB's or BT.709's
    // transfer) needs nothing; any other is reported as a problem, since
    // turning CICP into a profile is not done here yet.
    void ReadColourProfile() {
        const heif_color_profile_type type = heif_image_handle_get_color_profile_type(m_handle);
        if (type == heif_color_profile_type_prof || type == heif_color_profile_type_rICC) {
            const std::size_t size = heif_image_handle_get_raw_color_profile_size(m_handle);
            if (size > kMaxColourProfileBytes) {
                m_profile.problem = "larger than " + std::to_string(kMaxColourProfileBytes >> 20) + " MB";
                return;
            }
            m_profile.bytes.resize(size);
            if (size == 0 || heif_image_handle_get_raw_color_profile(m_handle, m_profile.bytes.data()).code != heif_error_Ok) {
                m_profile.bytes.clear();
                m_profile.problem = "damaged HEIF colour profile";
            }
        } else if (type == heif_color_profile_type_nclx) {
            heif_color_profile_nclx* nclx = nullptr;
            if (heif_image_handle_get_nclx_color_profile(m_handle, &nclx).code != heif_error_Ok || !nclx)
                return;
            const int primaries = nclx->color_primaries, transfer = nclx->transfer_characteristics;
            heif_nclx_color_profile_free(nclx);
            const bool srgbPrimaries = primaries == heif_color_primaries_ITU_R_BT_709_5 ||
                                       primaries == heif_color_primaries_unspecified;
            const bool srgbTransfer = transfer == heif_transfer_characteristic_IEC_61966_2_1 ||
                                      transfer == heif_transfer_characteristic_ITU_R_BT_709_5 ||
                                      transfer == heif_transfer_characteristic_ITU_R_BT_601_6 ||
                                      transfer == heif_transfer_characteristic_unspecified;
            if (!srgbPrimaries || !srgbTransfer)
                m_profile.problem = "an nclx colour description of primaries " + std::to_string(primaries) +
                                    " and transfer " + std::to_string(transfer) + ", which is not converted";
        }
    }

    // A grid's or overlay's canvas as its descriptor claims it; zeros for
    // a coded image.
    Size Canvas() const { return m_canvas; }

    RowSource& Decode(std::int32_t, std::int32_t) override {
        TakeBudget();
        heif_decoding_options* options = heif_decoding_options_alloc();
        if (!options)
            throw Failure("out of memory");
        options->convert_hdr_to_8bit = 1;
        const heif_error error =
            heif_decode_image(m_handle, &m_image, heif_colorspace_RGB, heif_chroma_interleaved_RGB, options);
        heif_decoding_options_free(options);
        Check(error);
        int stride = 0;
        m_pixels = heif_image_get_plane_readonly(m_image, heif_channel_interleaved, &stride);
        if (!m_pixels || heif_image_get_width(m_image, heif_channel_interleaved) != m_width ||
            heif_image_get_height(m_image, heif_channel_interleaved) != m_height ||
            heif_image_get_bits_per_pixel_range(m_image, heif_channel_interleaved) != 8)
            throw Failure("damaged HEIF data: the decoded image is not of the size the file claims");
        m_stride = static_cast<std::size_t>(stride);
        return *this;
    }

    std::int32_t Width() const override { return m_width; }
    std::int32_t Height() const override { return m_height; }

    void ReadRow(std::int32_t y, Rgb* pixels) override {
        std::memcpy(pixels, m_pixels + static_cast<std::size_t>(y) * m_stride, static_cast<std::size_t>(m_width) * 3);
        if (y == m_height - 1)
            Release();
    }

    ~HeifPictureReader() override {
        Release();
        if (m_handle)
            heif_image_handle_release(m_handle);
        heif_context_free(m_context);
    }
    HeifPictureReader(const HeifPictureReader&) = delete;
    HeifPictureReader& operator=(const HeifPictureReader&) = delete;

private:
    void Check(const heif_error& error) const {
        if (error.code == heif_error_Ok)
            return;
        if (error.subcode == heif_suberror_Security_limit_exceeded)
            throw ConversionError(std::string("picture too large (the ") + m_format +
                                  "'s image, or a tile of it, has a side of more than " +
                                  std::to_string(m_mostSide) + " pixels)");
        throw Failure(ErrorText(error));
    }

    void TakeBudget() {
        const std::uint64_t pixels = std::max(static_cast<std::uint64_t>(m_width) * static_cast<std::uint64_t>(m_height),
                                              m_canvas.width * m_canvas.height);
        const int bits = std::max(heif_image_handle_get_luma_bits_per_pixel(m_handle), 8);
        const std::uint64_t sampleBytes = bits > 8 ? 2 : 1;
        const std::uint64_t alphaSamples = heif_image_handle_has_alpha_channel(m_handle) ? 1 : 0;
        const std::uint64_t perPixel = kBytesPerSample * (kPlaneSamples + alphaSamples) * sampleBytes + kRgbBytes;
        std::string what = std::string("a ") + std::to_string(m_width) + "x" + std::to_string(m_height) + " " + m_format;
        if (m_canvas.width * m_canvas.height > static_cast<std::uint64_t>(m_width) * static_cast<std::uint64_t>(m_height))
            what += " whose grid is " + std::to_string(m_canvas.width) + "x" + std::to_string(m_canvas.height);
        m_grant = m_budget.Take(m_input->Size() + pixels * perPixel, what);
    }

    void Release() {
        if (m_image)
            heif_image_release(m_image);
        m_image = nullptr;
        m_pixels = nullptr;
        m_grant.Release();
    }

    std::unique_ptr<InputStream> m_input;
    MemoryBudget& m_budget;
    const char* m_format;
    MemoryBudget::Grant m_grant;
    StreamCursor m_cursor;
    heif_context* m_context = nullptr;
    heif_image_handle* m_handle = nullptr;
    heif_image* m_image = nullptr;
    const std::uint8_t* m_pixels = nullptr;
    std::size_t m_stride = 0;
    std::int32_t m_width = 0;
    std::int32_t m_height = 0;
    int m_mostSide = 0;
    Size m_canvas;
    StoredProfile m_profile;
};

}  // namespace

std::unique_ptr<PictureReader> OpenHeifPicture(std::unique_ptr<InputStream> input, const DecodeLimits& limits,
                                               const char* format) {
    auto reader = std::make_unique<HeifPictureReader>(std::move(input), limits.Budget(), format);
    reader->ReadHeader(limits.maxPixels);
    CheckPictureSize(reader->SourceWidth(), reader->SourceHeight(), limits.maxPixels);
    CheckClaimedSize(reader->Canvas().width, reader->Canvas().height, limits.maxPixels);
    reader->ReadColourProfile();
    return reader;
}

}  // namespace zelvane

#endif
