// What the canvas shows: white, the background picture, the visible images in
// drawing order (stretched ones scaled), the frame above them all.
#include <QElapsedTimer>
#include <cstdio>

#include "window_fixture.h"

namespace {

class PaintTest : public WindowFixture {
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        paintScene();

        GameHandlers h = GameHandlers::real();
        h.formActivate = [](Game&) {};
        open(h);
    }

    QColor at(int x, int y) { return window->canvas()->grab().toImage().pixelColor(x, y); }
};

TEST_F(PaintTest, ShowsTheFormInDrawingOrder)
{
    const QImage shot = window->canvas()->grab().toImage();
    struct Probe {
        int x, y;
        QColor colour;
        const char* why;
    };
    const Probe probes[] = {
        {5, 100, Qt::white, "window background"},
        {305, 15, Qt::yellow, "background picture"},
        {315, 25, Qt::red, "piece 0"},
        {345, 50, Qt::red, "piece 0 through piece 1's see-through part"},
        {365, 70, Qt::blue, "piece 1 above piece 0"},
        {610, 410, Qt::white, "hidden piece 2 is not drawn"},
        {270, 55, Qt::darkGreen, "banner stretched to 260 x 60"},
        {281, 30, Qt::white, "banner ends at its width"},
        {500, 340, QColor(220, 0, 0), "frame above piece 3"},
        {520, 340, Qt::magenta, "inside the frame: piece 3"},
    };
    for (const Probe& p : probes)
        EXPECT_EQ(shot.pixelColor(p.x, p.y), p.colour) << p.why << " at " << p.x << ", " << p.y;
}

TEST_F(PaintTest, RepaintsAfterAHandlerChangedTheForm)
{
    press(canvas(), {315, 25});   // piece 0 comes to the front
    release(canvas(), {315, 25});
    EXPECT_EQ(at(365, 70), QColor(Qt::red));
    EXPECT_EQ(at(500, 340), QColor(Qt::magenta)) << "the press on a piece hid the frame";
}

TEST_F(PaintTest, FullBoardPaintTime)
{
    // A figure, not a limit: all 208 slots visible with GIF-like pictures.
    QImage piece(60, 60, QImage::Format_Indexed8);
    piece.setColorTable({qRgba(0, 0, 0, 0), qRgb(200, 120, 40)});
    piece.fill(1);
    for (int i = 0; i < kSlotCount; ++i)
        placePiece(i, float(kSlotDesignPositions[i][0]), float(kSlotDesignPositions[i][1]), piece);
    g.form.backgroundPicture = opaquePicture(672, 506, Qt::lightGray);
    window->sync();
    QImage target(window->canvas()->size(), QImage::Format_ARGB32_Premultiplied);
    const int frames = 50;
    QElapsedTimer clock;
    clock.start();
    for (int f = 0; f < frames; ++f) {
        g.form.Image1[f % kSlotCount].move(float(f), float(f));   // a drag step
        window->canvas()->render(&target);
    }
    std::printf("full board: %.2f ms per repaint (offscreen, 1194 x 637)\n", double(clock.elapsed()) / frames);
    // The last piece drawn: nothing, not even another piece's shadow, lies over it.
    EXPECT_EQ(at(kSlotDesignPositions[207][0] + 30, kSlotDesignPositions[207][1] + 30).rgb(), qRgb(200, 120, 40));
}

} // namespace
