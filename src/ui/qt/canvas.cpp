#include "ui/qt/canvas.h"

#include <QListWidget>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>
#include <algorithm>
#include <cmath>
#include <vector>

#include "common/puzzle_format.h"
#include "ui/model/form.h"
#include "ui/qt/main_window.h"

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

// What a picture on the canvas shows, so that the sharper pictures of the
// puzzle can stand in for it.
struct PictureRole {
    enum Kind { Other, Piece, Outline, Preview };
    Kind kind = Other;
    int slot = -1;   // the piece's slot, for Piece
};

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

Canvas::Canvas(MainWindow& window)
    : QWidget(&window), window_(window), design_(kClientWidth, kClientHeight)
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
    window_.placeList();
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
    const Form& f = window_.game().form;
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
            const QRect list = window_.list() ? window_.list()->geometry() : QRect();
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
    const Form& f = window_.game().form;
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

void Canvas::deliver(const MouseTarget& t, Phase phase, int button, int shift, QPointF p)
{
    GameHandlers& h = window_.handlers_;
    Game& g = window_.game();
    if (t.kind == MouseTarget::Background) {
        auto& handler = phase == Phase::Down ? h.formDown : phase == Phase::Move ? h.formMove : h.formUp;
        window_.run([&] { handler(g, button, shift, p.x(), p.y()); });
    } else if (t.kind == MouseTarget::Piece) {
        auto& handler = phase == Phase::Down ? h.imageDown : phase == Phase::Move ? h.imageMove : h.imageUp;
        window_.run([&] {
            // Twips from the piece's top-left corner, where the piece stands now.
            const ImageControl& c = g.form.Image1[t.index];
            handler(g, t.index, button, shift, (p.x() - c.left) * window_.tppX_, (p.y() - c.top) * window_.tppY_);
        });
    }
    // A panel takes no events: a press on it reaches nothing.
}

void Canvas::mousePressEvent(QMouseEvent* e)
{
    // A click on the board ends a highlight that a menu letter left on the
    // bar, and takes the keyboard back from it.
    if (window_.menuBar()->activeAction()) {
        window_.menuBar()->setActiveAction(nullptr);
        setFocus(Qt::MouseFocusReason);
    }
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
    deliver(target, Phase::Down, button, shiftCode(e->modifiers()), p);
}

void Canvas::mouseMoveEvent(QMouseEvent* e)
{
    const int held = heldCodes(e->buttons());
    const QPointF p = fit().toDesign(e->position());
    if (capture_.kind != MouseTarget::Nobody) {
        if (held) {
            const MouseTarget target = capture_;
            deliver(target, Phase::Move, held, shiftCode(e->modifiers()), p);
            return;
        }
        endCapture();   // the release was lost (the grab was taken away)
    }
    deliver(targetAt(p), Phase::Move, held, shiftCode(e->modifiers()), p);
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
    deliver(t, Phase::Up, button, shiftCode(e->modifiers()), p);
}

void Canvas::endCapture()
{
    capture_ = {};
    releaseMouse();
}

void Canvas::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    window_.placeList();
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
    const Form& f = window_.game().form;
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
    const double pk = pictureScale_;

    // The puzzle's sharper pictures, where it has them and the board is drawn
    // larger than designed: those of this scale once they are made, and
    // meanwhile those of the scale before (or the 1x pictures) stretched.
    const ImageControl& previewPanel = f.Image2[1];
    const PictureStore::Sharp sharp = pictures_.sharp(pk, dpr, previewPanel.picture.size());
    const SharpSet* set = sharp.set.get();
    const double toCanvas = set ? k / set->scale : 1;   // the set's device pixels to this frame's

    // What the frame shows, bottom first: each picture's place in device
    // pixels and how it is drawn. Places and sizes are rounded once, so a
    // picture's size does not change with its place and a drag never makes a
    // picture again.
    enum class Source {
        Made,      // a 1x picture made at `made` in `look` (kept by the store), drawn over `target`
        Sharp,     // a picture of the sharper set, drawn over `target`
        Interim,   // a 1x picture kept at its own size in `look` and enlarged smoothly, while sharper ones are made
    };
    struct Item {
        const QImage* picture;
        PictureRole role;
        Source source;
        Look look;
        QSize made;
        QRectF target;   // device pixels, the look's room included
    };
    std::vector<Item> items;
    items.reserve(f.drawingOrder.size() + 1);
    auto add = [&](const QImage& picture, const PictureRole& role, bool loose, QPointF designTopLeft, QSizeF designSize) {
        const QPoint at(qRound(origin.x() + designTopLeft.x() * k), qRound(origin.y() + designTopLeft.y() * k));
        const QSize shown(std::max(1, qRound(designSize.width() * k)), std::max(1, qRound(designSize.height() * k)));
        const QSize made(std::max(1, qRound(designSize.width() * pk)), std::max(1, qRound(designSize.height() * pk)));
        // A loose piece with its edge and shadow; one on its place, when it
        // is scaled, grown by a device pixel over its neighbours, so that
        // the rounding of places and sizes leaves no gap between them.
        Look look = Look::Plain;
        if (role.kind == PictureRole::Piece)
            look = loose ? Look::Loose : made == picture.size() ? Look::Plain : Look::Grown;
        Item item{&picture, role, Source::Made, look, made, {}};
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
            item.source = Source::Sharp;
            item.picture = &image;
            item.target = onTheSetsPixels ? QRectF(origin + r.topLeft() * toCanvas, r.size() * toCanvas) : r;
        };
        if (set && role.kind == PictureRole::Piece && role.slot < int(set->pieces.size()) &&
            set->pieces[size_t(role.slot)].oneX == picture.size())
            fromSet(set->pieces[size_t(role.slot)].image(loose),
                    set->pieceTarget(role.slot, QRectF(designTopLeft, designSize)), true);
        else if (set && role.kind == PictureRole::Outline && picture.size() == QSize(kBoardWidth, kBoardHeight) &&
                 designTopLeft == QPointF(kBoardLeft, kBoardTop))
            fromSet(set->outline, set->places->inkRect(), true);
        else if (set && role.kind == PictureRole::Preview && picture.size() == set->previewOneX)
            fromSet(set->preview, QRectF(at, shown), false);
        else if (sharp.coming && role.kind != PictureRole::Other) {
            // Only converted for drawing, which is quick, and enlarged by the
            // painter (a picture in another format would be converted again
            // at every draw); a piece on its place grown by a pixel, so that
            // the smooth enlargement leaves no seam between it and the next.
            item.source = Source::Interim;
            item.made = picture.size();
            if (role.kind == PictureRole::Piece && !loose)
                item.look = Look::Grown;
        }
        if (item.source != Source::Sharp)
            item.target = over(item.made);
        items.push_back(item);
    };
    if (!f.backgroundPicture.isNull())
        add(f.backgroundPicture, {PictureRole::Outline, -1}, false,
            QPointF(qRound(f.backgroundLeft), qRound(f.backgroundTop)), f.backgroundPicture.size());
    for (int id : f.drawingOrder) {
        const ImageControl& c = f.image(id);
        if (!c.visible || c.picture.isNull())
            continue;
        const QRect r = pixelRect(c.left, c.top, c.width, c.height);
        // A piece off its place stands out from the table; one on it (its
        // pulse included) is part of the picture.
        const bool loose =
            id < kSlotCount && !(c.left == float(f.pieceHome[size_t(id)][0]) && c.top == float(f.pieceHome[size_t(id)][1]));
        if (!c.stretch)
            add(c.picture, roleOf(id), loose, r.topLeft(), c.picture.size());
        else if (r.width() > 0 && r.height() > 0)
            add(c.picture, roleOf(id), loose, r.topLeft(), r.size());
    }

    pictures_.beginFrame();
    std::vector<PictureStore::Request> requests;
    requests.reserve(items.size());
    for (const Item& item : items)
        if (item.source != Source::Sharp)
            requests.push_back({item.picture, item.made, item.look});
    pictures_.prepare(requests, dpr);

    const QTransform asGiven = painter.worldTransform();
    painter.setWorldTransform(painter.deviceTransform().inverted());

    // White, the margin too (it is background), except under an opaque
    // board outline, which covers its part whole: some 45 % of the design
    // client area then is written once instead of twice.
    QRectF covered;
    if (!items.empty() && items.front().role.kind == PictureRole::Outline) {
        const Item& outline = items.front();
        if (outline.source == Source::Sharp ||
            !pictures_.get(*outline.picture, outline.made, dpr, outline.look).hasAlpha())
            covered = outline.target;
    }
    const QRectF all(base, QSizeF(size()) * dpr);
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

    for (const Item& item : items) {
        const QRectF& t = item.target;
        switch (item.source) {
        case Source::Made: {
            const QPixmap& pm = pictures_.get(*item.picture, item.made, dpr, item.look);
            painter.drawPixmap(t, pm, QRectF(pm.rect()));
            break;
        }
        case Source::Sharp: {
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
        case Source::Interim: {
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
    pictures_.endFrame();   // pictures no longer shown are let go

    // The frame of the open list of puzzles: a line of whole device pixels
    // right around it (placeList puts the list on whole ones).
    if (f.List1.visible && window_.list()) {
        const QRect list = window_.list()->geometry();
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

    const ShapeControl& s = f.Shape1;
    if (s.visible) {
        painter.setWorldTransform(asGiven);
        painter.translate(v.origin);
        painter.scale(v.scale, v.scale);
        QPen pen(QColor(220, 0, 0), 2);
        pen.setJoinStyle(Qt::MiterJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRectF(s.left, s.top, s.width, s.height));
    }
}
