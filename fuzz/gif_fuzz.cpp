// A GIF as a player might leave one among a puzzle's pictures: the giflib
// reading either declines it (the game then asks Qt) or gives a picture
// whose every pixel is a colour of its palette.

#include <cstdlib>
#include <filesystem>

#include "fuzz_world.h"
#include "catalogue/gif_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::filesystem::path file = [] {
        char folder[] = "/tmp/puzzle-fuzz-gif-XXXXXX";
        return std::filesystem::path(mkdtemp(folder)) / "FileTemp.gif";
    }();
    writeFileBytes(file, std::string_view(reinterpret_cast<const char*>(data), size));
    const QImage picture = readGifPicture(file.string());
    if (picture.isNull())
        return 0;
    if (picture.format() != QImage::Format_Indexed8 || picture.colorCount() < 1 || picture.colorCount() > 256)
        std::abort();
    for (int y = 0; y < picture.height(); ++y) {
        const uchar* line = picture.constScanLine(y);
        for (int x = 0; x < picture.width(); ++x)
            if (line[x] >= picture.colorCount())
                std::abort();
    }
    return 0;
}
