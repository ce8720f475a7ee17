#include "jpeg_picture_reader.h"


#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

// jpeglib.h needs size_t and FILE declared before it.
#include <jerror.h>
#include <jpeglib.h>

#include "colour_profile.h"
#include "exif_orientation.h"
#include "format_readers.h"
#include "resample.h"

namespace zelvane {

namespace {

constexpr std::size_t kInputBufferBytes = 65536;

// libjpeg's own allocations, and the whole-picture coefficient buffer a
// progressive or multi-scan file needs, are bounded by this...
constexpr long kMostDecoderBytes = 256L * 1024 * 1024;
// ... unless the file is large enough to hold a picture of that size: a
// genuine 96-megapixel progressive photo needs about 290 MB of coefficients
// from some 16 MB of data, a crafted header the same from a few hundred
// bytes. A file whose scans hold at least 1/64 of the buffer in data (what
// comments, other segments and bytes after the end hold is not counted)
// may take up to the whole memory budget. Either way the buffer is taken
// from the budget.
constexpr std::uint64_t kBufferBytesPerFileByte = 64;
// Every scan passes over the blocks it covers, whatever its data holds:
// one end-of-band run covers 32767 blocks in two bytes. So a file of a few
// kilobytes could buy a thousand passes over 256 MB. A genuine progressive
// photo passes over its buffer about five times (libjpeg's ten scans);
// past 32 passes over the largest buffer a small file may have, the file is
// refused before the scan that would go beyond is decoded.
constexpr std::uint64_t kMostScannedCoefficientBytes = std::uint64_t{32} * kMostDecoderBytes;
// An arithmetic-coded scan costs more: once its data ends, its decoder
// supplies zeros and decodes every coefficient of its band from them (0.7 ns
// each natively, so a block of 63 costs ten times what a block of an
// end-of-band run does). A genuine file decodes each coefficient about
// twice (libjpeg's scripts) from data that grows with the picture: here,
// four times the coefficients of 256 MB, and twice those of a buffer that
// only scans of 1/64 of it in data may have (so 128 bytes of coefficients
// for every byte of the scans' data).
constexpr std::uint64_t kMostArithmeticCoefficientBytes = std::uint64_t{4} * kMostDecoderBytes;
constexpr std::uint64_t kArithmeticCoefficientBytesPerDataByte = 2 * kBufferBytesPerFileByte;
// However small the picture, each scan costs its headers' work too.
constexpr int kMostScans = 1000;

// Errors leave libjpeg by longjmp to the guard around each call into it,
// which turns them into ConversionError; no C++ exception crosses C frames.
struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void OnError(j_common_ptr info) {
    auto* errors = reinterpret_cast<ErrorManager*>(info->err);
    info->err->format_message(info, errors->message);
    std::longjmp(errors->jump, 1);
}

// Warnings are corrupt data libjpeg can step over, and it does, except a
// premature end, of the file or of the coded data before a marker: a
// truncated file, or a header claiming far more than its data holds, is
// refused rather than padded with grey.
void OnMessage(j_common_ptr info, int level) {
    if (level < 0 && (info->err->msg_code == JWRN_JPEG_EOF || info->err->msg_code == JWRN_HIT_MARKER))
        OnError(info);
}

void Silent(j_common_ptr) {}

// The coefficients of every component, as libjpeg sizes its whole-image
// buffer: blocks rounded up to the sampling factors, 64 two-byte values each.
std::uint64_t CoefficientBufferBytes(const jpeg_decompress_struct& info) {
    std::uint64_t bytes = 0;
    for (int c = 0; c < info.num_components; ++c) {
        const jpeg_component_info& component = info.comp_info[c];
        const auto RoundUp = [](std::uint64_t value, std::uint64_t step) { return (value + step - 1) / step * step; };
        bytes += RoundUp(component.width_in_blocks, static_cast<std::uint64_t>(component.h_samp_factor)) *
                 RoundUp(component.height_in_blocks, static_cast<std::uint64_t>(component.v_samp_factor)) * DCTSIZE2 *
                 sizeof(JCOEF);
    }
    return bytes;
}

struct SourceManager {
    jpeg_source_mgr pub;
    InputStream* input;
    std::uint64_t bytesRead;  // from the input, into `buffer` and before
    JOCTET buffer[kInputBufferBytes];
    // What the current arithmetic-coded scan's data holds: the bytes
    // libjpeg has taken up to `checkedTo` have been looked at.
    const JOCTET* checkedTo;
    bool afterFf;
    bool sawData;          // a byte other than zero in the current restart interval
    bool emptyInterval;    // an interval ended at a restart marker without one
    std::uint64_t restarts;  // restart markers since the scan began
};

bool IsRestartMarker(int code) { return code >= JPEG_RST0 && code <= JPEG_RST0 + 7; }

// Looks at the bytes libjpeg has taken since the last look.
void NoteData(SourceManager& source) {
    if (!source.checkedTo)
        return;
    for (const JOCTET* p = source.checkedTo; p < source.pub.next_input_byte; ++p) {
        if (source.afterFf) {
            source.sawData |= *p == 0;  // a stuffed 0xFF
            source.afterFf = *p == 0xFF;  // fill before a marker
            if (IsRestartMarker(*p)) {
                source.emptyInterval |= !source.sawData;
                source.sawData = false;
                ++source.restarts;
            }
        } else if (*p == 0xFF) {
            source.afterFf = true;
        } else {
            source.sawData |= *p != 0;
        }
    }
    source.checkedTo = source.pub.next_input_byte;
}

// Only arithmetic-coded scans are watched: Huffman-coded data cannot end
// early unnoticed, and this look at every byte would cost its decode time.
void StartWatchingData(SourceManager& source, bool arithmetic) {
    source.checkedTo = arithmetic ? source.pub.next_input_byte : nullptr;
    source.afterFf = false;
    source.sawData = false;
    source.emptyInterval = false;
    source.restarts = 0;
}

void InitSource(j_decompress_ptr) {}
void TermSource(j_decompress_ptr) {}

boolean FillInputBuffer(j_decompress_ptr info) {
    auto* source = reinterpret_cast<SourceManager*>(info->src);
    NoteData(*source);
    std::size_t n = 0;
    try {
        n = source->input->Read(source->buffer, sizeof source->buffer);
    } catch (...) {
        n = 0;  // reported as the end of the file, which the warning below turns into an error
    }
    source->bytesRead += n;
    if (n == 0) {
        WARNMS(info, JWRN_JPEG_EOF);
        source->buffer[0] = 0xFF;
        source->buffer[1] = JPEG_EOI;
        n = 2;
    }
    source->pub.next_input_byte = source->buffer;
    source->pub.bytes_in_buffer = n;
    if (source->checkedTo)
        source->checkedTo = source->buffer;
    return TRUE;
}

void SkipInputData(j_decompress_ptr info, long bytes) {
    auto* source = reinterpret_cast<SourceManager*>(info->src);
    while (bytes > static_cast<long>(source->pub.bytes_in_buffer)) {
        bytes -= static_cast<long>(source->pub.bytes_in_buffer);
        FillInputBuffer(info);
    }
    if (bytes > 0) {
        source->pub.next_input_byte += bytes;
        source->pub.bytes_in_buffer -= static_cast<std::size_t>(bytes);
    }
}

// An input read front to back from an offset, skipping by seeking.
class ByteCursor {
public:
    ByteCursor(InputStream& input, std::uint64_t offset) : m_input(input), m_buffer(kInputBufferBytes) {
        m_base = offset;
        m_ended = !m_input.Seek(offset);
    }

    // The next byte, or -1 at the end.
    int Next() {
        if (m_at == m_end) {
            m_base += m_end;
            m_at = 0;
            m_end = m_ended ? 0 : m_input.Read(m_buffer.data(), m_buffer.size());
            if (m_end == 0)
                return -1;
        }
        return m_buffer[m_at++];
    }

    void Skip(std::uint64_t bytes) {
        if (bytes <= m_end - m_at) {
            m_at += static_cast<std::size_t>(bytes);
            return;
        }
        m_base += m_at + bytes;
        m_at = m_end = 0;
        m_ended = !m_input.Seek(m_base);
    }

private:
    InputStream& m_input;
    std::vector<std::uint8_t> m_buffer;
    std::uint64_t m_base = 0;  // the offset of m_buffer[0]
    std::size_t m_at = 0, m_end = 0;
    bool m_ended = false;
};

// A scan as its header names it.
struct ScanHeader {
    int components;
    int componentIds[4];
    int spectralStart, spectralEnd;
};

// Reads the scans from `offset`, where the first scan's data begins, to the
// end marker: calls onScan with the header of each scan after the first,
// and returns the bytes of entropy-coded data in them all (a stuffed 0xFF
// counts as one; restart markers, other segments and what follows the end
// not at all).
template <typename OnScan>
std::uint64_t ReadScans(InputStream& input, std::uint64_t offset, OnScan onScan) {
    constexpr int kStartOfScan = 0xDA;
    ByteCursor cursor(input, offset);
    std::uint64_t bytes = 0;
    bool inScan = true;
    for (int b = cursor.Next(); b >= 0; b = cursor.Next()) {
        if (b != 0xFF) {
            bytes += inScan;
            continue;
        }
        int code = cursor.Next();
        while (code == 0xFF)
            code = cursor.Next();
        if (code < 0 || code == JPEG_EOI)
            break;
        if (code == 0) {
            bytes += inScan;
            continue;
        }
        if (IsRestartMarker(code) || code == 0x01)  // no length (0x01: TEM)
            continue;
        const int high = cursor.Next();
        const int low = cursor.Next();
        if (low < 0)
            break;
        int length = std::max(0, (high << 8 | low) - 2);
        inScan = code == kStartOfScan;
        if (inScan && length >= 1) {
            ScanHeader scan{};
            scan.components = std::min(cursor.Next(), 4);
            --length;
            for (int c = 0; c < scan.components && length >= 2; ++c, length -= 2) {
                scan.componentIds[c] = cursor.Next();
                cursor.Next();  // its tables
            }
            if (length >= 2) {
                scan.spectralStart = cursor.Next();
                scan.spectralEnd = cursor.Next();
                length -= 2;
            }
            onScan(scan);
        }
        cursor.Skip(static_cast<std::uint64_t>(length));
    }
    return bytes;
}

// Refuses the file with the text libjpeg's error manager holds.
[[noreturn]] void Refuse(j_decompress_ptr info) {
    std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}

char* ErrorText(j_decompress_ptr info) { return reinterpret_cast<ErrorManager*>(info->err)->message; }

// The blocks the current scan decodes, padding blocks of its MCUs included.
std::uint64_t ScanBlocks(const jpeg_decompress_struct& info) {
    return std::uint64_t{info.MCUs_per_row} * info.MCU_rows_in_scan * static_cast<std::uint64_t>(info.blocks_in_MCU);
}

constexpr std::uint64_t kMb = 1024 * 1024;
constexpr std::uint64_t kBlockBytes = DCTSIZE2 * sizeof(JCOEF);

// The work of a multi-scan file's scans so far, against both bounds.
struct WorkAccount {
    bool arithmetic;
    std::uint64_t dataBytes;        // what the scans hold, for arithmetic coding
    int scans;
    std::uint64_t scannedBytes;     // the blocks of every scan begun, as coefficients
    std::uint64_t arithmeticBytes;  // the coefficients of their bands, in arithmetic-coded scans

    // Adds a scan; false, with the cause in `why`, once past a bound.
    bool Charge(std::uint64_t blocks, int spectralStart, int spectralEnd, char (&why)[JMSG_LENGTH_MAX]) {
        ++scans;
        if (scans > kMostScans) {
            std::snprintf(why, sizeof why, "more than %d scans", kMostScans);
            return false;
        }
        scannedBytes += blocks * kBlockBytes;
        if (scannedBytes > kMostScannedCoefficientBytes) {
            std::snprintf(why, sizeof why,
                          "too many scans: by scan %d they pass over %llu MB of coefficients, more than %llu MB", scans,
                          static_cast<unsigned long long>(scannedBytes / kMb),
                          static_cast<unsigned long long>(kMostScannedCoefficientBytes / kMb));
            return false;
        }
        if (!arithmetic)
            return true;
        const std::uint64_t most = kMostArithmeticCoefficientBytes + kArithmeticCoefficientBytesPerDataByte * dataBytes;
        const int band = std::max(1, std::min(spectralEnd, DCTSIZE2 - 1) - spectralStart + 1);
        arithmeticBytes += blocks * static_cast<std::uint64_t>(band) * sizeof(JCOEF);
        if (arithmeticBytes > most) {
            std::snprintf(why, sizeof why,
                          "too many scans: by scan %d they decode %llu MB of coefficients, more than the %llu MB "
                          "allowed for %llu bytes of data",
                          scans, static_cast<unsigned long long>(arithmeticBytes / kMb),
                          static_cast<unsigned long long>(most / kMb), static_cast<unsigned long long>(dataBytes));
            return false;
        }
        return true;
    }
};

struct ScanMonitor {
    jpeg_progress_mgr pub;
    SourceManager* source;
    int scan;
    WorkAccount work;  // charged by libjpeg's own figures as each scan begins
};

// The file's scans were charged before decoding began (CheckTheScans);
// this charges them again as libjpeg sees them, should the two readings of
// a damaged file differ.
void StartScan(j_decompress_ptr info, ScanMonitor& monitor) {
    monitor.scan = info->input_scan_number;
    const bool multiScan = info->progressive_mode || info->comps_in_scan < info->num_components;
    auto& why = reinterpret_cast<ErrorManager*>(info->err)->message;
    if (multiScan && !monitor.work.Charge(ScanBlocks(*info), info->Ss, info->Se, why))
        Refuse(info);  // a single scan's one pass is the picture's own cost
    StartWatchingData(*monitor.source, info->arith_code);
}

// Arithmetic-coded data may legitimately end before its scan does (an
// encoder leaves out the zero bytes at its end, which the decoder then
// supplies), so libjpeg decodes a scan with no data at all into stripes
// without a word. A scan, or a restart interval, whose data holds nothing
// but zeros is refused as a Huffman-coded one is, when it covers more than
// this many blocks: libjpeg writes no data only for an interval of one
// block (a flat grey one at a restart marker after each block), as the
// first few decisions of a flat picture are those that zeros decode to.
constexpr std::uint64_t kMostBlocksWithoutData = 8;

void CheckArithmeticData(j_decompress_ptr info, ScanMonitor& monitor) {
    if (!info->arith_code)
        return;
    SourceManager& source = *monitor.source;
    NoteData(source);
    const std::uint64_t mcus = std::uint64_t{info->MCUs_per_row} * info->MCU_rows_in_scan;
    const std::uint64_t interval = info->restart_interval != 0 ? info->restart_interval : mcus;
    const auto blocks = [&](std::uint64_t ofMcus) { return ofMcus * static_cast<std::uint64_t>(info->blocks_in_MCU); };
    const std::uint64_t current = std::min(interval, mcus - std::min(mcus, source.restarts * interval));
    const bool emptyInterval = source.emptyInterval && blocks(interval) > kMostBlocksWithoutData;
    const bool endedEmpty = info->unread_marker != 0 && !IsRestartMarker(info->unread_marker) && !source.sawData &&
                            blocks(current) > kMostBlocksWithoutData;
    if (!emptyInterval && !endedEmpty)
        return;
    info->err->msg_code = JWRN_HIT_MARKER;
    info->err->format_message(reinterpret_cast<j_common_ptr>(info), ErrorText(info));
    Refuse(info);
}

// libjpeg calls this before each part of its work: as a multi-scan file's
// scans are read (before each scan and each row of blocks in it), and
// before each row of a single-scan file.
void OnProgress(j_common_ptr common) {
    if (!common->is_decompressor)
        return;
    auto* info = reinterpret_cast<j_decompress_ptr>(common);
    auto* monitor = reinterpret_cast<ScanMonitor*>(common->progress);
    if (info->input_scan_number != monitor->scan)
        StartScan(info, *monitor);
    else
        CheckArithmeticData(info, *monitor);
}

// Only the first Exif APP1 is wanted, for its orientation; the others
// (XMP, thumbnails, a flood of copies) are skipped unread, so the memory
// for markers is this one segment's, whatever the file holds.
struct ExifMarker {
    bool found;
    Orientation orientation;
    JOCTET payload[65533];  // the most a segment holds
};

// The ICC profile's APP2 chunks, "ICC_PROFILE\0", sequence number and count,
// each held by its number until they are joined; at most
// kMaxColourProfileBytes in all, the rest skipped unread.
struct IccChunks {
    std::vector<std::vector<JOCTET>> chunks;  // [sequence - 1]
    std::size_t bytes = 0;
    std::string problem;
};

struct JpegMarkers {
    ExifMarker exif;
    IccChunks icc;
};

void ReadBytes(j_decompress_ptr info, JOCTET* to, std::size_t bytes) {
    jpeg_source_mgr& source = *info->src;
    while (bytes > 0) {
        if (source.bytes_in_buffer == 0)
            source.fill_input_buffer(info);  // ours never suspends
        const std::size_t n = std::min(bytes, source.bytes_in_buffer);
        std::memcpy(to, source.next_input_byte, n);
        source.next_input_byte += n;
        source.bytes_in_buffer -= n;
        to += n;
        bytes -= n;
    }
}

boolean ReadApp1(j_decompress_ptr info) {
    auto* exif = &static_cast<JpegMarkers*>(info->client_data)->exif;
    JOCTET lengthBytes[2];
    ReadBytes(info, lengthBytes, 2);
    const long length = std::max(0L, (long{lengthBytes[0]} << 8 | lengthBytes[1]) - 2);
    constexpr long kExifHeader = 6;  // "Exif\0\0"
    long read = 0;
    if (!exif->found && length >= kExifHeader) {
        ReadBytes(info, exif->payload, kExifHeader);
        read = kExifHeader;
        if (IsExifApp1(exif->payload, kExifHeader)) {
            ReadBytes(info, exif->payload + read, static_cast<std::size_t>(length - read));
            read = length;
            exif->found = true;
            exif->orientation = ExifApp1Orientation(exif->payload, static_cast<std::size_t>(length));
        }
    }
    if (length > read)
        info->src->skip_input_data(info, length - read);
    return TRUE;
}

// Why chunk `sequence` of `count` cannot join the ones before; empty when it can.
std::string IccChunkProblem(const IccChunks& icc, int sequence, int count, long payload) {
    if (sequence < 1 || sequence > count)
        return "damaged: a chunk numbered " + std::to_string(sequence) + " of " + std::to_string(count);
    if (!icc.chunks.empty() && icc.chunks.size() != static_cast<std::size_t>(count))
        return "damaged: its chunks disagree on their count";
    if (!icc.chunks.empty() && !icc.chunks[static_cast<std::size_t>(sequence - 1)].empty())
        return "damaged: chunk " + std::to_string(sequence) + " twice";
    if (payload == 0)
        return "damaged: an empty chunk";
    if (icc.bytes + static_cast<std::size_t>(payload) > kMaxColourProfileBytes)
        return "larger than " + std::to_string(kMaxColourProfileBytes >> 20) + " MB";
    return {};
}

boolean ReadApp2(j_decompress_ptr info) {
    IccChunks& icc = static_cast<JpegMarkers*>(info->client_data)->icc;
    JOCTET lengthBytes[2];
    ReadBytes(info, lengthBytes, 2);
    const long length = std::max(0L, (long{lengthBytes[0]} << 8 | lengthBytes[1]) - 2);
    constexpr long kIccHeader = 14;  // "ICC_PROFILE\0", sequence, count
    long read = 0;
    if (length >= kIccHeader) {
        JOCTET header[kIccHeader];
        ReadBytes(info, header, kIccHeader);
        read = kIccHeader;
        if (std::memcmp(header, "ICC_PROFILE\0", 12) == 0 && icc.problem.empty()) {
            const long payload = length - kIccHeader;
            icc.problem = IccChunkProblem(icc, header[12], header[13], payload);
            if (icc.problem.empty()) {
                icc.chunks.resize(header[13]);
                std::vector<JOCTET>& chunk = icc.chunks[header[12] - 1u];
                chunk.resize(static_cast<std::size_t>(payload));
                ReadBytes(info, chunk.data(), chunk.size());
                icc.bytes += chunk.size();
                read = length;
            }
        }
    }
    if (length > read)
        info->src->skip_input_data(info, length - read);
    return TRUE;
}

// The chunks joined in sequence order; a problem when one is missing.
StoredProfile JoinedIccChunks(const IccChunks& icc) {
    StoredProfile profile;
    profile.problem = icc.problem;
    if (!profile.problem.empty() || icc.chunks.empty())
        return profile;
    for (const std::vector<JOCTET>& chunk : icc.chunks) {
        if (chunk.empty()) {
            profile.problem = "damaged: a chunk is missing";
            profile.bytes.clear();
            return profile;
        }
        profile.bytes.insert(profile.bytes.end(), chunk.begin(), chunk.end());
    }
    return profile;
}

class JpegPictureReader final : public PictureReader, public RowSource {
public:
    JpegPictureReader(std::unique_ptr<InputStream> input, MemoryBudget& budget)
        : m_input(std::move(input)), m_budget(budget) {
        m_info.err = jpeg_std_error(&m_errors.pub);
        m_errors.pub.error_exit = OnError;
        m_errors.pub.emit_message = OnMessage;
        m_errors.pub.output_message = Silent;
        if (setjmp(m_errors.jump))
            throw Failure();  // out of memory: nothing was made that needs destroying
        jpeg_create_decompress(&m_info);
        m_created = true;
        m_source.input = m_input.get();
        m_source.pub.init_source = InitSource;
        m_source.pub.fill_input_buffer = FillInputBuffer;
        m_source.pub.skip_input_data = SkipInputData;
        m_source.pub.resync_to_restart = jpeg_resync_to_restart;
        m_source.pub.term_source = TermSource;
        m_source.pub.bytes_in_buffer = 0;
        m_source.pub.next_input_byte = nullptr;
        m_info.src = &m_source.pub;
        BoundTheWork();
    }

    // Apart from the constructor, so a failure here still runs the destructor.
    void ReadHeader() {
        if (setjmp(m_errors.jump))
            throw Failure();
        m_info.client_data = &m_markers;
        jpeg_set_marker_processor(&m_info, JPEG_APP0 + 1, ReadApp1);
        jpeg_set_marker_processor(&m_info, JPEG_APP0 + 2, ReadApp2);
        jpeg_read_header(&m_info, TRUE);
    }
    ~JpegPictureReader() override {
        if (m_created)
            jpeg_destroy_decompress(&m_info);
    }
    JpegPictureReader(const JpegPictureReader&) = delete;
    JpegPictureReader& operator=(const JpegPictureReader&) = delete;

    std::int32_t SourceWidth() const override { return static_cast<std::int32_t>(m_info.image_width); }
    std::int32_t SourceHeight() const override { return static_cast<std::int32_t>(m_info.image_height); }
    Orientation StoredOrientation() const override {
        return m_markers.exif.found ? m_markers.exif.orientation : Orientation::Normal;
    }
    // A CMYK picture's profile is a CMYK one, which the CMYK path here does
    // not apply: its rows keep today's conversion.
    StoredProfile ColourProfile() const override {
        if (IsCmyk())
            return {};
        StoredProfile profile = JoinedIccChunks(m_markers.icc);
        profile.greyPicture = m_info.jpeg_color_space == JCS_GRAYSCALE;
        return profile;
    }
    bool IsCmyk() const { return m_info.jpeg_color_space == JCS_CMYK || m_info.jpeg_color_space == JCS_YCCK; }

    RowSource& Decode(std::int32_t targetWidth, std::int32_t targetHeight) override {
        const bool cmyk = IsCmyk();
        m_info.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
        m_info.scale_num = static_cast<unsigned>(JpegScaleEighths(SourceWidth(), SourceHeight(), targetWidth, targetHeight));
        m_info.scale_denom = 8;
        TakeCoefficientBuffer();
        if (setjmp(m_errors.jump))
            throw Failure();
        jpeg_start_decompress(&m_info);
        if (cmyk)
            m_cmykRow.resize(static_cast<std::size_t>(m_info.output_width) * 4);
        return *this;
    }

    // A reduced scale's last column and row stand for what is left of the
    // picture, often less than a whole sample (1000 rows at 3/8 are 375
    // samples, 1001 are 375 and 3/8): weighed as such, the copy keeps the
    // picture's geometry instead of stretching it by up to a sample.
    Picture DecodeResized(std::int32_t width, std::int32_t height) override {
        if (width == 0)
            width = SourceWidth();
        if (height == 0)
            height = SourceHeight();
        RowSource& rows = Decode(width, height);
        const auto lastParts = [&](std::int64_t side, JDIMENSION samples) {
            return static_cast<std::int32_t>(side * m_info.scale_num - std::int64_t{8} * (samples - 1));
        };
        PartialEdges edges;
        if (m_info.scale_num < 8)
            edges = {8, lastParts(SourceWidth(), m_info.output_width), lastParts(SourceHeight(), m_info.output_height)};
        return ResizePicture(rows, width, height, edges);
    }

    std::int32_t Width() const override { return static_cast<std::int32_t>(m_info.output_width); }
    std::int32_t Height() const override { return static_cast<std::int32_t>(m_info.output_height); }

    void ReadRow(std::int32_t, Rgb* pixels) override {
        static_assert(sizeof(Rgb) == 3, "rows are decoded straight into Rgb pixels");
        JSAMPROW row = m_cmykRow.empty() ? reinterpret_cast<JSAMPROW>(pixels) : m_cmykRow.data();
        if (setjmp(m_errors.jump))
            throw Failure();
        jpeg_read_scanlines(&m_info, &row, 1);
        // Read on to the end marker: a file cut after its last row is refused too.
        if (m_info.output_scanline == m_info.output_height) {
            if (!WholePicture())
                CheckArithmeticData(&m_info, m_monitor);  // its last rows came after the last look
            jpeg_finish_decompress(&m_info);
            m_coefficients.Release();  // libjpeg has freed the picture's buffers
        }
        if (!m_cmykRow.empty())
            CmykToRgb(pixels);
    }

private:
    void BoundTheWork() {
        m_info.mem->max_memory_to_use = kMostDecoderBytes;
        m_monitor.pub.progress_monitor = OnProgress;
        m_monitor.source = &m_source;
        m_info.progress = &m_monitor.pub;
    }

    // Whether the file has several scans, as libjpeg decides it.
    bool WholePicture() const { return m_info.progressive_mode || m_info.comps_in_scan < m_info.num_components; }

    // A file of several scans is decoded into a buffer of the whole
    // picture's coefficients, allocated when decoding starts: taken from the
    // budget here (waiting for other pictures to give theirs back), and
    // refused when past the bound, whatever the file's own size.
    void TakeCoefficientBuffer() {
        if (!WholePicture())
            return;
        const std::uint64_t bytes = CoefficientBufferBytes(m_info);
        const std::string what = std::string(m_info.progressive_mode ? "a progressive " : "a multi-scan ") +
                                 std::to_string(SourceWidth()) + "x" + std::to_string(SourceHeight()) + " JPEG";
        const std::uint64_t dataBytes = CheckTheScans();
        const bool large = bytes > static_cast<std::uint64_t>(kMostDecoderBytes);
        const bool fileHoldsIt = large && dataBytes * kBufferBytesPerFileByte >= bytes;
        if (large && !fileHoldsIt)
            throw ConversionError("picture too large (" + what + " needs " + std::to_string(bytes / (1024 * 1024)) +
                                  " MB to decode, more than " + std::to_string(kMostDecoderBytes / (1024 * 1024)) +
                                  " MB for a file whose scans hold " + std::to_string(dataBytes) + " bytes)");
        m_coefficients = m_budget.Take(bytes, what);
        // libjpeg's own bound, leaving room for its other buffers.
        const std::uint64_t most = bytes + kMostDecoderBytes / 4;
        if (fileHoldsIt)
            m_info.mem->max_memory_to_use =
                static_cast<long>(std::min<std::uint64_t>(most, std::numeric_limits<long>::max()));
    }

    // Reads the scans ahead, from where libjpeg has read to, the input then
    // put back where the source left it: refuses a file whose scans would
    // take the work past a bound before any of it is done or its buffer
    // taken, and returns the bytes of data the scans hold. (The scans are
    // read twice; the reading costs under a hundredth of their decode.)
    std::uint64_t CheckTheScans() {
        std::vector<ScanHeader> scans(1);
        scans[0].components = m_info.comps_in_scan;
        for (int c = 0; c < m_info.comps_in_scan && c < 4; ++c)
            scans[0].componentIds[c] = m_info.cur_comp_info[c]->component_id;
        scans[0].spectralStart = m_info.Ss;
        scans[0].spectralEnd = m_info.Se;
        const std::uint64_t readTo = m_source.bytesRead;
        const std::uint64_t dataBytes =
            ReadScans(*m_input, readTo - m_source.pub.bytes_in_buffer, [&](const ScanHeader& scan) {
                if (scans.size() <= static_cast<std::size_t>(kMostScans))
                    scans.push_back(scan);
            });
        if (!m_input->Seek(readTo))
            throw ConversionError("cannot read the file again");
        WorkAccount ahead{m_info.arith_code != 0, dataBytes, 0, 0, 0};
        m_monitor.work = ahead;
        for (const ScanHeader& scan : scans)
            if (!ahead.Charge(BlocksOf(scan), scan.spectralStart, scan.spectralEnd, m_errors.message))
                throw Failure();
        return dataBytes;
    }

    // The blocks a scan decodes, as libjpeg counts them: a component's
    // alone, or whole MCUs of the components it interleaves.
    std::uint64_t BlocksOf(const ScanHeader& scan) const {
        std::uint64_t blocksInMcu = 0;
        const jpeg_component_info* only = nullptr;
        for (int c = 0; c < scan.components; ++c)
            for (int i = 0; i < m_info.num_components; ++i)
                if (m_info.comp_info[i].component_id == scan.componentIds[c]) {
                    only = &m_info.comp_info[i];
                    blocksInMcu += static_cast<std::uint64_t>(only->h_samp_factor * only->v_samp_factor);
                }
        if (scan.components == 1)
            return only ? std::uint64_t{only->width_in_blocks} * only->height_in_blocks : 0;
        const auto mcus = [](JDIMENSION side, int factor) {
            return (std::uint64_t{side} + factor * DCTSIZE - 1) / (factor * DCTSIZE);
        };
        return mcus(m_info.image_width, m_info.max_h_samp_factor) * mcus(m_info.image_height, m_info.max_v_samp_factor) *
               blocksInMcu;
    }

    ConversionError Failure() const { return ConversionError(std::string("cannot decode (") + m_errors.message + ")"); }

    // Adobe's files store CMYK inverted, so there the byte is already 255 - ink.
    void CmykToRgb(Rgb* pixels) const {
        const bool inverted = m_info.saw_Adobe_marker;
        for (std::size_t x = 0; x < m_info.output_width; ++x) {
            const JSAMPLE* p = m_cmykRow.data() + 4 * x;
            auto channel = [&](int c) {
                const int ink = inverted ? p[c] : 255 - p[c];
                const int black = inverted ? p[3] : 255 - p[3];
                return static_cast<std::uint8_t>((ink * black + 127) / 255);
            };
            pixels[x] = {channel(0), channel(1), channel(2)};
        }
    }

    std::unique_ptr<InputStream> m_input;
    MemoryBudget& m_budget;
    MemoryBudget::Grant m_coefficients;
    ErrorManager m_errors{};
    SourceManager m_source{};
    jpeg_decompress_struct m_info{};
    ScanMonitor m_monitor{};
    JpegMarkers m_markers{};
    bool m_created = false;
    std::vector<JSAMPLE> m_cmykRow;
};

// Whether a side decoded at eighths/8 spans at least `halves` / 2 samples
// for every target pixel: side x eighths / 8 >= target x halves / 2.
bool AveragesEnough(std::int32_t side, int eighths, std::int32_t target, int halves) {
    return std::int64_t{side} * eighths * 2 >= std::int64_t{target} * halves * 8;
}

}  // namespace

int JpegScaleEighths(std::int32_t sourceWidth, std::int32_t sourceHeight, std::int32_t targetWidth,
                     std::int32_t targetHeight) {
    const struct {
        int eighths, halves;
    } kScales[] = {{1, 11}, {2, 16}, {4, 16}};
    for (const auto& scale : kScales)
        if (AveragesEnough(sourceWidth, scale.eighths, targetWidth, scale.halves) &&
            AveragesEnough(sourceHeight, scale.eighths, targetHeight, scale.halves))
            return scale.eighths;
    return 8;
}

std::unique_ptr<PictureReader> OpenJpegPicture(std::unique_ptr<InputStream> input, const DecodeLimits& limits) {
    auto reader = std::make_unique<JpegPictureReader>(std::move(input), limits.Budget());
    reader->ReadHeader();
    CheckPictureSize(reader->SourceWidth(), reader->SourceHeight(), limits.maxPixels);
    return reader;
}

}  // namespace zelvane
