// The canvas alone, without a window: it paints the Form it is given and
// tells what the player did with the mouse as data, in design pixels.
#include <gtest/gtest.h>

#include <QImage>
#include <memory>
#include <vector>

#include "qt_helpers.h"
#include "game/form.h"
#include "ui/qt/canvas.h"

namespace {

QImage opaque(QColor colour, int w = 60, int h = 60)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

std::ostream& operator<<(std::ostream& os, const MouseAct& a)
{
    return os << "target " << a.target.kind << "/" << a.target.index << " phase " << int(a.phase) << " buttons "
              << a.buttons << " shift " << a.shift << " at " << a.point.x() << "," << a.point.y();
}

// A Form with piece 4 (red) at (100, 100) and piece 7 (blue) at (300, 200),
// nothing else visible; the canvas at one and a half times the design size.
class CanvasViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testApp();
        canvasHeld = std::make_unique<Canvas>(form);
        canvas = canvasHeld.get();
        form.drawingOrder = {4, 7};
        put(4, {100, 100}, Qt::red);
        put(7, {300, 200}, Qt::blue);
        canvas->resize(1791, 956);   // 1.5 x 1194 by 1.5 x 637, rounded up
        canvas->show();
        QObject::connect(canvas, &Canvas::mouse, [this](const MouseAct& a) { acts.push_back(a); });
        QObject::connect(canvas, &Canvas::pressed, [this] { ++presses; });
        QObject::connect(canvas, &Canvas::fitChanged, [this] { ++fits; });
        pumpFor(20);
    }

    void put(int slot, QPointF at, QColor colour)
    {
        ImageControl& c = form.Image1[slot];
        c.setPicture(opaque(colour));
        c.move(float(at.x()), float(at.y()));
        c.visible = true;
    }

    static QPointF onCanvas(QPointF design) { return design * 1.5; }
    QColor shownAt(QPointF design) { return canvas->grab().toImage().pixelColor(onCanvas(design).toPoint()); }

    Form form;
    std::unique_ptr<Canvas> canvasHeld;   // made once there is an application
    Canvas* canvas = nullptr;
    std::vector<MouseAct> acts;
    int presses = 0, fits = 0;
};

using Phase = MouseAct::Phase;
const MouseTarget kBackground{MouseTarget::Background, -1};

TEST_F(CanvasViewTest, APressHeldAndReleasedIsToldAsDataInDesignPixels)
{
    ASSERT_DOUBLE_EQ(canvas->fit().scale, 1.5);
    const MouseTarget piece4{MouseTarget::Piece, 4};
    press(canvas, onCanvas({130, 120}), Qt::RightButton, {}, Qt::ShiftModifier | Qt::AltModifier);
    EXPECT_EQ(canvas->capture(), piece4);
    // Held, the piece keeps the pointer, over the other piece and beyond the canvas.
    moveTo(canvas, onCanvas({320, 210}), Qt::RightButton);
    moveTo(canvas, onCanvas({-40, 900}), Qt::RightButton);
    release(canvas, onCanvas({-40, 900}), Qt::RightButton);
    EXPECT_EQ(canvas->capture(), MouseTarget{});
    // Free again, the pointer reaches what lies under it.
    moveTo(canvas, onCanvas({320, 210}));
    moveTo(canvas, onCanvas({600, 20}));
    press(canvas, onCanvas({600, 20}), Qt::LeftButton, {}, Qt::ControlModifier);

    const std::vector<MouseAct> expected = {
        {piece4, Phase::Down, 2, 5, {130, 120}},
        {piece4, Phase::Move, 2, 0, {320, 210}},
        {piece4, Phase::Move, 2, 0, {-40, 900}},
        {piece4, Phase::Up, 2, 0, {-40, 900}},
        {{MouseTarget::Piece, 7}, Phase::Move, 0, 0, {320, 210}},
        {kBackground, Phase::Move, 0, 0, {600, 20}},
        {kBackground, Phase::Down, 1, 2, {600, 20}},
    };
    EXPECT_EQ(acts, expected);
    EXPECT_EQ(presses, 2);
    release(canvas, onCanvas({600, 20}));
}

TEST_F(CanvasViewTest, AButtonThatIsNotTheGamesIsAPressButNoAct)
{
    press(canvas, onCanvas({130, 120}), Qt::BackButton);
    release(canvas, onCanvas({130, 120}), Qt::BackButton);
    EXPECT_EQ(presses, 1);
    EXPECT_TRUE(acts.empty());
    EXPECT_EQ(canvas->capture(), MouseTarget{});
}

TEST_F(CanvasViewTest, ANewSizeOrDesignSizeIsToldAsANewFit)
{
    fits = 0;
    canvas->resize(1194, 637);
    pumpFor(20);
    EXPECT_EQ(fits, 1);
    EXPECT_DOUBLE_EQ(canvas->fit().scale, 1);
    canvas->setDesignSize(QSize(597, 637));   // half as wide: drawn at the height's scale, centred on whole pixels
    EXPECT_EQ(fits, 2);
    EXPECT_DOUBLE_EQ(canvas->fit().scale, 1);
    EXPECT_EQ(canvas->fit().origin, QPointF(299, 0));
    canvas->setDesignSize(QSize(597, 637));
    EXPECT_EQ(fits, 2);   // the same size again changes nothing
}

TEST_F(CanvasViewTest, PaintsTheFormItIsGivenAndFollowsItsChanges)
{
    EXPECT_EQ(shownAt({130, 130}), QColor(Qt::red));
    EXPECT_EQ(shownAt({330, 230}), QColor(Qt::blue));
    EXPECT_EQ(shownAt({700, 500}), QColor(Qt::white));

    form.Image1[4].move(500, 400);
    form.Shape1 = {690, 490, 40, 40, true};
    canvas->formChanged();
    EXPECT_EQ(shownAt({130, 130}), QColor(Qt::white));
    EXPECT_EQ(shownAt({530, 430}), QColor(Qt::red));
    EXPECT_EQ(shownAt({690, 510}), QColor(220, 0, 0));   // the selection frame's left side
    // The view reads the Form and changes none of it.
    EXPECT_EQ(form.Image1[4].left, 500);
    EXPECT_EQ(form.drawingOrder, (std::vector<int>{4, 7}));
}

} // namespace
