// The companions a puzzle is drawn from at up to 3x: what the maker writes,
// what the game reads back, and the pictures rendered from them.
#include <gtest/gtest.h>

#include <QImage>
#include <QCryptographicHash>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <sstream>
#include <thread>

#include "fixtures.h"
#include "game/game.h"
#include "handlers.h"
#include "maker/checker.h"
#include "maker/gif_writer.h"
#include "maker/maker.h"
#include "catalogue/sharp_scale.h"
#include "maker/sharp.h"
#include "scripted_platform.h"
#include "stripes.h"

namespace fs = std::filesystem;

namespace {

// Fine waves of light in every direction, on slow colours: what a JPEG keeps.
QImage wavyPhoto(QSize size)
{
    QImage img(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            const int light = int(60 * std::sin(x * 0.9) + 50 * std::sin(y * 0.7));
            img.setPixel(x, y, qRgb(std::clamp(120 + light + x / 10, 0, 255), std::clamp(120 + light, 0, 255),
                                    std::clamp(120 + light + y / 8, 0, 255)));
        }
    return img;
}

// A data folder the checker finds sound but for the puzzles in it.
void addSavedLayoutAndWaitingProgram(const fs::path& data, const MadePuzzle& made)
{
    char head[16];
    std::snprintf(head, sizeof head, "%03d NO\r\n", made.layout.count);
    std::string layout = made.description + "\r\n" + head;
    for (int i = 0; i < made.layout.count; ++i)
        layout += "0540 0960\r\n";
    writeBytes(data / "num_schema.txt", layout);
    writeBytes(data / "attesa", "#!/bin/sh\n");
    fs::permissions(data / "attesa", fs::perms::owner_all);
}

std::string problemsIn(const fs::path& data)
{
    std::string all;
    for (const Problem& p : checkDataFolder(data))
        all += p.describe() + "\n";
    return all;
}

const QRgb* line(const QImage& img, int y)
{
    return reinterpret_cast<const QRgb*>(img.constScanLine(y));
}

struct TilingCase {
    const char* style;
    QSize photo;
    int pieces;
    uint64_t seed;
};

}   // namespace

class SharpTiling : public ::testing::TestWithParam<TilingCase> {
protected:
    ScriptedPlatform platform;
};

// Every piece drawn at 1.5x, 2x and 3x, laid at its place, covers the
// picture's place on the board exactly once: the coverages add up to one
// wherever pieces meet (within the rounding of two smooth edges) and to
// nothing outside the picture. Inside its outline a piece shows the companion
// picture's own pixels at 3x. The puzzle passes the checker.
TEST_P(SharpTiling, PiecesAtTheirPlacesCoverThePictureExactlyOnceAtEveryScale)
{
    const TilingCase& c = GetParam();
    const fs::path data = platform.data();
    const fs::path photo = platform.folder() / "foto.png";
    ASSERT_TRUE(detailedPhoto(c.photo).save(QString::fromStdString(photo.string())));
    const MadePuzzle made = makePuzzle({photo, "Nitido", c.pieces, c.seed, data, "", 0, c.style});
    addSavedLayoutAndWaitingProgram(data, made);
    EXPECT_EQ(problemsIn(data), "");

    const SharpRead read = readSharpPuzzle(data, made.description);
    ASSERT_TRUE(read.puzzle) << read.file << ": " << read.problem;
    const SharpPuzzle& sharp = *read.puzzle;
    ASSERT_EQ(sharp.count(), made.layout.count);
    EXPECT_EQ(sharp.pictureSize(), made.layout.picture);
    const bool fullSize = sharp.sharpPicture().size() == sharp.pictureSize() * kSharpScale;

    for (const double scale : {1.5, 2.0, 3.0}) {
        SCOPED_TRACE("scale " + std::to_string(scale));
        const SharpScale pictures(read.puzzle, scale);
        // The board's device pixels; every piece drawn where the canvas
        // draws it when it lies on its place.
        const QRect board = pictures.outlineRect();
        EXPECT_EQ(pictures.outline().size(), board.size());
        const int w = board.width(), h = board.height();
        std::vector<int> cover(size_t(w) * h, 0), pieces(size_t(w) * h, 0);
        const QPointF picture = (QPointF(kBoardLeft, kBoardTop) + sharp.offset()) * scale;   // device, on the client
        int compared = 0;
        for (int i = 0; i < sharp.count(); ++i) {
            const QImage piece = pictures.piece(i);
            const QRect box = sharp.pieceBox(i);
            const QRectF place(QPointF(kBoardLeft, kBoardTop) + sharp.offset() + box.topLeft(), QSizeF(box.size()));
            const QRectF target = pictures.pieceTarget(i, place);
            ASSERT_EQ(target.size(), QSizeF(piece.size())) << "piece " << i;
            ASSERT_EQ(target.topLeft(), target.topLeft().toPoint()) << "piece " << i << " off the device pixels";
            const QPoint at = target.topLeft().toPoint() - board.topLeft();
            for (int y = 0; y < piece.height(); ++y)
                for (int x = 0; x < piece.width(); ++x) {
                    const QRgb p = line(piece, y)[x];
                    if (qAlpha(p) == 0)
                        continue;
                    const int bx = at.x() + x, by = at.y() + y;
                    ASSERT_TRUE(bx >= 0 && by >= 0 && bx < w && by < h) << "piece " << i << " off the board";
                    cover[size_t(by) * w + bx] += qAlpha(p);
                    ++pieces[size_t(by) * w + bx];
                    if (scale == kSharpScale && fullSize && qAlpha(p) == 255) {
                        const QPoint inPicture = QPoint(bx, by) + board.topLeft() - picture.toPoint();
                        const QRgb want = sharp.sharpPicture().pixel(inPicture);
                        ASSERT_EQ(p & 0xffffff, want & 0xffffff) << "piece " << i << " at " << x << "," << y;
                        ++compared;
                    }
                }
        }
        if (scale == kSharpScale && fullSize) {
            EXPECT_GT(compared, sharp.pictureSize().width() * sharp.pictureSize().height() * 8);
        }
        // The device pixels the picture covers wholly, and those it touches.
        const QRectF area(picture - QPointF(board.topLeft()), QSizeF(sharp.pictureSize()) * scale);
        const QRect whole(QPoint(int(std::ceil(area.left())), int(std::ceil(area.top()))),
                          QPoint(int(std::floor(area.right())) - 1, int(std::floor(area.bottom())) - 1));
        const QRect touched(QPoint(int(std::floor(area.left())), int(std::floor(area.top()))),
                            QPoint(int(std::ceil(area.right())) - 1, int(std::ceil(area.bottom())) - 1));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int sum = cover[size_t(y) * w + x];
                const int owners = pieces[size_t(y) * w + x];
                if (!touched.contains(x, y)) {
                    ASSERT_EQ(sum, 0) << "device pixel " << x << "," << y << " outside the picture";
                    continue;
                }
                ASSERT_GE(owners, 1) << "device pixel " << x << "," << y << " has no piece";
                // Where several smooth edges meet, each rounds its coverage
                // by at most one step; a pixel of one piece alone is opaque.
                // On the picture's rim a pixel is only partly the picture's.
                if (whole.contains(x, y))
                    ASSERT_LE(std::abs(sum - 255), owners == 1 ? 0 : owners) << "device pixel " << x << "," << y;
                else
                    ASSERT_LE(sum, 255 + owners) << "device pixel " << x << "," << y;
            }
    }
}

INSTANTIATE_TEST_SUITE_P(Styles, SharpTiling,
    ::testing::Values(TilingCase{"classico", {2016, 1260}, 208, 6208},
                      TilingCase{"irregolare", {2016, 1260}, 96, 7096},
                      TilingCase{"esagoni", {2016, 1260}, 70, 8070},
                      TilingCase{"dritto", {2016, 1260}, 24, 9024},
                      // Upright, and a photo with fewer pixels than 3x: the
                      // companion has what the photo allows.
                      TilingCase{"classico", {1000, 1600}, 96, 5},
                      TilingCase{"irregolare", {900, 560}, 48, 3}),
    [](const auto& info) {
        return std::string(info.param.style) + "_" + std::to_string(info.param.photo.width()) + "x" +
               std::to_string(info.param.photo.height());
    });

// A puzzle made with its companions, in a data folder the checker finds sound.
class SharpFiles : public ::testing::Test {
public:
    ScriptedPlatform platform;
    fs::path d;
    fs::path photo;
    MadePuzzle made;

    void SetUp() override
    {
        d = platform.data();
        photo = platform.folder() / "foto.png";
        ASSERT_TRUE(wavyPhoto({960, 600}).save(QString::fromStdString(photo.string())));
        made = makePuzzle({photo, "Primo", 12, 1, d, "", 0});
        addSavedLayoutAndWaitingProgram(d, made);
        ASSERT_EQ(made.sharpPicture, "PICTURE_1.hd.jpg");
        ASSERT_EQ(made.sharpCut, "PICTURE_1.hd.cut");
    }

    // The puzzle's cut companion made again by hand, changed by `change`.
    void rewriteCut(const std::function<void(Cut&, QSize& sharpSize, SharpTies&)>& change)
    {
        Puzzle puzzle = buildPuzzle({QImage(QString::fromStdString(photo.string())), nullptr, 12, 1, "Primo"});
        SharpTies ties{readBytes(d / made.bundle), made.outline, readBytes(d / "maschere" / made.outline),
                       readBytes(d / made.sharpPicture)};
        QSize sharpSize = puzzle.sharpSize;
        change(puzzle.cut, sharpSize, ties);
        writeBytes(d / made.sharpCut, encodeSharpCut(puzzle.cut, puzzle.offset, sharpSize, ties));
    }
};

TEST_F(SharpFiles, ReadBackAsMade)
{
    EXPECT_EQ(problemsIn(d), "");
    const SharpRead read = readSharpPuzzle(d, made.description);
    ASSERT_TRUE(read.puzzle) << read.problem;
    EXPECT_EQ(read.problem, "");
    const Puzzle puzzle = buildPuzzle({QImage(QString::fromStdString(photo.string())), nullptr, 12, 1, "Primo"});
    EXPECT_EQ(read.puzzle->offset(), puzzle.offset);
    EXPECT_EQ(read.puzzle->sharpPicture().size(), puzzle.layout.picture * kSharpScale);
    for (int i = 0; i < puzzle.layout.count; ++i) {
        EXPECT_EQ(read.puzzle->pieceBox(i), puzzle.cut.bounds[size_t(i)]);
        ASSERT_EQ(read.puzzle->outlines()[size_t(i)].size(), puzzle.outlines()[size_t(i)].size());
        for (size_t k = 0; k < puzzle.outlines()[size_t(i)].size(); ++k) {
            const QPointF a = read.puzzle->outlines()[size_t(i)][k], b = puzzle.outlines()[size_t(i)][k];
            ASSERT_NEAR(a.x(), b.x(), 1.0 / 128);
            ASSERT_NEAR(a.y(), b.y(), 1.0 / 128);
        }
    }
    // Found without regard to case, as the game finds every file.
    fs::rename(d / made.sharpPicture, d / "picture_1.HD.JPG");
    EXPECT_TRUE(readSharpPuzzle(d, "picture_1.TXT").puzzle);
}

// The companions are no puzzle of the game's list and change nothing of a
// load: the game lists, loads and shows the puzzle from its own files.
TEST_F(SharpFiles, TheGameListsAndLoadsThePuzzleAsBefore)
{
    for (const std::string& key : {std::string("PICTURE_1.txt"), std::string("picture_7.TXT")}) {
        EXPECT_EQ(sharpPictureFileName(key), key.substr(0, key.size() - 4) + ".hd.jpg");
        EXPECT_EQ(sharpCutFileName(key), key.substr(0, key.size() - 4) + ".hd.cut");
    }
    Game g(platform);
    Form_Activate(g);
    EXPECT_EQ(g.state.puzzleFileCount, 1);
    EXPECT_EQ(g.state.puzzleFiles[1], "PICTURE_1.txt");
    EXPECT_EQ(g.state.pieceCount, made.layout.count);
    const auto puzzle = readSharpPuzzle(d, g.state.currentPuzzle).puzzle;
    ASSERT_TRUE(puzzle);
    for (int i = 0; i < made.layout.count; ++i)
        EXPECT_EQ(g.form.Image1[size_t(i)].picture.size(), puzzle->pieceBox(i).size()) << "piece " << i;
}

// An older or hand-made puzzle has no companions: it reads as none, and is sound.
TEST_F(SharpFiles, WithoutCompanionsThereIsNothingToReadAndNoProblem)
{
    fs::remove(d / made.sharpPicture);
    fs::remove(d / made.sharpCut);
    const SharpRead read = readSharpPuzzle(d, made.description);
    EXPECT_FALSE(read.puzzle);
    EXPECT_EQ(read.problem, "");
    EXPECT_EQ(problemsIn(d), "");
}

struct SharpFault {
    const char* name;
    std::function<void(SharpFiles&)> breakIt;
    const char* expected;   // the checker's report: the file and the start of the problem
};

class SharpFaults : public SharpFiles, public ::testing::WithParamInterface<SharpFault> {};

// Companions that are broken or belong to other files are refused by the
// reader (the game keeps its 1x pictures) and named by the checker.
TEST_P(SharpFaults, RefusedByTheReaderAndNamedByTheChecker)
{
    GetParam().breakIt(*this);
    const SharpRead read = readSharpPuzzle(d, made.description);
    EXPECT_FALSE(read.puzzle);
    EXPECT_NE(read.problem, "");
    const std::string report = problemsIn(d);
    EXPECT_NE(report.find(GetParam().expected), std::string::npos) << "report:\n" << report;
    EXPECT_EQ(report, read.file + ": " + read.problem + "\n") << "one problem, the reader's";
}

INSTANTIATE_TEST_SUITE_P(Table, SharpFaults, ::testing::Values(
    SharpFault{"cutMissing", [](SharpFiles& f) { fs::remove(f.d / f.made.sharpCut); },
               "PICTURE_1.hd.cut: il file manca, ma c'è PICTURE_1.hd.jpg"},
    SharpFault{"pictureMissing", [](SharpFiles& f) { fs::remove(f.d / f.made.sharpPicture); },
               "PICTURE_1.hd.jpg: il file manca, ma c'è PICTURE_1.hd.cut"},
    SharpFault{"cutCutShort", [](SharpFiles& f) {
                   const std::string b = readBytes(f.d / f.made.sharpCut);
                   writeBytes(f.d / f.made.sharpCut, b.substr(0, b.size() / 2));
               },
               "PICTURE_1.hd.cut: il file è rovinato o incompleto"},
    SharpFault{"cutOneByteChanged", [](SharpFiles& f) {
                   std::string b = readBytes(f.d / f.made.sharpCut);
                   b[b.size() / 2] ^= 0x10;
                   writeBytes(f.d / f.made.sharpCut, b);
               },
               "PICTURE_1.hd.cut: il file è rovinato o incompleto"},
    SharpFault{"cutNotACut", [](SharpFiles& f) { writeBytes(f.d / f.made.sharpCut, "001 Primo\r\n"); },
               "PICTURE_1.hd.cut: non è un file di contorni"},
    SharpFault{"pictureOfAnotherPuzzle", [](SharpFiles& f) {
                   // A picture of the same size and another photo.
                   const QImage other = QImage(QString::fromStdString((f.d / f.made.sharpPicture).string())).mirrored();
                   writeBytes(f.d / f.made.sharpPicture, encodeSharpPicture(other));
               },
               "PICTURE_1.hd.jpg: l'immagine non è quella del file PICTURE_1.hd.cut"},
    SharpFault{"pictureDoesNotDecode", [](SharpFiles& f) {
                   writeBytes(f.d / f.made.sharpPicture, std::string(4000, 'x'));
                   f.rewriteCut([&](Cut&, QSize&, SharpTies& ties) { ties.picture = std::string(4000, 'x'); });
               },
               "PICTURE_1.hd.jpg: l'immagine non si decodifica"},
    SharpFault{"pictureOfOtherSize", [](SharpFiles& f) {
                   f.rewriteCut([](Cut&, QSize& sharpSize, SharpTies&) { sharpSize -= QSize(3, 2); });
               },
               "PICTURE_1.hd.jpg: l'immagine non ha la misura scritta"},
    SharpFault{"bundleMadeAgain", [](SharpFiles& f) {
                   // The same puzzle made again with another seed, its old companions kept.
                   const std::string jpg = readBytes(f.d / f.made.sharpPicture), cut = readBytes(f.d / f.made.sharpCut);
                   makePuzzle({f.photo, "Primo", 12, 2, f.d, "", 1});
                   writeBytes(f.d / f.made.sharpPicture, jpg);
                   writeBytes(f.d / f.made.sharpCut, cut);
               },
               "PICTURE_1.hd.cut: il file è fatto per un altro PICTURE_1.gif"},
    SharpFault{"countDiffers", [](SharpFiles& f) {
                   f.rewriteCut([](Cut& cut, QSize&, SharpTies&) {
                       cut.outlines.pop_back();
                       cut.bounds.pop_back();
                   });
               },
               "PICTURE_1.hd.cut: il file è fatto per 11 pezzi, ma PICTURE_1.txt ne dichiara 12"},
    SharpFault{"pieceOfOtherSize", [](SharpFiles& f) {
                   f.rewriteCut([](Cut& cut, QSize&, SharpTies&) { cut.bounds[4].adjust(0, 0, 1, 0); });
               },
               "PICTURE_1.hd.cut: il pezzo 5 non ha la misura della sua immagine in PICTURE_1.gif"},
    SharpFault{"outlineLeavesThePicture", [](SharpFiles& f) {
                   f.rewriteCut([](Cut& cut, QSize&, SharpTies&) { cut.outlines[2][1] = QPointF(-3, 7); });
               },
               "PICTURE_1.hd.cut: il contorno del pezzo 3 esce dall'immagine"},
    SharpFault{"outlineFileChanged", [](SharpFiles& f) {
                   const QImage outline(QString::fromStdString((f.d / "maschere" / f.made.outline).string()));
                   writeBytes(f.d / "maschere" / f.made.outline, encodeGif(outline.mirrored()));
               },
               "PICTURE_1.hd.cut: il file è fatto per un'altra sagoma maschere/maschera_1.gif"},
    SharpFault{"descriptionNamesAnotherOutline", [](SharpFiles& f) {
                   std::string text = readBytes(f.d / f.made.description);
                   text.replace(text.find("maschera_1.gif"), 14, "altra.gif");
                   writeBytes(f.d / f.made.description, text);
                   fs::copy_file(f.d / "maschere" / f.made.outline, f.d / "maschere" / "altra.gif");
               },
               "PICTURE_1.hd.cut: il file è fatto per la sagoma maschere/maschera_1.gif, ma PICTURE_1.txt nomina "
               "maschere/altra.gif"}),
    [](const auto& info) { return std::string(info.param.name); });

namespace {

// How blue a pixel of an outline picture is: white 0, the line about 160.
int ink(QRgb c)
{
    return std::max(0, qBlue(c) - (qRed(c) + qGreen(c)) / 2);
}

double meanError(const QImage& a, const QImage& b)
{
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    return sum / (3.0 * a.width() * a.height());
}

}   // namespace

// The board outline at 2x and 3x lies where the 1x outline does, drawn with
// a pen as much thicker as the scale.
TEST_F(SharpFiles, OutlineAtScaleFollowsTheOneTimesOutline)
{
    const QImage one(QString::fromStdString((d / "maschere" / made.outline).string()));
    ASSERT_EQ(one.size(), QSize(kBoardWidth, kBoardHeight));
    const auto puzzle = readSharpPuzzle(d, made.description).puzzle;
    ASSERT_TRUE(puzzle);
    long oneInk = 0;
    for (int y = 0; y < one.height(); ++y)
        for (int x = 0; x < one.width(); ++x)
            oneInk += ink(one.pixel(x, y));
    for (const int scale : {2, 3}) {
        SCOPED_TRACE("scale " + std::to_string(scale));
        const QImage sharp = SharpScale(puzzle, scale).outline();
        ASSERT_EQ(sharp.size(), QSize(kBoardWidth, kBoardHeight) * scale);
        // The strongest ink of the design pixels around (x, y), at either scale.
        auto near1 = [&](int x, int y) {
            int most = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    most = std::max(most, ink(one.pixel(std::clamp(x + dx, 0, one.width() - 1),
                                                        std::clamp(y + dy, 0, one.height() - 1))));
            return most;
        };
        auto nearS = [&](int x, int y) {
            int most = 0;
            for (int sy = (y - 1) * scale; sy < (y + 2) * scale; ++sy)
                for (int sx = (x - 1) * scale; sx < (x + 2) * scale; ++sx)
                    most = std::max(most, ink(sharp.pixel(std::clamp(sx, 0, sharp.width() - 1),
                                                          std::clamp(sy, 0, sharp.height() - 1))));
            return most;
        };
        long sharpInk = 0;
        for (int y = 0; y < sharp.height(); ++y)
            for (int x = 0; x < sharp.width(); ++x)
                sharpInk += ink(sharp.pixel(x, y));
        for (int y = 0; y < one.height(); ++y)
            for (int x = 0; x < one.width(); ++x) {
                if (ink(one.pixel(x, y)) > 100) {
                    ASSERT_GT(nearS(x, y), 60) << "the 1x line at " << x << "," << y << " is missing";
                }
                if (ink(sharp.pixel(x * scale + scale / 2, y * scale + scale / 2)) > 100) {
                    ASSERT_GT(near1(x, y), 60) << "a line at " << x << "," << y << " that the 1x outline lacks";
                }
            }
        // The same ink per design pixel: the pen grew with the scale.
        EXPECT_NEAR(double(sharpInk) / (scale * scale), double(oneInk), oneInk * 0.2);
    }
}

// The preview at 3x has the photo's detail: much closer to the photo at that
// size than the 1x preview enlarged.
TEST_F(SharpFiles, PreviewAtThreeTimesHasThePhotosDetail)
{
    const auto puzzle = readSharpPuzzle(d, made.description).puzzle;
    ASSERT_TRUE(puzzle);
    const std::string bundle = readBytes(d / made.bundle);
    const std::string description = readBytes(d / made.description);
    const size_t previewBytes = std::stoul(description.substr(description.find("\r\n", description.find("\r\n") + 2) + 2));
    const QImage onePreview = QImage::fromData(QByteArray(bundle.data(), qsizetype(previewBytes)));
    ASSERT_FALSE(onePreview.isNull());
    const QSize size = onePreview.size() * 3;
    const QImage sharp = puzzle->preview(size);
    ASSERT_EQ(sharp.size(), size);
    const QImage photoThere = QImage(QString::fromStdString(photo.string())).scaled(size, Qt::IgnoreAspectRatio,
                                                                                    Qt::SmoothTransformation);
    const QImage enlarged = onePreview.convertToFormat(QImage::Format_RGB32)
                                .scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const double sharpError = meanError(sharp, photoThere), enlargedError = meanError(enlarged, photoThere);
    EXPECT_LT(sharpError, enlargedError / 2) << sharpError << " against " << enlargedError;
}

// The canvas may render on worker threads: the same pieces and outline, to
// the pixel, whichever thread draws them and however many at once.
TEST_F(SharpFiles, RenderingIsTheSameOnEveryThread)
{
    const auto puzzle = readSharpPuzzle(d, made.description).puzzle;
    ASSERT_TRUE(puzzle);
    auto renderAll = [&](double scale) {
        const SharpScale pictures(puzzle, scale);
        std::vector<QImage> all{pictures.outline()};
        for (int i = 0; i < puzzle->count(); ++i)
            all.push_back(pictures.piece(i));
        return all;
    };
    const std::vector<QImage> expected = renderAll(2);
    std::vector<std::vector<QImage>> results(4);
    std::vector<std::thread> threads;
    for (auto& result : results)
        threads.emplace_back([&] { result = renderAll(2); });
    for (std::thread& t : threads)
        t.join();
    for (const auto& result : results) {
        ASSERT_EQ(result.size(), expected.size());
        for (size_t k = 0; k < result.size(); ++k)
            EXPECT_EQ(result[k], expected[k]) << "picture " << k;
    }
}

// What the canvas keeps once a scale's pieces are drawn: the scale without
// the picture (and then without the outlines) places every piece and draws
// the outline as the whole one does, and the outline is plain white outside
// its ink, so only that part is kept.
TEST_F(SharpFiles, WithoutThePictureAScalePlacesAndOutlinesAlike)
{
    const auto puzzle = readSharpPuzzle(d, made.description).puzzle;
    ASSERT_TRUE(puzzle);
    EXPECT_TRUE(puzzle->withoutPicture()->sharpPicture().isNull());
    EXPECT_FALSE(puzzle->sharpPicture().isNull()) << "the puzzle itself keeps its picture";
    for (const double scale : {1.5, 2.0, 3.0}) {
        SCOPED_TRACE("scale " + std::to_string(scale));
        const SharpScale whole(puzzle, scale);
        const SharpScale light = whole.withoutPicture();
        EXPECT_THROW(light.piece(0), std::logic_error);
        for (int i = 0; i < puzzle->count(); ++i) {
            const QRect box = puzzle->pieceBox(i);
            const QRectF place(QPointF(kBoardLeft, kBoardTop) + puzzle->offset() + box.topLeft(), QSizeF(box.size()));
            for (const QRectF& shown : {place, place.translated(-301, 17), place.adjusted(-3, -2, 3, 2)})
                ASSERT_EQ(light.pieceTarget(i, shown), whole.pieceTarget(i, shown)) << "piece " << i;
        }
        const QImage outline = whole.outline();
        EXPECT_EQ(light.outline(), outline);
        const SharpScale places = light.withoutPicture(false);
        EXPECT_THROW(places.outline(), std::logic_error);
        for (int i = 0; i < puzzle->count(); ++i) {
            const QRectF shown(QPointF(12, 345) + QPointF(puzzle->pieceBox(i).topLeft()), QSizeF(puzzle->pieceBox(i).size()));
            ASSERT_EQ(places.pieceTarget(i, shown), whole.pieceTarget(i, shown)) << "piece " << i;
        }
        EXPECT_EQ(places.inkRect(), whole.inkRect());

        const QRect board = whole.outlineRect(), ink = whole.inkRect();
        ASSERT_TRUE(board.contains(ink));
        EXPECT_LT(ink.height(), board.height()) << "the picture is lower than the board: white above and below";
        int inkOutside = 0, inkInside = 0;
        for (int y = 0; y < outline.height(); ++y)
            for (int x = 0; x < outline.width(); ++x) {
                const bool white = (outline.pixel(x, y) & 0xffffff) == 0xffffff;
                (ink.contains(QPoint(x, y) + board.topLeft()) ? inkInside : inkOutside) += !white;
            }
        EXPECT_EQ(inkOutside, 0);
        EXPECT_GT(inkInside, 0);
        const QImage part = whole.outline(ink);
        ASSERT_EQ(part.size(), ink.size());
        const QImage same = outline.copy(ink.translated(-board.topLeft()));
        int differ = 0;
        for (int y = 0; y < part.height(); ++y)
            for (int x = 0; x < part.width(); ++x)
                differ += part.pixel(x, y) != same.pixel(x, y);
        EXPECT_EQ(differ, 0) << "of " << part.width() * part.height() << " pixels";
    }
}

namespace {

// The lines of a data file, without their CR LF.
std::vector<std::string> linesOfFile(const fs::path& path)
{
    std::vector<std::string> lines;
    std::istringstream in(readBytes(path));
    for (std::string l; std::getline(in, l);)
        lines.push_back(l.substr(0, l.find('\r')));
    return lines;
}

}   // namespace

// The issue players see: a photo of fine stripes, made into a puzzle and
// solved on a screen of scale 2. Drawn from the companion, the solved board
// keeps at least 80 % of the stripes' contrast of the photo itself at that
// size; the 1x pieces enlarged smoothly keep much less (about half).
TEST(SharpStripes, SolvedBoardAtTwiceKeepsThePhotosFineDetail)
{
    ScriptedPlatform platform;
    const QSize photoSize(2 * kBoardWidth, 2 * 420);   // twice the board's resolution
    const QImage photo = stripes(photoSize, 2);
    const fs::path file = platform.folder() / "strisce.png";
    ASSERT_TRUE(photo.save(QString::fromStdString(file.string())));
    const MadePuzzle made = makePuzzle({file, "Strisce", 208, 1, platform.data(), "", 0});
    const auto puzzle = readSharpPuzzle(platform.data(), made.description).puzzle;
    ASSERT_TRUE(puzzle);
    ASSERT_EQ(puzzle->pictureSize(), QSize(kBoardWidth, 420));

    const int scale = 2;
    const SharpScale pictures(puzzle, scale);
    const QRect board = pictures.outlineRect();
    QImage solved(board.size(), QImage::Format_RGB32);
    solved.fill(Qt::white);
    QImage enlarged = solved;
    {
        QPainter sharp(&solved), blown(&enlarged);
        blown.setRenderHint(QPainter::SmoothPixmapTransform, true);
        const std::string bundle = readBytes(platform.data() / made.bundle);
        const auto lines = linesOfFile(platform.data() / made.description);
        size_t at = std::stoul(lines[2]);
        for (int i = 0; i < puzzle->count(); ++i) {
            const QRect box = puzzle->pieceBox(i);
            const QRectF place(QPointF(kBoardLeft, kBoardTop) + puzzle->offset() + box.topLeft(), QSizeF(box.size()));
            sharp.drawImage(pictures.pieceTarget(i, place).translated(-board.topLeft()), pictures.piece(i));
            const size_t length = std::stoul(lines[size_t(3 + i)]);
            const QImage one = QImage::fromData(QByteArray(bundle.data() + at, qsizetype(length)));
            at += length;
            blown.drawImage(QRectF(place.topLeft() * scale - QPointF(board.topLeft()), place.size() * scale), one);
        }
    }
    const QRect area(QPoint(puzzle->offset().x() * scale + 8, puzzle->offset().y() * scale + 8),
                     QSize(puzzle->pictureSize() * scale) - QSize(16, 16));
    const QImage reference = photo.scaled(puzzle->pictureSize() * scale, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const double photoContrast = stripeContrast(reference, area.translated(-puzzle->offset() * scale), 2);
    const double sharpContrast = stripeContrast(solved, area, 2);
    const double enlargedContrast = stripeContrast(enlarged, area, 2);
    ASSERT_GT(photoContrast, 0.5);
    EXPECT_GE(sharpContrast, 0.8 * photoContrast) << sharpContrast << " of " << photoContrast;
    EXPECT_LT(enlargedContrast, 0.7 * photoContrast) << enlargedContrast << " of " << photoContrast;
}

namespace {

// The cut companion's bytes with the 32-bit field at `at` set to `value`,
// sealed again with the file's hash: a crafted file, whole as far as its
// hash tells.
std::string withField(std::string bytes, size_t at, int64_t value)
{
    for (int k = 0; k < 4; ++k)
        bytes[at + size_t(k)] = char((uint64_t(value) >> (8 * k)) & 0xff);
    const std::string body = bytes.substr(0, bytes.size() - 32);
    const QByteArray hash = QCryptographicHash::hash(QByteArrayView(body.data(), qsizetype(body.size())),
                                                     QCryptographicHash::Blake2b_256);
    return body + std::string(hash.constData(), size_t(hash.size()));
}

struct CraftedNumber {
    const char* what;
    int field;        // 0-6: the header's seven numbers; 10-13: the first piece's left, top, width, height
    int64_t value;
    const char* problem;   // the start of the reader's words
};

}   // namespace

// Every number of the cut companion is checked against the sizes the puzzle
// has before it places anything: a crafted or damaged file is refused with
// words, whatever sum of its numbers would overflow.
TEST_F(SharpFiles, CraftedNumbersInTheCutAreRefusedBeforeAnyPlacement)
{
    const std::string cut = readBytes(d / made.sharpCut);
    const SharpRead sound = decodeSharpCut(cut);
    ASSERT_TRUE(sound.puzzle) << sound.problem;
    const QSize picture = sound.puzzle->pictureSize();
    // The first piece's box: after the magic, seven numbers, the bundle's
    // fingerprint, the outline's name and two fingerprints.
    const size_t pieces = 8 + 7 * 4 + 40 + 2 + made.outline.size() + 2 * 40;
    auto field = [&](size_t at) {
        uint32_t v = 0;
        for (int k = 0; k < 4; ++k)
            v |= uint32_t(uint8_t(cut[at + size_t(k)])) << (8 * k);
        return int32_t(v);
    };
    ASSERT_EQ(field(pieces), sound.puzzle->pieceBox(0).left());
    ASSERT_EQ(field(pieces + 8), sound.puzzle->pieceBox(0).width());
    const int32_t big = INT32_MAX - 2;
    const CraftedNumber cases[] = {
        {"picture wider than the board", 0, kBoardWidth + 1, "il file non descrive"},
        {"picture of no width", 0, 0, "il file non descrive"},
        {"picture of a huge height", 1, 0xffffffff, "il file non descrive"},
        {"offset near the largest number", 2, big, "il file mette l'immagine fuori dal tabellone"},
        {"offset negative", 3, -1, "il file mette l'immagine fuori dal tabellone"},
        {"offset past the board's edge", 2, kBoardWidth - picture.width() + 1,
         "il file mette l'immagine fuori dal tabellone"},
        {"offset the most negative", 3, INT32_MIN, "il file mette l'immagine fuori dal tabellone"},
        {"companion picture huge", 4, 0xffffffff, "il file non descrive"},
        {"count huge", 6, 0xffffffff, "il file non descrive"},
        {"box left near the largest number", 10, big, "il file è rovinato al pezzo 1"},
        {"box top the most negative", 11, INT32_MIN, "il file è rovinato al pezzo 1"},
        {"box width past the picture", 12, big, "il file è rovinato al pezzo 1"},
        {"box width negative", 12, -5, "il file è rovinato al pezzo 1"},
        {"box height of nothing", 13, 0, "il file è rovinato al pezzo 1"},
        {"box height past the picture", 13, picture.height() + 1, "il file è rovinato al pezzo 1"},
    };
    for (const CraftedNumber& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t at = c.field < 10 ? 8 + 4 * size_t(c.field) : pieces + 4 * size_t(c.field - 10);
        const std::string crafted = withField(cut, at, c.value);
        const SharpRead read = decodeSharpCut(crafted);
        EXPECT_FALSE(read.puzzle);
        EXPECT_EQ(read.problem.rfind(c.problem, 0), 0u) << read.problem;
        // The game's reader says the same, and the game keeps its 1x pictures.
        writeBytes(d / made.sharpCut, crafted);
        const SharpRead fromDisk = readSharpPuzzle(d, made.description);
        EXPECT_FALSE(fromDisk.puzzle);
        EXPECT_EQ(fromDisk.problem, read.problem);
        EXPECT_EQ(fromDisk.file, made.sharpCut);
    }
    writeBytes(d / made.sharpCut, cut);
    EXPECT_TRUE(readSharpPuzzle(d, made.description).puzzle);
}
