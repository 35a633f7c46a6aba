#include "ui/qt/picture_store.h"

#include <QPainter>
#include <QtConcurrent/QtConcurrentMap>
#include <algorithm>
#include <cmath>
#include <set>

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
    QImage out;
    if (size.width() >= picture.width() && size.height() >= picture.height()) {
        // Enlarged, through the painter's bilinear filter: within two levels
        // of QImage::scaled, and two to three times as fast for pieces.
        const QImage source = picture.convertToFormat(picture.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                                                : QImage::Format_RGB32);
        out = QImage(size, source.format());
        out.fill(0);
        QPainter painter(&out);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(QRect(QPoint(0, 0), size), source);
    } else {
        // Made smaller, every pixel of the picture counts in the average.
        out = picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    if (!hasHardEdges(picture))
        return out;
    // Scaled smoothly, the two pieces along a cut both turn half see-through
    // there, and the board shows through the seam between them. Kept hard
    // instead, and grown by about half a device pixel to cover the rounding of
    // each piece's place on the screen, pieces that meet at 1x meet at any
    // scale, without gap or seam. The colours inside stay smooth.
    const double k = std::min(double(size.width()) / picture.width(), double(size.height()) / picture.height());
    const int threshold = std::clamp(int(std::lround(255 * (0.5 - 0.5 / k))), 1, 127);
    out.convertTo(QImage::Format_ARGB32_Premultiplied);   // what the smooth scaling gives already
    for (int y = 0; y < out.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x)
            line[x] = qAlpha(line[x]) >= threshold ? qUnpremultiply(line[x]) | 0xff000000u : 0u;
    }
    return out;
}

void PictureStore::beginFrame() { frame_.clear(); }

void PictureStore::endFrame()
{
    last_ = std::move(frame_);
    frame_.clear();
}

namespace {

// `picture` at `size` device pixels: from the sharper source where it has
// it, else the 1x picture scaled.
QImage makePicture(const QImage& picture, const PictureRole& role, QSize size, SharpPictures* sharp)
{
    QImage sharper = sharp && role.kind != PictureRole::Other ? sharp->picture(role, size) : QImage();
    if (sharper.isNull())
        return scaledPicture(picture, size);
    if (sharper.size() != size)
        sharper = sharper.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return sharper;
}

} // namespace

PictureStore::Key PictureStore::keyOf(const QImage& picture, QSize deviceSize, qreal dpr)
{
    return {picture.cacheKey(), deviceSize.width(), deviceSize.height(), int(std::lround(dpr * 1000))};
}

const QPixmap* PictureStore::inUse(const Key& key)
{
    if (auto it = frame_.find(key); it != frame_.end())
        return &it->second;
    if (auto it = last_.find(key); it != last_.end())
        return &frame_.emplace(key, it->second).first->second;
    return nullptr;
}

const QPixmap& PictureStore::keep(const Key& key, QImage made, qreal dpr)
{
    // Moved in: a picture just made is not copied again.
    QPixmap pixmap = QPixmap::fromImage(std::move(made));
    pixmap.setDevicePixelRatio(dpr);
    return frame_.emplace(key, std::move(pixmap)).first->second;
}

const QPixmap& PictureStore::get(const QImage& picture, const PictureRole& role, QSize deviceSize, qreal dpr)
{
    const Key key = keyOf(picture, deviceSize, dpr);
    if (const QPixmap* kept = inUse(key))
        return *kept;
    if (deviceSize == picture.size())
        return keep(key, picture, dpr);
    ++scaled_;
    return keep(key, makePicture(picture, role, deviceSize, sharp_.get()), dpr);
}

void PictureStore::prepare(const std::vector<Request>& requests, qreal dpr)
{
    struct Job {
        Key key;
        QImage picture;
        PictureRole role;
        QSize size;
        QImage made;
    };
    std::vector<Job> jobs;
    std::set<Key> asked;
    for (const Request& r : requests) {
        if (r.deviceSize == r.picture->size())
            continue;   // converted as it is, when it is drawn
        const Key key = keyOf(*r.picture, r.deviceSize, dpr);
        if (inUse(key) || !asked.insert(key).second)
            continue;
        jobs.push_back({key, *r.picture, r.role, r.deviceSize, {}});
    }
    if (jobs.size() < 2)
        return;
    SharpPictures* sharp = sharp_.get();
    QtConcurrent::blockingMap(jobs, [sharp](Job& j) { j.made = makePicture(j.picture, j.role, j.size, sharp); });
    for (Job& j : jobs) {
        keep(j.key, std::move(j.made), dpr);
        ++scaled_;
    }
}

void PictureStore::setSharpPictures(std::shared_ptr<SharpPictures> sharp)
{
    sharp_ = std::move(sharp);
    frame_.clear();
    last_.clear();
}
