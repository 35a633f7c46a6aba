#include "ui/qt/picture_store.h"

#include <algorithm>
#include <cmath>

namespace {

// Whether every pixel of the picture is fully see-through or fully opaque,
// with some see-through: a piece picture from the game's GIF bundles.
bool hasHardEdges(const QImage& picture)
{
    if (!picture.hasAlphaChannel())
        return false;
    if (picture.format() == QImage::Format_Indexed8) {
        const QList<QRgb> colours = picture.colorTable();
        return std::all_of(colours.begin(), colours.end(), [](QRgb c) { return qAlpha(c) == 0 || qAlpha(c) == 255; });
    }
    const QImage argb = picture.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x)
            if (qAlpha(line[x]) != 0 && qAlpha(line[x]) != 255)
                return false;
    }
    return true;
}

} // namespace

QImage scaledPicture(const QImage& picture, QSize size)
{
    if (size == picture.size())
        return picture;
    QImage out = picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (!hasHardEdges(picture))
        return out;
    // Scaled smoothly, the two pieces along a cut both turn half see-through
    // there, and the board shows through the seam between them. Kept hard
    // instead, and grown by about half a device pixel to cover the rounding of
    // each piece's place on the screen, pieces that meet at 1x meet at any
    // scale, without gap or seam. The colours inside stay smooth.
    const double k = std::min(double(size.width()) / picture.width(), double(size.height()) / picture.height());
    const int threshold = std::clamp(int(std::lround(255 * (0.5 - 0.5 / k))), 1, 127);
    out = out.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x)
            line[x] = qAlpha(line[x]) >= threshold ? line[x] | 0xff000000u : 0u;
    }
    return out.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

void PictureStore::beginFrame(double deviceScale)
{
    frame_.clear();
    frameScale_ = deviceScale;
}

void PictureStore::endFrame()
{
    if (lastScale_ != 0 && frameScale_ != lastScale_)
        otherScale_ = std::move(last_);
    last_ = std::move(frame_);
    frame_.clear();
    lastScale_ = frameScale_;
}

const QPixmap& PictureStore::get(const QImage& picture, const PictureRole& role, QSize deviceSize, qreal dpr)
{
    const Key key{picture.cacheKey(), deviceSize.width(), deviceSize.height(), int(std::lround(dpr * 1000))};
    if (auto it = frame_.find(key); it != frame_.end())
        return it->second;
    for (auto* kept : {&last_, &otherScale_})
        if (auto it = kept->find(key); it != kept->end())
            return frame_.emplace(key, it->second).first->second;

    QPixmap made;
    if (deviceSize == picture.size()) {
        made = QPixmap::fromImage(picture);
    } else {
        QImage sharper = sharp_ && role.kind != PictureRole::Other ? sharp_->picture(role, deviceSize) : QImage();
        if (!sharper.isNull() && sharper.size() != deviceSize)
            sharper = sharper.scaled(deviceSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        made = QPixmap::fromImage(sharper.isNull() ? scaledPicture(picture, deviceSize) : sharper);
        ++scaled_;
    }
    made.setDevicePixelRatio(dpr);
    return frame_.emplace(key, std::move(made)).first->second;
}

void PictureStore::setSharpPictures(std::shared_ptr<SharpPictures> sharp)
{
    sharp_ = std::move(sharp);
    frame_.clear();
    last_.clear();
    otherScale_.clear();
    lastScale_ = 0;
}
