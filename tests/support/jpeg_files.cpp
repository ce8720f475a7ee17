/*
 * Converts pictures to and from JPEG in memory, passing libjpeg one row at a time. The short
 * EncodeJpeg packs its arguments into a JpegCoding and calls the full one, so both share one path.
 * There a JpegCompressor owns libjpeg's state and output buffer until the finished bytes are
 * copied out. Decoding takes its picture size from libjpeg once scaling is settled.
 */
#include "jpeg_files.h"

#include <cstdio>
#include <cstdlib>

// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

namespace test_support {

namespace {

// libjpeg's default error handler ends the process: fixtures are ours, so
// a failure is a fault in the test.
struct JpegCompressor {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    JpegCompressor() {
        info.err = jpeg_std_error(&errors);
        jpeg_create_compress(&info);
        // libjpeg keeps the addresses of buffer and size and allocates the output with malloc;
        // jpeg_destroy_compress does not release it, hence the free in the destructor.
        jpeg_mem_dest(&info, &buffer, &size);
    }
    ~JpegCompressor() {
        jpeg_destroy_compress(&info);
        std::free(buffer);
    }
    // info points at members of this object, so a copy would refer back to the original and free
    // the same buffer twice.
    JpegCompressor(const JpegCompressor&) = delete;
    JpegCompressor& operator=(const JpegCompressor&) = delete;
};

}  // namespace

Bytes EncodeJpeg(const zelvane::Picture& picture, int quality, bool fullChroma, bool progressive) {
    JpegCoding coding;
    coding.quality = quality;
    coding.fullChroma = fullChroma;
    coding.progressive = progressive;
    return EncodeJpeg(picture, coding);
}

Bytes EncodeJpeg(const zelvane::Picture& picture, const JpegCoding& coding) {
    JpegCompressor jpeg;
    jpeg.info.image_width = static_cast<JDIMENSION>(picture.Width());
    jpeg.info.image_height = static_cast<JDIMENSION>(picture.Height());
    jpeg.info.input_components = 3;
    jpeg.info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&jpeg.info);
    jpeg_set_quality(&jpeg.info, coding.quality, TRUE);
    // Grey comes first: jpeg_set_colorspace resets the sampling factors, and
    // jpeg_simple_progression builds its scans from the component count.
    if (coding.grey)
        jpeg_set_colorspace(&jpeg.info, JCS_GRAYSCALE);
    if (coding.fullChroma)
        for (int c = 0; c < jpeg.info.num_components; ++c)
            jpeg.info.comp_info[c].h_samp_factor = jpeg.info.comp_info[c].v_samp_factor = 1;
    if (coding.progressive)
        jpeg_simple_progression(&jpeg.info);
    jpeg.info.arith_code = coding.arithmetic ? TRUE : FALSE;
    jpeg.info.restart_interval = coding.restartMcus;
    jpeg_start_compress(&jpeg.info, TRUE);
    static_assert(sizeof(zelvane::Rgb) == 3, "rows are written straight from Rgb pixels");
    for (std::int32_t y = 0; y < picture.Height(); ++y) {
        // Rgb is three bytes, red first: a row is a libjpeg RGB scanline.
        JSAMPROW row = const_cast<JSAMPROW>(reinterpret_cast<const JSAMPLE*>(picture.Row(y)));
        jpeg_write_scanlines(&jpeg.info, &row, 1);
    }
    // Writes out the last data and sets the final buffer and size, so the copy must follow it.
    jpeg_finish_compress(&jpeg.info);
    return Bytes(jpeg.buffer, jpeg.buffer + jpeg.size);
}

zelvane::Picture DecodeJpegByLibjpeg(const Bytes& file, unsigned eighths) {
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    // Set after jpeg_read_header, which resets the scale; with eighths = 4, a width of 48 becomes
    // 48 * 4 / 8 = 24, and fractions round up.
    info.scale_num = eighths;
    info.scale_denom = 8;
    jpeg_start_decompress(&info);
    zelvane::Picture picture(static_cast<std::int32_t>(info.output_width), static_cast<std::int32_t>(info.output_height));
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = reinterpret_cast<JSAMPROW>(picture.Row(static_cast<std::int32_t>(info.output_scanline)));
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return picture;
}

}  // namespace test_support
