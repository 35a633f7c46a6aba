#pragma once
#include <QImage>
#include <cstdint>
#include <string>
#include <vector>

// A picture reduced to at most 255 colours plus one transparent index, ready
// to be written as a GIF.
struct IndexedPicture {
    int width = 0, height = 0;
    std::vector<QRgb> palette;          // opaque colours; the transparent index is palette.size()
    std::vector<uint8_t> pixels;        // row-major indices
    bool hasTransparency = false;
    int transparentIndex() const { return static_cast<int>(palette.size()); }
};

// Reduces the picture's colours. Pixels with alpha < 128 become transparent;
// the others count as opaque with their colour as it stands. A picture of at
// most 255 distinct opaque colours keeps them exactly; a photo gets a
// median-cut palette of 255 colours with Floyd-Steinberg dithering.
// Deterministic: the same picture always gives the same result.
IndexedPicture quantize(const QImage& image);

// The picture as GIF89a bytes: one frame, no interlace, the transparent index
// marked in a graphic control extension when the picture has transparency.
// Deterministic. Throws std::runtime_error when the picture is empty.
std::string encodeGif(const QImage& image);
std::string encodeGif(const IndexedPicture& picture);
