#pragma once
#include <QPointF>
#include <QSize>
#include <QTimer>
#include <QWidget>
#include <array>
#include <memory>
#include <vector>

#include "game/form.h"
#include "ui/qt/frame_plan.h"
#include "ui/qt/picture_store.h"

class QPainter;

// Who receives a mouse event.
struct MouseTarget {
    enum Kind { Nobody, Background, Piece, Panel };
    Kind kind = Nobody;
    int index = -1;   // the slot for Piece, the panel for Panel
    bool operator==(const MouseTarget&) const = default;
};

// What the player did with the mouse on the canvas, as the game takes it.
struct MouseAct {
    enum class Phase { Down, Move, Up };
    MouseTarget target;
    Phase phase = Phase::Move;
    int buttons = 0;   // 1 left, 2 right, 4 middle: the one pressed or released; those held while moving
    int shift = 0;     // 1 Shift, 2 Ctrl, 4 Alt
    QPointF point;     // design pixels
    bool operator==(const MouseAct&) const = default;
};

// How the design client area lies on the canvas: drawn at `scale` canvas
// pixels per design pixel, its top-left corner at `origin` (canvas pixels).
struct ViewFit {
    double scale = 1;
    QPointF origin;

    QPointF toDesign(QPointF canvasPoint) const { return (canvasPoint - origin) / scale; }
    QPointF toCanvas(QPointF designPoint) const { return origin + designPoint * scale; }
};

// The largest uniform scale at which `design` fits `canvas`, centred; the
// margin's width is rounded to whole device pixels (`dpr` per canvas pixel)
// so the pictures stand on the screen's pixel grid.
ViewFit fitView(QSize canvas, QSize design, qreal dpr);

// The client area, a view of the Form: paints it at the scale its size
// allows, and tells what the player did with the mouse as the game has it
// at any size (who is under the pointer or holds the capture, in design
// pixels). It reads the Form and changes nothing of the game.
class Canvas : public QWidget {
    Q_OBJECT
public:
    explicit Canvas(const Form& form, QWidget* parent = nullptr);

    // The widget that shows List1 over the canvas: the canvas draws its
    // frame, on whole device pixels.
    void frameAround(const QWidget* list) { list_ = list; }

    // The topmost visible image under a design point, in drawing order; the
    // background where there is none. Fully transparent pixels of a piece
    // picture do not belong to the piece.
    MouseTarget targetAt(QPointF designPoint) const;
    // The holder of the pointer capture (Nobody while no button is held).
    MouseTarget capture() const { return capture_; }
    void endCapture();

    // The size of the design client area (the Form's client area, in pixels
    // of the design layout) and how it lies on the canvas now.
    void setDesignSize(QSize design);
    QSize designSize() const { return design_; }
    ViewFit fit() const;

    // The pictures kept for drawing, and where sharper ones come from.
    const PictureStore& pictures() const { return pictures_; }
    // Whether the size is changing: frames stretch the pictures already made.
    bool resizing() const { return resizing_; }
    void setSharpPictures(std::shared_ptr<SharpPictures> sharp);

    QSize sizeHint() const override;

    // The Form has changed: what it shows differently is drawn again, the
    // rest of the canvas stays as it is on the screen (a drag step at three
    // times the design size redraws a piece's surroundings, not 27 MB).
    void formChanged();

signals:
    // A button of the game's pressed or released, or the pointer moved
    // (a button held or not), over the canvas or by its capture.
    void mouse(const MouseAct& act);
    // Any press on the canvas, before what it does.
    void pressed();
    // How the design client area lies on the canvas has changed.
    void fitChanged();

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    void tell(const MouseTarget& t, MouseAct::Phase phase, int buttons, int shift, QPointF designPoint);
    // The parts of a frame: white where no opaque outline covers, the
    // pictures planned, the list's frame, the selection frame.
    void paintWhite(QPainter& painter, const std::vector<FrameItem>& items, const QRectF& all, qreal dpr);
    void paintPictures(QPainter& painter, const std::vector<FrameItem>& items, qreal dpr);
    void paintListFrame(QPainter& painter, QPointF base, qreal dpr, double k);
    void paintSelectionFrame(QPainter& painter, const QTransform& asGiven);

    // The place of a picture on the canvas, as the Form had it last, and
    // the canvas pixels it may touch (its shadow included).
    struct Shown {
        bool visible = false;
        float left = 0, top = 0, width = 0, height = 0;
        bool stretch = false;
        qint64 picture = 0;
        std::array<int, 2> home{};
        bool operator==(const Shown&) const = default;
    };
    QRect around(const Shown& s) const;
    QRect around(const ShapeControl& s) const;

    const Form& form_;
    const QWidget* list_ = nullptr;
    std::vector<Shown> shown_;   // by image id; empty until the Form is first followed
    std::vector<int> shownOrder_;
    qint64 shownBackground_ = 0;
    QPointF shownBackgroundAt_;
    ShapeControl shownShape_;
    bool shownList_ = false;
    MouseTarget capture_;
    QSize design_;
    PictureStore pictures_;
    // While the window's size changes, frames stretch the pictures of the
    // scale last drawn; those of the new scale are made once it holds still.
    QTimer settle_;
    bool resizing_ = false;
    double pictureScale_ = 0;   // device pixels per design pixel of the pictures last drawn
};
