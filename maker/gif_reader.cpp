#include "maker/gif_reader.h"

#include <array>
#include <fcntl.h>
#include <gif_lib.h>
#include <memory>
#include <unistd.h>

namespace {

struct CloseGif {
    void operator()(GifFileType* gif) const { DGifCloseFile(gif, nullptr); }
};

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
    if (DGifSlurp(gif.get()) != GIF_OK || gif->ImageCount < 1)
        return {};
    const SavedImage& image = gif->SavedImages[0];
    const GifImageDesc& d = image.ImageDesc;
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
    if (!map || !image.RasterBits || d.Left != 0 || d.Top != 0 || d.Width != gif->SWidth ||
        d.Height != gif->SHeight || d.Width <= 0 || d.Height <= 0)
        return {};
    GraphicsControlBlock control;
    const int transparent =
        DGifSavedExtensionToGCB(gif.get(), 0, &control) == GIF_OK ? control.TransparentColor : NO_TRANSPARENT_COLOR;

    QImage picture(d.Width, d.Height, QImage::Format_Indexed8);
    if (picture.isNull())
        return {};
    // GIF index -> the picture's, given in the order colours first appear;
    // two indices of one colour share an entry.
    std::array<int, 256> index;
    index.fill(-1);
    QList<QRgb> colours;
    const GifByteType* from = image.RasterBits;
    for (int y = 0; y < d.Height; ++y) {
        uchar* to = picture.scanLine(y);
        for (int x = 0; x < d.Width; ++x, ++from) {
            const int i = *from;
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
            to[x] = uchar(index[size_t(i)]);
        }
    }
    picture.setColorTable(colours);
    return picture;
}
