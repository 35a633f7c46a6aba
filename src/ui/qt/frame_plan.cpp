#include "ui/qt/frame_plan.h"

#include <QMargins>
#include <QRect>
#include <algorithm>

#include "common/puzzle_format.h"

namespace {

PictureRole roleOf(int id)
{
    if (id < kImage2Base)
        return {PictureRole::Piece, id};
    if (id == kImage2Base + 0)
        return {PictureRole::Outline, -1};
    if (id == kImage2Base + 1)
        return {PictureRole::Preview, -1};
    return {};
}

// Places one picture after another.
class Planner {
public:
    Planner(const FrameScale& at, const PictureStore::Sharp& sharp)
        : at_(at), set_(sharp.set.get()), coming_(sharp.coming), toCanvas_(set_ ? at.k / set_->scale : 1)
    {
    }

    FrameItem place(const QImage& picture, const PictureRole& role, bool loose, QPointF designTopLeft,
                    QSizeF designSize) const;

private:
    const FrameScale& at_;
    const SharpSet* set_;
    bool coming_;
    double toCanvas_;   // the set's device pixels to this frame's
};

FrameItem Planner::place(const QImage& picture, const PictureRole& role, bool loose, QPointF designTopLeft,
                         QSizeF designSize) const
{
    const double k = at_.k, pk = at_.pictureScale;
    const QPointF origin = at_.origin;
    const QPoint at(qRound(origin.x() + designTopLeft.x() * k), qRound(origin.y() + designTopLeft.y() * k));
    const QSize shown(std::max(1, qRound(designSize.width() * k)), std::max(1, qRound(designSize.height() * k)));
    const QSize made(std::max(1, qRound(designSize.width() * pk)), std::max(1, qRound(designSize.height() * pk)));
    // A loose piece with its edge and shadow; one on its place, when it
    // is scaled, grown by a device pixel over its neighbours, so that
    // the rounding of places and sizes leaves no gap between them.
    Look look = Look::Plain;
    if (role.kind == PictureRole::Piece)
        look = loose ? Look::Loose : made == picture.size() ? Look::Plain : Look::Grown;
    FrameItem item{&picture, role, FrameItem::Source::Made, look, made, {}};
    // The picture made at `size` drawn over `shown` at `at`, with the
    // room its look takes around it, enlarged alike.
    auto over = [&](QSize size) {
        const QMargins room = roomOf(item.look, picture, size);
        const double sx = double(shown.width()) / size.width(), sy = double(shown.height()) / size.height();
        return QRectF(at.x() - room.left() * sx, at.y() - room.top() * sy,
                      (size.width() + room.left() + room.right()) * sx,
                      (size.height() + room.top() + room.bottom()) * sy);
    };
    // From the sharper set, where it has this very picture: its device
    // pixels, on this frame's.
    auto fromSet = [&](const QImage& image, const QRectF& r, bool onTheSetsPixels) {
        item.source = FrameItem::Source::Sharp;
        item.picture = &image;
        item.target = onTheSetsPixels ? QRectF(origin + r.topLeft() * toCanvas_, r.size() * toCanvas_) : r;
    };
    const SharpSet* set = set_;
    if (set && role.kind == PictureRole::Piece && role.slot < int(set->pieces.size()) &&
        set->pieces[size_t(role.slot)].oneX == picture.size())
        fromSet(set->pieces[size_t(role.slot)].image(loose),
                set->pieceTarget(role.slot, QRectF(designTopLeft, designSize)), true);
    else if (set && role.kind == PictureRole::Outline && picture.size() == QSize(kBoardWidth, kBoardHeight) &&
             designTopLeft == QPointF(kBoardLeft, kBoardTop))
        fromSet(set->outline, set->places->inkRect(), true);
    else if (set && role.kind == PictureRole::Preview && picture.size() == set->previewOneX)
        fromSet(set->preview, QRectF(at, shown), false);
    else if (coming_ && role.kind != PictureRole::Other) {
        // Only converted for drawing, which is quick, and enlarged by the
        // painter (a picture in another format would be converted again
        // at every draw); a piece on its place grown by a pixel, so that
        // the smooth enlargement leaves no seam between it and the next.
        item.source = FrameItem::Source::Interim;
        item.made = picture.size();
        if (role.kind == PictureRole::Piece && !loose)
            item.look = Look::Grown;
    }
    if (item.source != FrameItem::Source::Sharp)
        item.target = over(item.made);
    return item;
}

} // namespace

std::vector<FrameItem> planFrame(const Form& f, const FrameScale& at, const PictureStore::Sharp& sharp)
{
    const Planner planner(at, sharp);
    std::vector<FrameItem> items;
    items.reserve(f.drawingOrder.size() + 1);
    if (!f.backgroundPicture.isNull())
        items.push_back(planner.place(f.backgroundPicture, {PictureRole::Outline, -1}, false,
                                      QPointF(qRound(f.backgroundLeft), qRound(f.backgroundTop)),
                                      f.backgroundPicture.size()));
    for (int id : f.drawingOrder) {
        const ImageControl& c = f.image(id);
        if (!c.visible || c.picture.isNull())
            continue;
        // Controls lie on whole design pixels.
        const QRect r(qRound(c.left), qRound(c.top), qRound(c.width), qRound(c.height));
        // A piece off its place stands out from the table; one on it (its
        // pulse included) is part of the picture.
        const bool loose =
            id < kSlotCount && !(c.left == float(f.pieceHome[size_t(id)][0]) && c.top == float(f.pieceHome[size_t(id)][1]));
        if (!c.stretch)
            items.push_back(planner.place(c.picture, roleOf(id), loose, r.topLeft(), c.picture.size()));
        else if (r.width() > 0 && r.height() > 0)
            items.push_back(planner.place(c.picture, roleOf(id), loose, r.topLeft(), r.size()));
    }
    return items;
}
