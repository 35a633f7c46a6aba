#include "maker/photo_types.h"

#include <array>

namespace {

// What a player's camera, phone, scanner or drawing program writes, and a
// reader here decodes: Qt reads the first ones (WebP and TIFF through
// qt6-image-formats-plugins, TGA only in its true-colour kinds), libheif the
// phones' HEIC and AVIF. Icons, cursors and the like are no photos.
constexpr std::array kTypes{
    PhotoType{"JPEG", "image/jpeg", "jpg jpeg jpe jfif", PhotoDecoder::Qt, "jpeg"},
    PhotoType{"PNG", "image/png", "png", PhotoDecoder::Qt, "png"},
    PhotoType{"HEIC", "image/heif", "heic heif hif", PhotoDecoder::Heif, nullptr},
    PhotoType{"AVIF", "image/avif", "avif", PhotoDecoder::Heif, nullptr},
    PhotoType{"WebP", "image/webp", "webp", PhotoDecoder::Qt, "webp"},
    PhotoType{"GIF", "image/gif", "gif", PhotoDecoder::Qt, "gif"},
    PhotoType{"BMP", "image/bmp", "bmp dib", PhotoDecoder::Qt, "bmp"},
    PhotoType{"TIFF", "image/tiff", "tif tiff", PhotoDecoder::Qt, "tiff"},
    PhotoType{"TGA", "image/x-tga", "tga icb vda vst", PhotoDecoder::Qt, "tga"},
    PhotoType{"PPM", "image/x-portable-pixmap", "ppm", PhotoDecoder::Qt, "ppm"},
    PhotoType{"PGM", "image/x-portable-graymap", "pgm", PhotoDecoder::Qt, "pgm"},
    PhotoType{"PBM", "image/x-portable-bitmap", "pbm", PhotoDecoder::Qt, "pbm"},
};

} // namespace

std::span<const PhotoType> photoTypes()
{
    return kTypes;
}

std::string photoTypeNames()
{
    std::string names;
    for (size_t i = 0; i < kTypes.size(); ++i)
        names += std::string(i == 0 ? "" : i + 1 == kTypes.size() ? " e " : ", ") + kTypes[i].name;
    return names;
}

const PhotoType* photoTypeOfQtFormat(const std::string& qtFormat)
{
    for (const PhotoType& type : kTypes)
        if (type.qtFormat && qtFormat == type.qtFormat)
            return &type;
    return nullptr;
}
