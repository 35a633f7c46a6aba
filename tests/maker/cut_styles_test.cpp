// One table over the cut styles: what every style must give, checked on the
// cut itself and on the files a puzzle is made of.
#include <gtest/gtest.h>

#include <QImage>
#include <QPolygonF>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "fixtures.h"
#include "made_files.h"
#include "maker/checker.h"
#include "maker/maker.h"
#include "scripted_platform.h"

namespace fs = std::filesystem;

namespace {

double area(const Outline& o)
{
    double twice = 0;
    for (size_t i = 0; i < o.size(); ++i) {
        const QPointF a = o[i], b = o[(i + 1) % o.size()];
        twice += a.x() * b.y() - b.x() * a.y();
    }
    return std::abs(twice) / 2;
}

// The number of connected regions of the set cells (4- or 8-connected).
int regions(const std::vector<uint8_t>& cells, int w, int h, bool eight)
{
    std::vector<uint8_t> seen(cells.size(), 0);
    int count = 0;
    std::vector<int> stack;
    for (int start = 0; start < w * h; ++start) {
        if (!cells[start] || seen[start])
            continue;
        ++count;
        seen[start] = 1;
        stack.push_back(start);
        while (!stack.empty()) {
            const int at = stack.back();
            stack.pop_back();
            const int x = at % w, y = at / w;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    if ((dx == 0 && dy == 0) || (!eight && dx != 0 && dy != 0))
                        continue;
                    const int nx = x + dx, ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= w || ny >= h)
                        continue;
                    const int n = ny * w + nx;
                    if (cells[n] && !seen[n]) {
                        seen[n] = 1;
                        stack.push_back(n);
                    }
                }
        }
    }
    return count;
}

// The opaque pixels of a piece picture.
std::vector<uint8_t> maskOf(const QImage& piece)
{
    std::vector<uint8_t> mask(size_t(piece.width()) * piece.height());
    for (int y = 0; y < piece.height(); ++y)
        for (int x = 0; x < piece.width(); ++x)
            mask[size_t(y) * piece.width() + x] = qAlpha(piece.pixel(x, y)) == 255;
    return mask;
}

// The mask without the pixels within one pixel of its edge: a neck or a tab
// at most two pixels thick disappears and splits the rest.
std::vector<uint8_t> eroded(const std::vector<uint8_t>& mask, int w, int h)
{
    std::vector<uint8_t> out(mask.size(), 0);
    for (int y = 1; y + 1 < h; ++y)
        for (int x = 1; x + 1 < w; ++x) {
            bool all = true;
            for (int dy = -1; dy <= 1 && all; ++dy)
                for (int dx = -1; dx <= 1 && all; ++dx)
                    all = mask[size_t(y + dy) * w + x + dx];
            out[size_t(y) * w + x] = all;
        }
    return out;
}

struct StyleCase {
    const char* style;
    QSize photo;
    int pieces;
    uint64_t seed;
    // The photo is too narrow for the count asked: its cells would be too
    // small for the style's tabs to hold, so it gets fewer pieces.
    bool tooNarrow = false;
};

std::string caseName(const ::testing::TestParamInfo<StyleCase>& info)
{
    const StyleCase& c = info.param;
    return std::string(c.style) + "_" + std::to_string(c.photo.width()) + "x" + std::to_string(c.photo.height()) + "_" +
           std::to_string(c.pieces) + "_seed" + std::to_string(c.seed);
}

}   // namespace

class CutStyles : public ::testing::TestWithParam<StyleCase> {
protected:
    const CutStyle& style() const
    {
        const CutStyle* s = findCutStyle(GetParam().style);
        EXPECT_NE(s, nullptr) << GetParam().style;
        return *s;
    }
    Puzzle build(uint64_t seed) const
    {
        const StyleCase& c = GetParam();
        return buildPuzzle({detailedPhoto(c.photo), &style(), c.pieces, seed, "Prova"});
    }
};

// "About N pieces" is the same in every style: the plan's count is what the
// puzzle gets, near the count asked for, and the picture fits the board.
TEST_P(CutStyles, PlanFitsTheBoardAndTheCountAskedFor)
{
    const StyleCase& c = GetParam();
    const Layout plan = style().plan(c.photo, c.pieces);
    EXPECT_GE(plan.count, style().minPieces);
    EXPECT_LE(plan.count, kSlotCount);
    if (!c.tooNarrow) {
        EXPECT_LE(std::abs(plan.count - c.pieces), std::max(2, c.pieces / 10)) << plan.count;
    } else {
        // The most pieces the photo allows in this style, and fewer than asked.
        int most = 0;
        for (int n = style().minPieces; n <= style().maxPieces; ++n)
            most = std::max(most, style().plan(c.photo, n).count);
        EXPECT_EQ(plan.count, most);
        EXPECT_LT(plan.count, c.pieces - c.pieces / 10);
    }
    EXPECT_LE(plan.picture.width(), kBoardWidth);
    EXPECT_LE(plan.picture.height(), kBoardHeight);
    // The photo's shape, within a pixel either way.
    const double aspect = double(c.photo.width()) / c.photo.height();
    EXPECT_NEAR(double(plan.picture.width()) / plan.picture.height(), aspect, (1 + aspect) / plan.picture.height());
    const Puzzle p = build(c.seed);
    EXPECT_EQ(p.layout.count, plan.count);
    EXPECT_EQ(p.layout.picture, plan.picture);
    EXPECT_EQ(p.outlines().size(), size_t(plan.count));
}

// The outlines tile the picture: their areas add up to it, and every pixel
// belongs to the piece whose outline holds its centre (checked with Qt's own
// polygon test, not the maker's scan).
TEST_P(CutStyles, OutlinesTileThePictureExactly)
{
    const Puzzle p = build(GetParam().seed);
    const QSize size = p.layout.picture;
    double sum = 0;
    std::vector<QPolygonF> polygons;
    for (const Outline& o : p.outlines()) {
        sum += area(o);
        polygons.emplace_back(QList<QPointF>(o.begin(), o.end()));
        for (const QPointF& q : o) {
            ASSERT_GE(q.x(), 0);
            ASSERT_GE(q.y(), 0);
            ASSERT_LE(q.x(), size.width());
            ASSERT_LE(q.y(), size.height());
        }
    }
    EXPECT_NEAR(sum, double(size.width()) * size.height(), 1e-6 * size.width() * size.height());
    for (int y = 0; y < size.height(); y += 3)
        for (int x = (y / 3) % 3; x < size.width(); x += 3) {
            const QPointF centre(x + 0.5, y + 0.5);
            int owners = 0, owner = -1;
            for (size_t i = 0; i < polygons.size(); ++i)
                if (p.cut.bounds[i].adjusted(-1, -1, 1, 1).contains(x, y) && polygons[i].containsPoint(centre, Qt::OddEvenFill)) {
                    ++owners;
                    owner = int(i);
                }
            ASSERT_EQ(owners, 1) << "pixel " << x << "," << y;
            ASSERT_EQ(p.cut.pieceAt(x, y), owner) << "pixel " << x << "," << y;
        }
}

// The files: every piece picture, laid at its solution place, covers the
// picture's place on the board exactly once and nothing else; each piece is
// one region, fits a slot, and has no neck or tab too thin to hold.
TEST_P(CutStyles, PiecesCoverTheBoardOnceEachOneSoundRegionWithinItsSlot)
{
    const Puzzle p = build(GetParam().seed);
    std::vector<int> cover(size_t(kBoardWidth) * kBoardHeight, 0);
    for (int i = 0; i < p.layout.count; ++i) {
        const QImage piece = decodePicture(p.pieces[i]);
        ASSERT_FALSE(piece.isNull()) << "piece " << i;
        EXPECT_LE(piece.width(), kMaxPieceSide) << "piece " << i;
        EXPECT_LE(piece.height(), kMaxPieceSide) << "piece " << i;
        const QPoint at = p.solution[i];
        ASSERT_TRUE(QRect(0, 0, kBoardWidth, kBoardHeight).contains(QRect(at, piece.size()))) << "piece " << i;
        const std::vector<uint8_t> mask = maskOf(piece);
        for (int y = 0; y < piece.height(); ++y)
            for (int x = 0; x < piece.width(); ++x)
                if (mask[size_t(y) * piece.width() + x])
                    ++cover[size_t(at.y() + y) * kBoardWidth + at.x() + x];
        EXPECT_EQ(regions(mask, piece.width(), piece.height(), false), 1) << "piece " << i;
        EXPECT_EQ(regions(eroded(mask, piece.width(), piece.height()), piece.width(), piece.height(), true), 1)
            << "piece " << i << " has a part held by a neck at most two pixels wide";
    }
    const QRect picture(p.offset, p.layout.picture);
    for (int y = 0; y < kBoardHeight; ++y)
        for (int x = 0; x < kBoardWidth; ++x)
            ASSERT_EQ(cover[size_t(y) * kBoardWidth + x], picture.contains(x, y) ? 1 : 0) << "board pixel " << x << "," << y;
}

TEST_P(CutStyles, SameSeedSameBytes)
{
    const uint64_t seed = GetParam().seed;
    const Puzzle a = build(seed), b = build(seed);
    EXPECT_EQ(a.bundle(), b.bundle());
    EXPECT_EQ(a.solution, b.solution);
    EXPECT_EQ(a.outline, b.outline);
}

// The board outline is drawn from the cut: a line wherever two pieces meet,
// and no line where none do.
TEST_P(CutStyles, OutlineFollowsTheCut)
{
    const Puzzle p = build(GetParam().seed);
    const QImage& outline = p.outline;
    ASSERT_EQ(outline.size(), QSize(kBoardWidth, kBoardHeight));
    auto ink = [&](int x, int y) {
        const QRgb c = outline.pixel(x, y);
        return qBlue(c) - (qRed(c) + qGreen(c)) / 2;   // white 0, the line's blue about 160
    };
    const int w = p.cut.width(), h = p.cut.height();
    std::vector<uint8_t> seam(size_t(w + 1) * (h + 1), 0);   // pixel corners on a piece boundary
    int seams = 0, inked = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int me = p.cut.pieceAt(x, y);
            const bool right = x + 1 < w && p.cut.pieceAt(x + 1, y) != me;
            const bool below = y + 1 < h && p.cut.pieceAt(x, y + 1) != me;
            if (!right && !below)
                continue;
            seam[size_t(y + 1) * (w + 1) + x + 1] = 1;
            if (right)
                seam[size_t(y) * (w + 1) + x + 1] = seam[size_t(y + 2 > h ? h : y + 2) * (w + 1) + x + 1] = 1;
            if (below)
                seam[size_t(y + 1) * (w + 1) + x] = seam[size_t(y + 1) * (w + 1) + (x + 2 > w ? w : x + 2)] = 1;
            // Where two pieces meet, the outline has ink at or beside the boundary.
            ++seams;
            int best = 0;
            for (int dy = -1; dy <= 2; ++dy)
                for (int dx = -1; dx <= 2; ++dx)
                    best = std::max(best, ink(std::clamp(p.offset.x() + x + dx, 0, kBoardWidth - 1),
                                              std::clamp(p.offset.y() + y + dy, 0, kBoardHeight - 1)));
            inked += best > 60;
        }
    EXPECT_EQ(seams > 0, p.layout.count > 1);
    EXPECT_EQ(inked, seams) << "boundary pixels without a line beside them";
    // Inside the picture, strong ink lies only near a boundary between pieces.
    for (int y = 2; y < h - 2; ++y)
        for (int x = 2; x < w - 2; ++x) {
            if (ink(p.offset.x() + x, p.offset.y() + y) < 100)
                continue;
            bool near = false;
            for (int dy = -2; dy <= 2 && !near; ++dy)
                for (int dx = -2; dx <= 2 && !near; ++dx)
                    near = seam[size_t(y + dy) * (w + 1) + x + dx] != 0 || seam[size_t(y + dy + 1) * (w + 1) + x + dx + 1] != 0;
            ASSERT_TRUE(near) << "a line at " << x << "," << y << " where no pieces meet";
        }
}

// A puzzle of every style made into a data folder passes the checker.
TEST_P(CutStyles, MadeFolderPassesTheChecker)
{
    const StyleCase& c = GetParam();
    ScriptedPlatform platform;
    const fs::path photo = platform.folder() / "foto.png";
    ASSERT_TRUE(detailedPhoto(c.photo).save(QString::fromStdString(photo.string())));
    const MadePuzzle made = makePuzzle({photo, "Prova", c.pieces, c.seed, platform.data(), "", 0, c.style});
    EXPECT_EQ(checkedWith(platform.data(), made), "");
}

INSTANTIATE_TEST_SUITE_P(Styles, CutStyles,
    ::testing::Values(
        StyleCase{"classico", {1280, 800}, 208, 6208},
        StyleCase{"classico", {600, 900}, 24, 5},
        StyleCase{"irregolare", {1280, 800}, 208, 6208},
        StyleCase{"irregolare", {1280, 800}, 96, 11},
        StyleCase{"irregolare", {1280, 720}, 2, 3},
        StyleCase{"irregolare", {600, 900}, 24, 5},
        StyleCase{"irregolare", {2400, 500}, 30, 8},
        StyleCase{"esagoni", {1280, 800}, 208, 6208},
        StyleCase{"esagoni", {1280, 800}, 96, 11},
        StyleCase{"esagoni", {1280, 720}, 3, 3},
        StyleCase{"esagoni", {600, 900}, 24, 5},
        StyleCase{"esagoni", {2400, 500}, 30, 8},
        // Portrait and narrow photos: small cells, where tabs and necks
        // are tightest.
        StyleCase{"classico", {800, 1280}, 208, 1},
        StyleCase{"classico", {600, 1400}, 208, 4, true},
        StyleCase{"irregolare", {800, 1280}, 208, 2},
        StyleCase{"irregolare", {600, 1400}, 208, 4, true},
        StyleCase{"esagoni", {900, 1200}, 180, 3},
        StyleCase{"esagoni", {800, 1280}, 208, 1, true},
        StyleCase{"esagoni", {2400, 500}, 208, 2, true},
        StyleCase{"dritto", {600, 1400}, 208, 4},
        StyleCase{"dritto", {1280, 800}, 208, 1},
        StyleCase{"dritto", {600, 900}, 24, 2},
        StyleCase{"dritto", {300, 200}, 1, 3}),
    caseName);

// What sets the styles apart, on the same photo and count: how many pieces an
// inner piece meets (six in a honeycomb, four on a grid), whether pieces are
// plain rectangles, and whether two pieces may share a shape.
struct ShapeCase {
    const char* style;
    int innerNeighbours;
    bool rectangles;       // every piece fills its bounding box
    bool ownShapes;        // no two pieces alike, none a rectangle
};

class StyleShapes : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(StyleShapes, NeighboursAndShapesOfTheStyle)
{
    const ShapeCase& c = GetParam();
    const Puzzle p = buildPuzzle({detailedPhoto({1280, 800}), findCutStyle(c.style), 96, 17, "Prova"});
    const Cut& cut = p.cut;
    const int w = cut.width(), h = cut.height();

    // Neighbours: pieces sharing at least three pixel sides (a touch at a
    // corner is not a meeting).
    std::vector<std::map<int, int>> shared(size_t(p.layout.count));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int me = cut.pieceAt(x, y);
            if (x + 1 < w && cut.pieceAt(x + 1, y) != me) {
                ++shared[size_t(me)][cut.pieceAt(x + 1, y)];
                ++shared[size_t(cut.pieceAt(x + 1, y))][me];
            }
            if (y + 1 < h && cut.pieceAt(x, y + 1) != me) {
                ++shared[size_t(me)][cut.pieceAt(x, y + 1)];
                ++shared[size_t(cut.pieceAt(x, y + 1))][me];
            }
        }
    int inner = 0;
    for (int i = 0; i < p.layout.count; ++i) {
        const QRect b = cut.bounds[size_t(i)];
        if (b.left() < 20 || b.top() < 20 || b.right() >= w - 20 || b.bottom() >= h - 20)
            continue;   // a piece near the picture's edge meets fewer
        ++inner;
        int neighbours = 0;
        for (const auto& [other, sides] : shared[size_t(i)])
            neighbours += sides >= 3;
        EXPECT_EQ(neighbours, c.innerNeighbours) << "piece " << i;
    }
    EXPECT_GT(inner, 10);

    std::set<std::vector<uint8_t>> shapes;
    for (int i = 0; i < p.layout.count; ++i) {
        const QRect b = cut.bounds[size_t(i)];
        std::vector<uint8_t> mask{uint8_t(b.width()), uint8_t(b.height())};
        int pixels = 0;
        for (int y = b.top(); y <= b.bottom(); ++y)
            for (int x = b.left(); x <= b.right(); ++x) {
                mask.push_back(cut.pieceAt(x, y) == i);
                pixels += mask.back();
            }
        const bool rectangle = pixels == b.width() * b.height();
        if (c.rectangles) {
            EXPECT_TRUE(rectangle) << "piece " << i;
        }
        if (c.ownShapes) {
            EXPECT_FALSE(rectangle) << "piece " << i;
            EXPECT_TRUE(shapes.insert(mask).second) << "piece " << i << " has the shape of an earlier one";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Styles, StyleShapes,
    ::testing::Values(ShapeCase{"classico", 4, false, false}, ShapeCase{"irregolare", 4, false, true},
                      ShapeCase{"esagoni", 6, false, false}, ShapeCase{"dritto", 4, true, false}),
    [](const auto& info) { return std::string(info.param.style); });

// The command and the dialog read the styles from the one list.
TEST(CutStyleList, KeysCaptionsAndCounts)
{
    std::vector<std::string> keys;
    for (const CutStyle* s : cutStyles()) {
        keys.emplace_back(s->key);
        EXPECT_EQ(findCutStyle(s->key), s);
        EXPECT_FALSE(s->caption.empty());
        EXPECT_GE(s->minPieces, 1);
        EXPECT_EQ(s->maxPieces, kSlotCount);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"classico", "irregolare", "esagoni", "dritto"}));
    EXPECT_EQ(&defaultCutStyle(), findCutStyle("classico"));
    EXPECT_EQ(findCutStyle("hexagonal"), nullptr);
}

// A request the style cannot make is refused in words, before any cut.
TEST(CutStyleList, ProblemWithNamesWhatIsWrong)
{
    const QImage photo = detailedPhoto({300, 200});
    const CutStyle* hex = findCutStyle("esagoni");
    EXPECT_EQ(problemWith({photo, hex, 24, 1, "Alveare"}), "");
    EXPECT_EQ(problemWith({photo, nullptr, 1, 1, "Uno"}), "");   // the default style: classico
    EXPECT_NE(problemWith({QImage(), hex, 24, 1, "Vuota"}).find("foto"), std::string::npos);
    EXPECT_NE(problemWith({photo, hex, 2, 1, "Due"}).find("Esagoni"), std::string::npos);
    EXPECT_NE(problemWith({photo, hex, 209, 1, "Troppi"}).find("pezzi"), std::string::npos);
    EXPECT_NE(problemWith({photo, hex, 24, 1, " "}).find("titolo"), std::string::npos);
    EXPECT_THROW(buildPuzzle({photo, hex, 2, 1, "Due"}), std::runtime_error);
    ScriptedPlatform platform;
    const fs::path file = platform.folder() / "foto.png";
    ASSERT_TRUE(photo.save(QString::fromStdString(file.string())));
    try {
        makePuzzle({file, "Prova", 24, 1, platform.data(), "", 0, "hexagonal"});
        ADD_FAILURE() << "an unknown cut was accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("esagoni"), std::string::npos) << e.what();
    }
}

// The dialog's way: build in memory, show the outlines, then write under the
// next free number; the same bytes as puzzle-maker writes.
TEST(CutStyleList, BuiltPuzzleWrittenUnderTheNextNumberMatchesTheCommand)
{
    ScriptedPlatform platform;
    const QImage photo = detailedPhoto({640, 400});
    const fs::path file = platform.folder() / "foto.png";
    ASSERT_TRUE(photo.save(QString::fromStdString(file.string())));
    const fs::path a = platform.data() / "a", b = platform.data() / "b";
    fs::create_directories(a);
    fs::create_directories(b);

    const Puzzle built = buildPuzzle({QImage(QString::fromStdString(file.string())), findCutStyle("irregolare"), 40, 9, "Dialogo"});
    EXPECT_EQ(built.outlines().size(), size_t(built.layout.count));
    const MadePuzzle viaDialog = writePuzzle(built, a, nextFreeNumber(a));
    const MadePuzzle viaCommand = makePuzzle({file, "Dialogo", 40, 9, b, "", 0, "irregolare"});
    EXPECT_EQ(viaDialog.number, 1);
    EXPECT_EQ(nextFreeNumber(a), 2);
    for (const std::string& name : {viaDialog.description, viaDialog.bundle, viaDialog.solution, "maschere/" + viaDialog.outline})
        EXPECT_EQ(readBytes(a / name), readBytes(b / name)) << name;
}
