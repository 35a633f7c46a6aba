#include "ui/qt/picture_store.h"

#include <QPainter>
#include <QtConcurrent/QtConcurrentMap>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cmath>
#include <set>
#include <sys/resource.h>
#include <unistd.h>

#include "ui/qt/piece_shadow.h"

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

namespace {

// `picture` at `size`, smoothly.
QImage smoothlyScaled(const QImage& picture, QSize size)
{
    const QImage source = picture.convertToFormat(picture.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                                            : QImage::Format_RGB32);
    if (size.width() >= picture.width() && size.height() >= picture.height()) {
        // Enlarged, through the painter's bilinear filter: within two levels
        // of QImage::scaled, and two to three times as fast for pieces.
        QImage out(size, source.format());
        out.fill(0);
        QPainter painter(&out);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(QRect(QPoint(0, 0), size), source);
        return out;
    }
    // Made smaller, every pixel of the picture counts in the average: from
    // 32 bits, since Qt scales a picture of a palette below half its size
    // back into a palette, dithered (dots of other colours on white).
    return source.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// The picture's colours, opaque, every see-through pixel within `reach` of
// the opaque ones given the colour of one of them: what a smooth scaling
// mixes into the rim of a piece is then the piece's own colours.
QImage bled(const QImage& picture, int reach)
{
    QImage out = picture.convertToFormat(QImage::Format_ARGB32);
    for (int pass = 0; pass < reach; ++pass) {
        const QImage before = out;
        for (int y = 0; y < out.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
            for (int x = 0; x < out.width(); ++x) {
                if (qAlpha(line[x]) == 255)
                    continue;
                for (int dy = -1; dy <= 1 && qAlpha(line[x]) != 255; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const QPoint n(x + dx, y + dy);
                        if (before.rect().contains(n) && qAlpha(before.pixel(n)) == 255) {
                            line[x] = before.pixel(n);
                            break;
                        }
                    }
            }
        }
    }
    return out.convertToFormat(QImage::Format_RGB32);
}

} // namespace

QImage scaledPicture(const QImage& picture, QSize size)
{
    if (size == picture.size())
        return picture;
    if (!hasHardEdges(picture))
        return smoothlyScaled(picture, size);
    // Scaled smoothly, the two pieces along a cut both turn half see-through
    // there, and the board shows through the seam between them. Kept hard
    // instead, and grown by about half a device pixel to cover the rounding of
    // each piece's place on the screen, pieces that meet at 1x meet at any
    // scale, without gap or seam. The colours inside stay smooth, and those
    // of the rim are the piece's own, not what little of them a pixel
    // barely covered keeps.
    const double k = std::min(double(size.width()) / picture.width(), double(size.height()) / picture.height());
    const int threshold = std::clamp(int(std::lround(255 * (0.5 - 0.5 / k))), 1, 127);
    QImage out = smoothlyScaled(picture, size);
    const QImage colours = smoothlyScaled(bled(picture, std::min(8, int(std::ceil(1 / k)) + 1)), size);
    out.convertTo(QImage::Format_ARGB32_Premultiplied);   // what the smooth scaling gives already
    for (int y = 0; y < out.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        const auto* colour = reinterpret_cast<const QRgb*>(colours.constScanLine(y));
        for (int x = 0; x < out.width(); ++x)
            line[x] = qAlpha(line[x]) >= threshold ? colour[x] | 0xff000000u : 0u;
    }
    return out;
}

QMargins roomOf(Look look, const QImage& picture, QSize deviceSize)
{
    switch (look) {
    case Look::Plain: return {};
    case Look::Loose: return shadowMargins(picture.width() > 0 ? double(deviceSize.width()) / picture.width() : 1);
    case Look::Grown: return QMargins(1, 1, 1, 1);
    }
    return {};
}

const QImage& SharpSet::Piece::image(bool asLoose) const
{
    // Only ever on the event loop, once the set is made.
    if (asLoose != loose) {
        if (asLoose)
            addShadow(picture, double(drawn.width()) / oneX.width());
        else
            removeShadow(picture, rim);
        loose = asLoose;
    }
    return picture;
}

QRectF SharpSet::pieceTarget(int index, const QRectF& shown) const
{
    const Piece& p = pieces[size_t(index)];
    const QRectF whole = places->pieceTarget(index, shown);
    // Only the kept part of the picture drawn, at the same place.
    const double kx = whole.width() / p.drawn.width(), ky = whole.height() / p.drawn.height();
    return QRectF(whole.left() + p.kept.left() * kx, whole.top() + p.kept.top() * ky, p.kept.width() * kx,
                  p.kept.height() * ky);
}

PictureStore::PictureStore()
{
    workers_.setMaxThreadCount(1);
}

PictureStore::~PictureStore()
{
    // The worker stops at its next step; the pool waits for it.
    stopMakingSharp();
}

void PictureStore::beginFrame() { frame_.clear(); }

void PictureStore::endFrame()
{
    last_ = std::move(frame_);
    frame_.clear();
}

PictureStore::Key PictureStore::keyOf(const QImage& picture, QSize deviceSize, qreal dpr, Look look)
{
    return {picture.cacheKey(), deviceSize.width(), deviceSize.height(), int(std::lround(dpr * 1000)), look};
}

QImage PictureStore::make(const QImage& picture, QSize deviceSize, Look look, bool& scaled)
{
    scaled = deviceSize != picture.size();
    const QImage sized = scaled ? scaledPicture(picture, deviceSize) : picture;
    switch (look) {
    case Look::Plain: return sized;
    case Look::Loose: return withShadow(sized, double(deviceSize.width()) / picture.width());
    case Look::Grown: return grownByAPixel(sized);
    }
    return sized;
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

const QPixmap& PictureStore::get(const QImage& picture, QSize deviceSize, qreal dpr, Look look)
{
    const Key key = keyOf(picture, deviceSize, dpr, look);
    if (const QPixmap* kept = inUse(key))
        return *kept;
    bool scaled = false;
    QImage made = make(picture, deviceSize, look, scaled);
    scaled_ += scaled;
    return keep(key, std::move(made), dpr);
}

void PictureStore::prepare(const std::vector<Request>& requests, qreal dpr)
{
    struct Job {
        Key key;
        QImage picture;
        QSize size;
        Look look;
        QImage made;
        bool scaled = false;
    };
    std::vector<Job> jobs;
    std::set<Key> asked;
    for (const Request& r : requests) {
        if (r.deviceSize == r.picture->size() && r.look == Look::Plain)
            continue;   // converted as it is, when it is drawn
        const Key key = keyOf(*r.picture, r.deviceSize, dpr, r.look);
        if (inUse(key) || !asked.insert(key).second)
            continue;
        jobs.push_back({key, *r.picture, r.deviceSize, r.look, {}});
    }
    if (jobs.size() < 2)
        return;
    QtConcurrent::blockingMap(jobs, [](Job& j) { j.made = make(j.picture, j.size, j.look, j.scaled); });
    for (Job& j : jobs) {
        keep(j.key, std::move(j.made), dpr);
        scaled_ += j.scaled;
    }
}

void PictureStore::setSharpPictures(std::shared_ptr<SharpPictures> sharp)
{
    stopMakingSharp();
    sharp_ = std::move(sharp);
    source_ = Source::Unknown;
    sharpSet_.reset();
    frame_.clear();
    last_.clear();
}

namespace {

bool sameScale(double a, double b) { return std::abs(a - b) < 1e-9; }

// The worker's niceness: a tenth of a core's share beside a busy thread.
constexpr int kWorkerNice = 10;

} // namespace

PictureStore::Sharp PictureStore::sharp(double scale, qreal dpr, QSize previewOneX)
{
    if (!sharp_ || scale <= 1 + 1e-9) {
        // The 1x pictures are drawn: the sharper ones are not needed.
        if (sharpSet_ || stop_) {
            stopMakingSharp();
            sharpSet_.reset();
        }
        return {};
    }
    if (source_ == Source::Unknown)
        source_ = sharp_->present() ? Source::Present : Source::Absent;
    if (source_ == Source::Absent)
        return {};
    if (sharpSet_ && sameScale(sharpSet_->scale, scale) && sharpSet_->dpr == dpr &&
        sharpSet_->previewOneX == previewOneX)
        return {sharpSet_, false};
    if (!stop_ || !sameScale(makingScale_, scale) || makingDpr_ != dpr || makingPreview_ != previewOneX)
        makeSharp(scale, dpr, previewOneX);
    return {sharpSet_, true};
}

void PictureStore::makeSharp(double scale, qreal dpr, QSize previewOneX)
{
    stopMakingSharp();
    makingScale_ = scale;
    makingDpr_ = dpr;
    makingPreview_ = previewOneX;
    auto stop = std::make_shared<std::atomic<bool>>(false);
    stop_ = stop;
    watcher_ = std::make_unique<QFutureWatcher<std::shared_ptr<const SharpSet>>>();
    QFutureWatcher<std::shared_ptr<const SharpSet>>* watcher = watcher_.get();
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher,
                     [this, watcher, stop] { sharpMade(stop, watcher->result()); });
    // The job holds the source and its flag, nothing of the store: a job
    // still running for a source that was replaced ends on its own.
    watcher->setFuture(QtConcurrent::run(&workers_, [source = sharp_, stop, scale, dpr, previewOneX] {
        // Behind the event loop and the display server: the frames they draw
        // meanwhile come first, and an idle core makes the pictures as fast.
        setpriority(PRIO_PROCESS, gettid(), kWorkerNice);
        return source->make(scale, dpr, previewOneX, *stop);
    }));
}

void PictureStore::stopMakingSharp()
{
    if (stop_)
        stop_->store(true);
    stop_.reset();
    makingScale_ = 0;
    makingDpr_ = 0;
    makingPreview_ = QSize();
    // Its end is no longer reported (never called from its own signal).
    watcher_.reset();
}

void PictureStore::sharpMade(const std::shared_ptr<std::atomic<bool>>& stop, std::shared_ptr<const SharpSet> set)
{
    if (stop != stop_)
        return;   // a set no longer wanted
    // Only a set for what was asked is ever kept, so a frame never asks again.
    if (set && (!sameScale(set->scale, makingScale_) || set->dpr != makingDpr_ || set->previewOneX != makingPreview_ ||
                !set->places))
        set.reset();
    // The watcher, done, goes with the next set or the store.
    stop_.reset();
    makingScale_ = 0;
    makingDpr_ = 0;
    makingPreview_ = QSize();
    if (set) {
        sharpSet_ = std::move(set);
        ++sharpMade_;
    } else {
        // Broken files: the 1x pictures it is, for this puzzle.
        source_ = Source::Absent;
        sharpSet_.reset();
    }
    if (sharpChanged_)
        sharpChanged_();
}
