/*
 * Holds the one list of photo types the game opens, each a name and MIME type.
 */
#include "maker/photo_types.h"

namespace {

// The order here is the order photo-types-fill writes into the desktop entry's MimeType list.
constexpr PhotoType kPhotoTypes[] = {
    {"JPEG", "image/jpeg"},
    {"PNG", "image/png"},
    {"GIF", "image/gif"},
    {"BMP", "image/bmp"},
    {"WebP", "image/webp"},
    {"TIFF", "image/tiff"},
    {"PPM", "image/x-portable-pixmap"},
    {"PGM", "image/x-portable-graymap"},
    {"PBM", "image/x-portable-bitmap"},
};

} // namespace

std::span<const PhotoType> photoTypes()
{
    // The span views this static array, so it stays valid for the whole program.
    return kPhotoTypes;
}
