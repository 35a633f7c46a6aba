#include "catalogue/gif_reader.h"

#include <array>
#include <fcntl.h>
#include <gif_lib.h>
#include <memory>
#include <unistd.h>

namespace {

// Larger pictures are left to Qt, whose reader has its own limit: the
// game's own are some 700 x 500 at most.
constexpr long long kMostPixels = 4096LL * 4096;

struct CloseGif {
    void operator()(GifFileType* gif) const { DGifCloseFile(gif, nullptr); }
};

// The raster of the first picture, once its description is read: the
// picture of the GIF's screen size, its rows in order (an interlaced GIF
// sends them in four passes). Null when it cannot be read whole.
QImage readRaster(GifFileType* gif)
{
    const GifImageDesc& d = gif->Image;
    QImage picture(d.Width, d.Height, QImage::Format_Indexed8);
    if (picture.isNull())
        return {};
    auto readRow = [&](int y) { return DGifGetLine(gif, picture.scanLine(y), d.Width) == GIF_OK; };
    if (d.Interlace) {
        constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass)
            for (int y = kStart[pass]; y < d.Height; y += kStep[pass])
                if (!readRow(y))
                    return {};
    } else {
        for (int y = 0; y < d.Height; ++y)
            if (!readRow(y))
                return {};
    }
    return picture;
}

} // namespace

QImage readGifPicture(const std::string& path)
{
    // Opened here so that the descriptor is not inherited by the waiting
    // program started during the load; giflib closes it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    int error = 0;
    const std::unique_ptr<GifFileType, CloseGif> gif(DGifOpenFileHandle(fd, &error));
    if (!gif)
        return {};   // giflib has closed the descriptor
    if (gif->SWidth <= 0 || gif->SHeight <= 0 || (long long)gif->SWidth * gif->SHeight > kMostPixels)
        return {};

    // Record by record up to the first picture: nothing is allocated for
    // sizes a damaged file may claim beyond the screen's.
    int transparent = NO_TRANSPARENT_COLOR;
    QImage picture;
    for (GifRecordType type = UNDEFINED_RECORD_TYPE; picture.isNull();) {
        if (DGifGetRecordType(gif.get(), &type) != GIF_OK)
            return {};
        if (type == TERMINATE_RECORD_TYPE)
            return {};
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif.get(), &code, &block) != GIF_OK)
                return {};
            GraphicsControlBlock control;
            if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4 &&
                DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK)
                transparent = control.TransparentColor;
            while (block)
                if (DGifGetExtensionNext(gif.get(), &block) != GIF_OK)
                    return {};
        } else if (type == IMAGE_DESC_RECORD_TYPE) {
            if (DGifGetImageDesc(gif.get()) != GIF_OK)
                return {};
            const GifImageDesc& d = gif->Image;
            if (d.Left != 0 || d.Top != 0 || d.Width != gif->SWidth || d.Height != gif->SHeight)
                return {};
            picture = readRaster(gif.get());
            if (picture.isNull())
                return {};
        }
    }

    const ColorMapObject* map = gif->Image.ColorMap ? gif->Image.ColorMap : gif->SColorMap;
    if (!map)
        return {};
    // GIF index -> the picture's, given in the order colours first appear;
    // two indices of one colour share an entry.
    std::array<int, 256> index;
    index.fill(-1);
    QList<QRgb> colours;
    for (int y = 0; y < picture.height(); ++y) {
        uchar* row = picture.scanLine(y);
        for (int x = 0; x < picture.width(); ++x) {
            const int i = row[x];
            if (index[size_t(i)] < 0) {
                if (i >= map->ColorCount)
                    return {};
                const GifColorType& c = map->Colors[i];
                const QRgb rgb = i == transparent ? 0u : qRgb(c.Red, c.Green, c.Blue);
                const qsizetype known = colours.indexOf(rgb);
                index[size_t(i)] = int(known >= 0 ? known : colours.size());
                if (known < 0)
                    colours.append(rgb);
            }
            row[x] = uchar(index[size_t(i)]);
        }
    }
    picture.setColorTable(colours);
    return picture;
}
