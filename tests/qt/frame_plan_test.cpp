// The plan of a frame: which picture goes where, at which size, drawn from
// what; a plain function, checked without a painter.
#include <gtest/gtest.h>

#include <memory>

#include "game/form.h"
#include "ui/qt/frame_plan.h"

namespace {

QImage plain(QSize size, QColor colour = Qt::red)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
}

// A Form of two pieces and the preview, in drawing order: the preview, piece
// 1 on its place at (400, 100), piece 0 off its place at (50, 300); piece 2
// visible without a picture, piece 3 hidden, the banner stretched.
class FramePlanTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        form.drawingOrder = {kImage2Base + 1, kImage2Base + 3, 1, 0, 2, 3};
        put(form.Image1[0], {50, 300}, plain({60, 40}));
        form.pieceHome[0] = {500, 200};
        put(form.Image1[1], {400, 100}, plain({50, 70}));
        form.pieceHome[1] = {400, 100};
        form.Image1[2].visible = true;
        put(form.Image1[3], {10, 10}, plain({60, 60}));
        form.Image1[3].visible = false;
        put(form.Image2[1], {20, 60}, plain({250, 183}, Qt::blue));
        put(form.Image2[3], {20, 0}, plain({10, 10}, Qt::green));
        form.Image2[3].width = 260, form.Image2[3].height = 60;
        form.Image2[3].stretch = true;
    }

    static void put(ImageControl& c, QPointF at, const QImage& picture)
    {
        c.setPicture(picture);
        c.move(float(at.x()), float(at.y()));
        c.visible = true;
    }

    Form form;
};

TEST_F(FramePlanTest, AtTheDesignSizeEveryVisiblePictureIsMadeAtItsPlaceInDrawingOrder)
{
    const auto items = planFrame(form, {QPointF(0, 0), 1, 1}, {});
    ASSERT_EQ(items.size(), 4u);   // no picture, or hidden: not drawn
    EXPECT_EQ(items[0].picture, &form.Image2[1].picture);
    EXPECT_EQ(items[0].role.kind, PictureRole::Preview);
    EXPECT_EQ(items[1].picture, &form.Image2[3].picture);
    EXPECT_EQ(items[1].role.kind, PictureRole::Other);
    EXPECT_EQ(items[1].made, QSize(260, 60));   // stretched into its control
    EXPECT_EQ(items[1].target, QRectF(20, 0, 260, 60));
    EXPECT_EQ(items[2].role.kind, PictureRole::Piece);
    EXPECT_EQ(items[2].role.slot, 1);
    EXPECT_EQ(items[3].role.slot, 0);
    for (const FrameItem& item : items)
        EXPECT_EQ(item.source, FrameItem::Source::Made);

    // On its place a piece is plain, exactly there; off it, it has its edge
    // and shadow around it.
    EXPECT_EQ(items[2].look, Look::Plain);
    EXPECT_EQ(items[2].target, QRectF(400, 100, 50, 70));
    EXPECT_EQ(items[3].look, Look::Loose);
    EXPECT_EQ(items[3].made, QSize(60, 40));
    const QMargins room = roomOf(Look::Loose, form.Image1[0].picture, QSize(60, 40));
    ASSERT_FALSE(room.isNull());
    EXPECT_EQ(items[3].target, QRectF(50 - room.left(), 300 - room.top(), 60 + room.left() + room.right(),
                                      40 + room.top() + room.bottom()));
}

TEST_F(FramePlanTest, AtAnotherScalePlacesAreRoundedOnceOnTheDevicePixelsAndPicturesMadeForIt)
{
    form.Image1[1].move(400.3f, 100.6f);
    form.pieceHome[1] = {0, 0};
    form.Image1[0].move(500, 200);   // now on its place
    struct Case {
        double k, pictureScale;
        QSize made;      // of piece 0
        Look look;       // of piece 0
    };
    const Case cases[] = {
        {2, 2, {120, 80}, Look::Grown},     // made at the scale, grown over its neighbours
        {3, 2, {120, 80}, Look::Grown},     // while the size changes: the pictures of the scale before, stretched
        {1.5, 1.5, {90, 60}, Look::Grown},
        {1, 1, {60, 40}, Look::Plain},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.k);
        const auto items = planFrame(form, {QPointF(7, 3), c.k, c.pictureScale}, {});
        ASSERT_EQ(items.size(), 4u);
        const FrameItem& piece0 = items[3];
        EXPECT_EQ(piece0.source, FrameItem::Source::Made);
        EXPECT_EQ(piece0.made, c.made);
        EXPECT_EQ(piece0.look, c.look);
        // Drawn over its place at this frame's scale, the look's room enlarged alike.
        const QRectF shown(qRound(7 + 500 * c.k), qRound(3 + 200 * c.k), qRound(60 * c.k), qRound(40 * c.k));
        const QMargins room = roomOf(c.look, form.Image1[0].picture, c.made);
        const double sx = shown.width() / c.made.width(), sy = shown.height() / c.made.height();
        EXPECT_EQ(piece0.target, shown.adjusted(-room.left() * sx, -room.top() * sy, room.right() * sx,
                                                room.bottom() * sy));
        // A control on fractional design pixels lies on whole ones.
        const FrameItem& piece1 = items[2];
        EXPECT_EQ(piece1.look, Look::Loose);
        const QMargins room1 = roomOf(Look::Loose, form.Image1[1].picture, piece1.made);
        EXPECT_NEAR(piece1.target.left() + room1.left() * (qRound(50 * c.k) / double(piece1.made.width())),
                    qRound(7 + 400 * c.k), 1e-9);
        EXPECT_NEAR(piece1.target.top() + room1.top() * (qRound(70 * c.k) / double(piece1.made.height())),
                    qRound(3 + 101 * c.k), 1e-9);
    }
}

TEST_F(FramePlanTest, WhileSharperPicturesAreMadeThePuzzlesOwnAreEnlargedFromTheirOwnSize)
{
    PictureStore::Sharp coming;
    coming.coming = true;
    const auto items = planFrame(form, {QPointF(0, 0), 2, 2}, coming);
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].source, FrameItem::Source::Interim);   // the preview
    EXPECT_EQ(items[0].made, QSize(250, 183));
    EXPECT_EQ(items[0].target, QRectF(40, 120, 500, 366));
    EXPECT_EQ(items[1].source, FrameItem::Source::Made);      // the banner has nothing sharper
    EXPECT_EQ(items[1].made, QSize(520, 120));
    EXPECT_EQ(items[2].source, FrameItem::Source::Interim);   // piece 1, on its place: grown by a pixel
    EXPECT_EQ(items[2].made, QSize(50, 70));
    EXPECT_EQ(items[2].look, Look::Grown);
    EXPECT_EQ(items[3].source, FrameItem::Source::Interim);   // piece 0, loose
    EXPECT_EQ(items[3].look, Look::Loose);
}

TEST_F(FramePlanTest, ASharperSetStandsInForThePicturesItHolds)
{
    auto set = std::make_shared<SharpSet>();
    set->scale = 2;
    set->previewOneX = QSize(250, 183);
    set->preview = plain({500, 366}, Qt::darkBlue);
    PictureStore::Sharp sharp{set, false};
    const auto items = planFrame(form, {QPointF(5, 0), 2, 2}, sharp);
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].source, FrameItem::Source::Sharp);
    EXPECT_EQ(items[0].picture, &set->preview);
    EXPECT_EQ(items[0].target, QRectF(45, 120, 500, 366));
    // Pieces the set does not hold are made from their 1x pictures.
    EXPECT_EQ(items[2].source, FrameItem::Source::Made);
    EXPECT_EQ(items[2].picture, &form.Image1[1].picture);

    // A preview of another size (another puzzle's) is not the set's.
    form.Image2[1].setPicture(plain({200, 150}, Qt::blue));
    const auto other = planFrame(form, {QPointF(5, 0), 2, 2}, sharp);
    EXPECT_EQ(other[0].source, FrameItem::Source::Made);
    EXPECT_EQ(other[0].picture, &form.Image2[1].picture);
}

} // namespace
