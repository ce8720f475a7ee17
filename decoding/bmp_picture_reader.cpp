#include "picture_formats.h"

namespace zelvane {

// Placeholder while the reader is being written.
std::unique_ptr<PictureReader> OpenBmpPicture(std::unique_ptr<InputStream>, const DecodeLimits&) {
    throw ConversionError("cannot decode (not yet)");
}

}  // namespace zelvane
