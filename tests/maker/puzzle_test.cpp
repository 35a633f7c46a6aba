#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "fixtures.h"
#include "made_files.h"
#include "maker/maker.h"
#include "scripted_platform.h"

namespace fs = std::filesystem;

namespace {

fs::path photo(const char* name)
{
    return sourceFolder() / "assets" / "photos" / name;
}

// A photo of any shape, with detail in every part so that misplaced pixels
// show; optionally see-through in its left half.
QImage syntheticPhoto(int w, int h, bool seeThrough = false)
{
    QImage img(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgba((x * 7 + y) % 256, (y * 5) % 256, (x * y) % 256, seeThrough && x < w / 2 ? 0 : 255));
    return img;
}

// Every file under a folder with its bytes ("" for a folder).
std::map<std::string, std::string> folderContents(const fs::path& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        files[fs::relative(entry.path(), folder).string()] = entry.is_regular_file() ? readBytes(entry.path()) : "";
    return files;
}

fs::path savePhoto(const QImage& img, const fs::path& folder, const char* name)
{
    const fs::path path = folder / name;
    img.save(QString::fromStdString(path.string()), "PNG");
    return path;
}

}   // namespace

class PuzzleMaker : public ::testing::Test {
protected:
    ScriptedPlatform platform;   // a temporary folder, removed afterwards
    fs::path data() { return platform.data(); }
};

struct ReassemblyCase {
    const char* name;
    QSize synthetic;        // when not empty, a synthetic photo of this size
    const char* photoFile;  // else a project photo
    int pieces;
    int expectedPieces;
    bool seeThrough = false;
};

class Reassembly : public PuzzleMaker, public ::testing::WithParamInterface<ReassemblyCase> {};

// Decoding every piece and drawing it at its solution offset gives back the
// scaled photo: every pixel covered exactly once, nothing outside it, colours
// within the palette's error.
TEST_P(Reassembly, PiecesCoverThePhotoExactlyOnce)
{
    const ReassemblyCase& c = GetParam();
    QImage source = c.synthetic.isEmpty() ? readPhoto(photo(c.photoFile))
                                          : syntheticPhoto(c.synthetic.width(), c.synthetic.height(), c.seeThrough);
    const fs::path file = savePhoto(source, platform.folder(), "photo.png");
    MakeOptions options{file, "Prova", c.pieces, 42, data(), "", 0};
    const MadePuzzle made = makePuzzle(options);
    ASSERT_EQ(made.layout.count, c.expectedPieces);

    const MadeFiles f = readMade(data(), made);
    ASSERT_EQ(f.description.size(), size_t(3 + made.layout.count));
    const QImage preview = decodePicture(splitBundle(f)[0]);
    ASSERT_FALSE(preview.isNull());
    EXPECT_LE(preview.width(), kPreviewWidth);
    EXPECT_LE(preview.height(), kPreviewHeight);
    EXPECT_TRUE(preview.width() == kPreviewWidth || preview.height() == kPreviewHeight);

    const double error = reassemblyError(data(), made, source);
    EXPECT_GE(error, 0);
    EXPECT_LT(error, 30.0) << "mean colour error over three channels";
}

INSTANTIATE_TEST_SUITE_P(Photos, Reassembly,
    ::testing::Values(
        ReassemblyCase{"ladybird24", {}, "ladybird.jpg", 24, 24},
        ReassemblyCase{"eveningGlow208", {}, "evening-glow.jpg", 208, 208},
        ReassemblyCase{"portrait", {600, 900}, nullptr, 50, 50},
        ReassemblyCase{"panorama", {2400, 500}, nullptr, 30, 33},
        // Never enlarged: a small photo's pixels carry few pieces, whatever is asked.
        ReassemblyCase{"smallPhotoFewPieces", {60, 40}, nullptr, 150, 2},
        ReassemblyCase{"onePiece", {300, 200}, nullptr, 1, 1},
        ReassemblyCase{"twoPieces", {300, 200}, nullptr, 2, 2},
        ReassemblyCase{"seeThroughPhoto", {480, 300}, nullptr, 40, 40, true}),
    [](const auto& info) { return std::string(info.param.name); });

struct GridCase {
    int w, h, wanted, cols, rows;
};

class Grid : public ::testing::TestWithParam<GridCase> {};

TEST_P(Grid, ChoosesCloseToSquareCellsNearTheWantedCount)
{
    const GridCase& c = GetParam();
    const Layout g = findCutStyle("classico")->plan(QSize(c.w, c.h), c.wanted);
    // The classic cut's largest cell: a piece with tabs fits 80 x 80; a
    // puzzle of one piece, which has no tabs, may fill the slot.
    const double maxCell = c.cols * c.rows == 1 ? kMaxPieceSide : 52;
    EXPECT_EQ(g.cols, c.cols);
    EXPECT_EQ(g.rows, c.rows);
    EXPECT_EQ(g.count, c.cols * c.rows);
    EXPECT_LE(g.picture.width(), kBoardWidth);
    EXPECT_LE(g.picture.height(), kBoardHeight);
    EXPECT_LE(double(g.picture.width()) / g.cols, maxCell);
    EXPECT_LE(double(g.picture.height()) / g.rows, maxCell);
    // The picture keeps the photo's shape within a pixel.
    EXPECT_NEAR(double(g.picture.width()) / g.picture.height(), double(c.w) / c.h, 2.0 / g.picture.height());
}

INSTANTIATE_TEST_SUITE_P(Shapes, Grid,
    ::testing::Values(GridCase{1280, 800, 24, 6, 4}, GridCase{1280, 800, 70, 10, 7}, GridCase{1280, 800, 208, 16, 13},
                      GridCase{1280, 720, 208, 17, 12},   // 16 x 13 would give cells too far from square
                      GridCase{1280, 720, 96, 12, 8}, GridCase{800, 1280, 48, 6, 8}, GridCase{1280, 800, 1, 1, 1},
                      GridCase{1280, 800, 500, 16, 13},   // more than the slots: capped
                      GridCase{4000, 500, 10, 10, 1}, GridCase{2400, 500, 30, 11, 3}));

TEST_F(PuzzleMaker, SameSeedSameBytesOtherSeedOtherCut)
{
    const fs::path file = savePhoto(syntheticPhoto(500, 350), platform.folder(), "photo.png");
    const fs::path a = data() / "a", b = data() / "b", c = data() / "c";
    for (const fs::path& d : {a, b, c})
        fs::create_directories(d);
    makePuzzle({file, "Uguale", 40, 7, a, "", 0});
    makePuzzle({file, "Uguale", 40, 7, b, "", 0});
    makePuzzle({file, "Uguale", 40, 8, c, "", 0});
    for (const char* name : {"PICTURE_1.txt", "PICTURE_1.gif", "soluzione_001.txt", "maschere/maschera_1.gif"}) {
        EXPECT_EQ(readBytes(a / name), readBytes(b / name)) << name;
    }
    EXPECT_NE(readBytes(a / "PICTURE_1.gif"), readBytes(c / "PICTURE_1.gif"));
    EXPECT_NE(readBytes(a / "maschere/maschera_1.gif"), readBytes(c / "maschere/maschera_1.gif"));
}

TEST_F(PuzzleMaker, DescriptionFileIsWindows1252WithCrLf)
{
    const fs::path file = savePhoto(syntheticPhoto(400, 300), platform.folder(), "photo.png");
    const MadePuzzle made = makePuzzle({file, "Città d'è", 12, 1, data(), "", 0});
    const std::vector<std::string> lines = crlfLines(readBytes(data() / made.description));
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "012 Citt\xe0 d'\xe8");
    EXPECT_EQ(lines[1], "maschera_1.gif");
    EXPECT_EQ(lines.size(), 3u + 12u);
}

TEST_F(PuzzleMaker, OutlineIsWhiteWithBluePieceEdgesWherePiecesGo)
{
    const fs::path file = savePhoto(syntheticPhoto(400, 300), platform.folder(), "photo.png");
    const MadePuzzle made = makePuzzle({file, "Sagoma", 12, 3, data(), "", 0});
    const MadeFiles f = readMade(data(), made);
    ASSERT_EQ(f.outline.size(), QSize(kBoardWidth, kBoardHeight));
    const QSize size = made.layout.picture;
    const QPoint origin((kBoardWidth - size.width()) / 2, (kBoardHeight - size.height()) / 2);
    auto blue = [](QRgb p) { return qBlue(p) > qRed(p) + 60 && qBlue(p) > qGreen(p) + 40; };
    auto white = [](QRgb p) { return qRed(p) > 245 && qGreen(p) > 245 && qBlue(p) > 245; };
    // Outside the picture: white. The picture's frame: blue.
    EXPECT_TRUE(white(f.outline.pixel(2, 2)));
    EXPECT_TRUE(white(f.outline.pixel(origin.x() - 3, origin.y() + size.height() / 2)));
    EXPECT_TRUE(blue(f.outline.pixel(origin.x(), origin.y() + size.height() / 2)));
    EXPECT_TRUE(blue(f.outline.pixel(origin.x() + size.width() / 2, origin.y())));
    // Inside, each piece's top-left cell corner lies on a line, its centre not.
    const double cw = double(size.width()) / made.layout.cols, ch = double(size.height()) / made.layout.rows;
    for (int r = 0; r < made.layout.rows; ++r)
        for (int c = 0; c < made.layout.cols; ++c) {
            const int x = origin.x() + int(c * cw), y = origin.y() + int(r * ch);
            EXPECT_TRUE(blue(f.outline.pixel(x, y)) || blue(f.outline.pixel(x + 1, y + 1))) << c << "," << r;
            EXPECT_TRUE(white(f.outline.pixel(origin.x() + int((c + 0.5) * cw), origin.y() + int((r + 0.5) * ch))))
                << c << "," << r;
        }
}

TEST_F(PuzzleMaker, TakesTheNextFreeNumberAndOverwritesOnlyWhenAsked)
{
    const fs::path file = savePhoto(syntheticPhoto(300, 200), platform.folder(), "photo.png");
    std::ofstream(data() / "picture_2.TXT") << "001 altro\r\n";   // taken, whatever its case
    EXPECT_EQ(makePuzzle({file, "Uno", 4, 1, data(), "", 0}).number, 1);
    EXPECT_EQ(makePuzzle({file, "Tre", 4, 1, data(), "", 0}).number, 3);
    const std::string before = readBytes(data() / "picture_2.TXT");
    EXPECT_EQ(makePuzzle({file, "Quattro", 4, 1, data(), "", 0}).number, 4);
    EXPECT_EQ(readBytes(data() / "picture_2.TXT"), before);

    const MadePuzzle again = makePuzzle({file, "Di nuovo", 6, 1, data(), "mia.png", 1});
    EXPECT_EQ(again.number, 1);
    EXPECT_EQ(crlfLines(readBytes(data() / "PICTURE_1.txt"))[0], "006 Di nuovo");
    EXPECT_FALSE(QImage(QString::fromStdString((data() / "maschere" / "mia.png").string())).isNull());
}

// A failure on the way (here a folder standing where the description goes,
// which is written last) leaves nothing of the new puzzle and the rest of the
// data folder as it was.
TEST_F(PuzzleMaker, AWriteThatFailsHalfwayLeavesTheFolderAsItWas)
{
    const fs::path file = savePhoto(syntheticPhoto(300, 200), platform.folder(), "photo.png");
    EXPECT_EQ(makePuzzle({file, "Primo", 4, 1, data(), "", 0}).number, 1);
    fs::create_directories(data() / "PICTURE_2.txt");
    auto contents = [&] { return folderContents(data()); };
    const auto before = contents();
    try {
        makePuzzle({file, "Secondo", 6, 2, data(), "", 2});
        ADD_FAILURE() << "made over a folder";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("PICTURE_2.txt"), std::string::npos) << e.what();
    }
    EXPECT_EQ(contents(), before);
}

namespace {

// Sets or clears a file's immutable flag; false when this system will not.
bool setImmutable(const fs::path& file, bool on)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    int flags = 0;
    bool done = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    if (fd >= 0)
        ::close(fd);
    return done;
}

}   // namespace

// A failure while the files move into place, one after the other (here the
// earlier puzzle's description, moved last, cannot be replaced), puts back
// the files already moved: the earlier puzzle stays whole, never a mix.
TEST_F(PuzzleMaker, AFailureWhileTheFilesMoveInPutsTheEarlierPuzzleBack)
{
    const fs::path file = savePhoto(syntheticPhoto(300, 200), platform.folder(), "photo.png");
    EXPECT_EQ(makePuzzle({file, "Primo", 4, 1, data(), "", 1}).number, 1);
    const auto before = folderContents(data());
    if (!setImmutable(data() / "PICTURE_1.txt", true))
        GTEST_SKIP() << "no immutable files here: it needs root and a file system that keeps the flag";
    try {
        makePuzzle({file, "Secondo", 6, 2, data(), "", 1});
        ADD_FAILURE() << "replaced an immutable file";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("PICTURE_1.txt"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("permesso negato"), std::string::npos) << e.what();
    }
    ASSERT_TRUE(setImmutable(data() / "PICTURE_1.txt", false));
    EXPECT_EQ(folderContents(data()), before);
}

TEST_F(PuzzleMaker, RefusesWhatTheGameCouldNotUse)
{
    const fs::path file = savePhoto(syntheticPhoto(300, 200), platform.folder(), "photo.png");
    struct Bad {
        MakeOptions options;
        const char* why;
    };
    const std::vector<Bad> cases = {
        {{file, "Zero", 0, 1, data(), "", 0}, "pezzi"},
        {{file, "Troppi", 209, 1, data(), "", 0}, "pezzi"},
        {{file, "   ", 10, 1, data(), "", 0}, "titolo"},
        {{file, "\xe6\x97\xa5\xe6\x9c\xac", 10, 1, data(), "", 0}, "Windows-1252"},
        {{file, "a\nb", 10, 1, data(), "", 0}, "controllo"},
        {{file, "Sagoma", 10, 1, data(), "../fuori.gif", 0}, "sagoma"},
        {{file, "Sagoma", 10, 1, data(), "sagoma.tiff", 0}, "sagoma"},
        {{data() / "manca.jpg", "Foto", 10, 1, data(), "", 0}, "foto"},
        {{file, "Cartella", 10, 1, data() / "non-esiste", "", 0}, "cartella"},
    };
    for (const Bad& bad : cases) {
        try {
            makePuzzle(bad.options);
            ADD_FAILURE() << "accepted: " << bad.why;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(bad.why), std::string::npos) << e.what();
        }
    }
    // Nothing was written for any of them.
    for (const auto& entry : fs::recursive_directory_iterator(data()))
        EXPECT_FALSE(entry.is_regular_file()) << entry.path();
}

// A photo straight from a camera is larger than the image reader's default
// memory limit; it is read at a reduced size with its shape kept.
TEST_F(PuzzleMaker, ReadsPhotosLargerThanTheReaderLimit)
{
    QImage big(9000, 7000, QImage::Format_RGB32);
    big.fill(QColor(20, 120, 40));
    const fs::path file = platform.folder() / "camera.jpg";
    ASSERT_TRUE(big.save(QString::fromStdString(file.string()), "JPEG", 50));
    const QImage read = readPhoto(file);
    ASSERT_FALSE(read.isNull());
    EXPECT_GE(read.width(), kBoardWidth);
    EXPECT_NEAR(double(read.width()) / read.height(), 9000.0 / 7000.0, 0.01);
    EXPECT_EQ(makePuzzle({file, "Fotocamera", 30, 1, data(), "", 0}).number, 1);
}
