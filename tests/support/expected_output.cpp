/*
 * Chains the core's preview and encoding functions, with ExpectedZlv encoding the resized preview,
 * not the source. The two-byte setting enters twice: its value at opening shapes the size, its
 * value at saving picks only the mode, so the two may differ.
 */
#include "expected_output.h"

#include "lcd_bitmap_file.h"
#include "preview_size.h"
#include "resample.h"

namespace test_support {

zelvane::Picture ExpectedShown(const zelvane::Picture& source, int stretchAtOpen, int twoBytesAtOpen) {
    const zelvane::PreviewSize fit =
        zelvane::FitPreviewSize(source.Width(), source.Height(), stretchAtOpen, twoBytesAtOpen);
    const zelvane::CopySize copy = zelvane::PreviewCopySize(fit, source.Width(), source.Height());
    return zelvane::ResizePicture(source, copy.width, copy.height);
}

Bytes ExpectedZlv(const zelvane::Picture& source, int stretchAtOpen, int twoBytesAtOpen, int twoBytesAtSave) {
    const zelvane::Picture shown = ExpectedShown(source, stretchAtOpen, twoBytesAtOpen);
    return zelvane::EncodeLcdBitmap(shown, zelvane::LcdModeFor(twoBytesAtSave));
}

}  // namespace test_support
