#include "ui/qt/canvas.h"

#include <QMouseEvent>
#include <QPainter>
#include <QRegion>
#include <algorithm>
#include <cmath>
#include <vector>

#include "common/puzzle_format.h"
#include "game/form.h"

namespace {

// How long the window's size holds still before the pictures of its new
// scale are made.
constexpr int kSettleMs = 200;

// Button codes of the game: 1 left, 2 right, 4 middle; other buttons are not
// the game's.
int buttonCode(Qt::MouseButton b)
{
    switch (b) {
    case Qt::LeftButton: return 1;
    case Qt::RightButton: return 2;
    case Qt::MiddleButton: return 4;
    default: return 0;
    }
}

int heldCodes(Qt::MouseButtons held)
{
    return (held & Qt::LeftButton ? 1 : 0) | (held & Qt::RightButton ? 2 : 0) | (held & Qt::MiddleButton ? 4 : 0);
}

int shiftCode(Qt::KeyboardModifiers m)
{
    return (m & Qt::ShiftModifier ? 1 : 0) | (m & Qt::ControlModifier ? 2 : 0) | (m & Qt::AltModifier ? 4 : 0);
}

// Controls lie on whole design pixels.
QRect pixelRect(float left, float top, float width, float height)
{
    return QRect(qRound(left), qRound(top), qRound(width), qRound(height));
}

// Whether a design point lies on the visible part of a piece: inside its
// rectangle and not on a fully transparent pixel of its 1x picture.
bool onPiece(const ImageControl& c, const QRect& r, QPointF p)
{
    if (c.picture.isNull() || !c.picture.hasAlphaChannel())
        return true;
    double dx = p.x() - r.left(), dy = p.y() - r.top();
    if (c.stretch && r.width() > 0 && r.height() > 0) {
        dx = dx * c.picture.width() / r.width();
        dy = dy * c.picture.height() / r.height();
    }
    const int px = int(std::floor(dx)), py = int(std::floor(dy));
    if (px < 0 || py < 0 || px >= c.picture.width() || py >= c.picture.height())
        return true;   // the control is larger than its picture: the control still counts
    return qAlpha(c.picture.pixel(px, py)) != 0;
}

} // namespace

ViewFit fitView(QSize canvas, QSize design, qreal dpr)
{
    if (design.width() <= 0 || design.height() <= 0 || canvas.isEmpty())
        return {};
    ViewFit v;
    v.scale = std::min(double(canvas.width()) / design.width(), double(canvas.height()) / design.height());
    const auto margin = [&](int room, int used) {
        return std::round((room - used * v.scale) / 2 * dpr) / dpr;
    };
    v.origin = QPointF(margin(canvas.width(), design.width()), margin(canvas.height(), design.height()));
    return v;
}

Canvas::Canvas(const Form& form, QWidget* parent)
    : QWidget(parent), form_(form), design_(kClientWidth, kClientHeight)
{
    setMouseTracking(true);   // moves without a held button reach the pieces too
    setFocusPolicy(Qt::ClickFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Smaller than the design size, the board is drawn smaller too.
    setMinimumSize(kClientWidth / 5, kClientHeight / 5);
    settle_.setSingleShot(true);
    settle_.setInterval(kSettleMs);
    connect(&settle_, &QTimer::timeout, this, [this] {
        resizing_ = false;
        update();
    });
    pictures_.onSharpChanged([this] { update(); });
}

QSize Canvas::sizeHint() const { return QSize(kClientWidth, kClientHeight); }

void Canvas::setDesignSize(QSize design)
{
    design = design.expandedTo(QSize(1, 1));
    if (design == design_)
        return;
    design_ = design;
    emit fitChanged();
    update();
}

ViewFit Canvas::fit() const { return fitView(size(), design_, devicePixelRatioF()); }

namespace {

// How far beyond its control a picture may draw, in design pixels: a sharper
// piece reaches a pixel beyond its 1x picture, its shadow some more, and
// places are rounded on the screen.
constexpr int kReach = 5;

} // namespace

namespace {

constexpr int kReordered = -2;

// The one image that moved from `before` to `after` in the drawing order,
// the others keeping theirs: -1 when none moved, kReordered when more did.
int movedInOrder(const std::vector<int>& before, const std::vector<int>& after)
{
    if (before.size() != after.size())
        return kReordered;
    size_t first = 0, last = after.size();
    while (first < last && before[first] == after[first])
        ++first;
    while (last > first && before[last - 1] == after[last - 1])
        --last;
    if (first == last)
        return -1;
    // Within [first, last) one image went from one end to the other.
    if (after[first] == before[last - 1] &&
        std::equal(before.begin() + long(first), before.begin() + long(last) - 1, after.begin() + long(first) + 1))
        return after[first];
    if (after[last - 1] == before[first] &&
        std::equal(before.begin() + long(first) + 1, before.begin() + long(last), after.begin() + long(first)))
        return after[last - 1];
    return kReordered;
}

} // namespace

QRect Canvas::around(const Shown& s) const
{
    if (!s.visible || s.picture == 0)
        return {};
    const ViewFit v = fit();
    const QRectF design = QRectF(pixelRect(s.left, s.top, s.width, s.height)).adjusted(-kReach, -kReach, kReach, kReach);
    return QRectF(v.toCanvas(design.topLeft()), v.toCanvas(design.bottomRight())).toAlignedRect().adjusted(-1, -1, 1, 1);
}

QRect Canvas::around(const ShapeControl& s) const
{
    if (!s.visible)
        return {};
    const ViewFit v = fit();
    const QRectF design = QRectF(s.left, s.top, s.width, s.height).adjusted(-2, -2, 2, 2);
    return QRectF(v.toCanvas(design.topLeft()), v.toCanvas(design.bottomRight())).toAlignedRect().adjusted(-1, -1, 1, 1);
}

void Canvas::formChanged()
{
    const Form& f = form_;
    std::vector<Shown> now(static_cast<size_t>(kImageCount));
    for (int id = 0; id < kImageCount; ++id) {
        const ImageControl& c = f.image(id);
        now[size_t(id)] = {c.visible,   c.left,
                           c.top,       c.width,
                           c.height,    c.stretch,
                           c.picture.isNull() ? 0 : c.picture.cacheKey(),
                           id < kSlotCount ? f.pieceHome[size_t(id)] : std::array<int, 2>{}};
    }
    const qint64 background = f.backgroundPicture.isNull() ? 0 : f.backgroundPicture.cacheKey();
    const QPointF backgroundAt(f.backgroundLeft, f.backgroundTop);
    // A piece brought to the front (a press) or sent to the back (the end
    // of a pulse) changes what lies over what within its own place only;
    // any other new drawing order, or a new board, anywhere: all of it is
    // drawn again, as after a load.
    const int moved = shown_.empty() ? -1 : movedInOrder(shownOrder_, f.drawingOrder);
    const bool whole = shown_.empty() || moved == kReordered || background != shownBackground_ ||
                       backgroundAt != shownBackgroundAt_;
    QRegion changed;
    if (!whole) {
        if (moved >= 0) {
            changed += around(shown_[size_t(moved)]);
            changed += around(now[size_t(moved)]);
        }
        for (size_t id = 0; id < now.size(); ++id)
            if (now[id] != shown_[id]) {
                changed += around(shown_[id]);
                changed += around(now[id]);
            }
        if (f.List1.visible != shownList_) {
            const QRect list = list_ ? list_->geometry() : QRect();
            changed += list.adjusted(-4, -4, 4, 4);
        }
        const ShapeControl& s = f.Shape1;
        const ShapeControl& was = shownShape_;
        if (s.visible != was.visible || s.left != was.left || s.top != was.top || s.width != was.width ||
            s.height != was.height) {
            changed += around(was);
            changed += around(s);
        }
    }
    shown_ = std::move(now);
    shownOrder_ = f.drawingOrder;
    shownBackground_ = background;
    shownBackgroundAt_ = backgroundAt;
    shownShape_ = f.Shape1;
    shownList_ = f.List1.visible;
    if (whole)
        update();
    else if (!changed.isEmpty())
        update(changed);
}

void Canvas::setSharpPictures(std::shared_ptr<SharpPictures> sharp)
{
    pictures_.setSharpPictures(std::move(sharp));
    update();
}

MouseTarget Canvas::targetAt(QPointF p) const
{
    const Form& f = form_;
    for (auto it = f.drawingOrder.rbegin(); it != f.drawingOrder.rend(); ++it) {
        const int id = *it;
        const ImageControl& c = f.image(id);
        if (!c.visible)
            continue;
        const QRect r = pixelRect(c.left, c.top, c.width, c.height);
        if (!QRectF(r).contains(p))
            continue;
        if (id >= kImage2Base)
            return {MouseTarget::Panel, id - kImage2Base};
        if (onPiece(c, r, p))
            return {MouseTarget::Piece, id};
    }
    return {MouseTarget::Background, -1};
}

void Canvas::tell(const MouseTarget& t, MouseAct::Phase phase, int buttons, int shift, QPointF p)
{
    emit mouse(MouseAct{t, phase, buttons, shift, p});
}

void Canvas::mousePressEvent(QMouseEvent* e)
{
    emit pressed();
    const int button = buttonCode(e->button());
    if (!button)
        return;
    const QPointF p = fit().toDesign(e->position());
    const int othersHeld = heldCodes(e->buttons()) & ~button;
    if (!othersHeld || capture_.kind == MouseTarget::Nobody) {
        // A first button: the target under the pointer takes the capture,
        // also beyond the window, until the last button is up.
        capture_ = targetAt(p);
        grabMouse();
    }
    const MouseTarget target = capture_;   // a failure in the handler ends the capture
    tell(target, MouseAct::Phase::Down, button, shiftCode(e->modifiers()), p);
}

void Canvas::mouseMoveEvent(QMouseEvent* e)
{
    const int held = heldCodes(e->buttons());
    const QPointF p = fit().toDesign(e->position());
    if (capture_.kind != MouseTarget::Nobody) {
        if (held) {
            const MouseTarget target = capture_;
            tell(target, MouseAct::Phase::Move, held, shiftCode(e->modifiers()), p);
            return;
        }
        endCapture();   // the release was lost (the grab was taken away)
    }
    tell(targetAt(p), MouseAct::Phase::Move, held, shiftCode(e->modifiers()), p);
}

void Canvas::mouseReleaseEvent(QMouseEvent* e)
{
    const int button = buttonCode(e->button());
    if (!button)
        return;
    const QPointF p = fit().toDesign(e->position());
    const MouseTarget t = capture_.kind != MouseTarget::Nobody ? capture_ : targetAt(p);
    if (!heldCodes(e->buttons()))
        endCapture();
    tell(t, MouseAct::Phase::Up, button, shiftCode(e->modifiers()), p);
}

void Canvas::endCapture()
{
    capture_ = {};
    releaseMouse();
}

void Canvas::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    emit fitChanged();
    // Once something was drawn, a new size is drawn at once from the
    // pictures already made, stretched; the pictures for it are made when
    // the player stops changing the size.
    if (pictureScale_ != 0) {
        resizing_ = true;
        settle_.start();
    }
}

void Canvas::paintEvent(QPaintEvent*)
{
    QPainter painter(this);

    // Everything is placed on the device pixels the painter writes: the
    // window's, where this widget may begin at a fraction of a device pixel
    // (below a menu bar of odd height at scale 1.5), or an image's. Each
    // place is rounded there once, so that pictures that meet on the board
    // meet on the screen, and is drawn with the painter's transformation set
    // to those very pixels.
    const QTransform toDevice = painter.worldTransform() * painter.deviceTransform();
    const qreal dpr = toDevice.m11() > 0 ? toDevice.m11() : 1;
    const QPointF base(toDevice.dx(), toDevice.dy());
    const ViewFit v = fit();
    const double k = v.scale * dpr;   // device pixels per design pixel
    const QPointF origin(std::round(base.x() + v.origin.x() * dpr), std::round(base.y() + v.origin.y() * dpr));
    if (!resizing_ || pictureScale_ == 0)
        pictureScale_ = k;

    // The puzzle's sharper pictures, where it has them and the board is drawn
    // larger than designed: those of this scale once they are made, and
    // meanwhile those of the scale before (or the 1x pictures) stretched.
    const PictureStore::Sharp sharp = pictures_.sharp(pictureScale_, dpr, form_.Image2[1].picture.size());
    const std::vector<FrameItem> items = planFrame(form_, {origin, k, pictureScale_}, sharp);

    pictures_.beginFrame();
    std::vector<PictureStore::Request> requests;
    requests.reserve(items.size());
    for (const FrameItem& item : items)
        if (item.source != FrameItem::Source::Sharp)
            requests.push_back({item.picture, item.made, item.look});
    pictures_.prepare(requests, dpr);

    const QTransform asGiven = painter.worldTransform();
    painter.setWorldTransform(painter.deviceTransform().inverted());
    paintWhite(painter, items, QRectF(base, QSizeF(size()) * dpr), dpr);
    paintPictures(painter, items, dpr);
    pictures_.endFrame();   // pictures no longer shown are let go
    paintListFrame(painter, base, dpr, k);
    paintSelectionFrame(painter, asGiven);
}

void Canvas::paintWhite(QPainter& painter, const std::vector<FrameItem>& items, const QRectF& all, qreal dpr)
{
    // White, the margin too (it is background), except under an opaque
    // board outline, which covers its part whole: some 45 % of the design
    // client area then is written once instead of twice.
    QRectF covered;
    if (!items.empty() && items.front().role.kind == PictureRole::Outline) {
        const FrameItem& outline = items.front();
        if (outline.source == FrameItem::Source::Sharp ||
            !pictures_.get(*outline.picture, outline.made, dpr, outline.look).hasAlpha())
            covered = outline.target;
    }
    covered = covered.intersected(all);
    auto white = [&](qreal left, qreal top, qreal right, qreal bottom) {
        if (right > left && bottom > top)
            painter.fillRect(QRectF(QPointF(left, top), QPointF(right, bottom)), Qt::white);
    };
    if (covered.isEmpty()) {
        white(all.left(), all.top(), all.right(), all.bottom());
    } else {
        white(all.left(), all.top(), all.right(), covered.top());
        white(all.left(), covered.bottom(), all.right(), all.bottom());
        white(all.left(), covered.top(), covered.left(), covered.bottom());
        white(covered.right(), covered.top(), all.right(), covered.bottom());
    }
}

void Canvas::paintPictures(QPainter& painter, const std::vector<FrameItem>& items, qreal dpr)
{
    for (const FrameItem& item : items) {
        const QRectF& t = item.target;
        switch (item.source) {
        case FrameItem::Source::Made: {
            const QPixmap& pm = pictures_.get(*item.picture, item.made, dpr, item.look);
            painter.drawPixmap(t, pm, QRectF(pm.rect()));
            break;
        }
        case FrameItem::Source::Sharp: {
            const QImage& image = *item.picture;
            const QRectF from(image.rect());
            // Pixel for pixel, or stretched: a pulse, or a scale whose
            // pictures are coming.
            const bool exact = t.topLeft() == t.topLeft().toPoint() && t.size() == from.size();
            painter.setRenderHint(QPainter::SmoothPixmapTransform, !exact && !resizing_);
            painter.drawImage(t, image, from);
            painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
            break;
        }
        case FrameItem::Source::Interim: {
            // A moment only; smoothly but for the board outline, which is
            // large and only lines.
            painter.setRenderHint(QPainter::SmoothPixmapTransform, item.role.kind != PictureRole::Outline);
            const QPixmap& pm = pictures_.get(*item.picture, item.made, dpr, item.look);
            painter.drawPixmap(t, pm, QRectF(pm.rect()));
            painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
            break;
        }
        }
    }
}

void Canvas::paintListFrame(QPainter& painter, QPointF base, qreal dpr, double k)
{
    // The frame of the open list of puzzles: a line of whole device pixels
    // right around it (the window puts the list on whole ones).
    if (!form_.List1.visible || !list_)
        return;
    const QRect list = list_->geometry();
    const QRectF inside(base + QPointF(list.topLeft()) * dpr, QSizeF(list.size()) * dpr);
    const QRect r(QPoint(qRound(inside.left()), qRound(inside.top())),
                  QPoint(qRound(inside.right()) - 1, qRound(inside.bottom()) - 1));
    const int w = std::max(1, int(std::floor(k)));
    const QColor line = palette().color(QPalette::Mid);
    painter.fillRect(QRect(r.left() - w, r.top() - w, r.width() + 2 * w, w), line);
    painter.fillRect(QRect(r.left() - w, r.bottom() + 1, r.width() + 2 * w, w), line);
    painter.fillRect(QRect(r.left() - w, r.top(), w, r.height()), line);
    painter.fillRect(QRect(r.right() + 1, r.top(), w, r.height()), line);
}

void Canvas::paintSelectionFrame(QPainter& painter, const QTransform& asGiven)
{
    const ShapeControl& s = form_.Shape1;
    if (!s.visible)
        return;
    const ViewFit v = fit();
    painter.setWorldTransform(asGiven);
    painter.translate(v.origin);
    painter.scale(v.scale, v.scale);
    QPen pen(QColor(220, 0, 0), 2);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(s.left, s.top, s.width, s.height));
}
