/*
 * Tests preparePiecePictures, which reads the current puzzle's description and cuts the matching
 * .gif bundle into a preview picture and one picture per piece. The description holds a title
 * line, an outline name, the preview length and one length per piece. Each test first calls
 * puzzle() to write both files into the scripted data folder and rebuild the catalogue, then
 * loads. A load is checked through the form's image controls, the title, mask name and shuffle
 * list in the game state, and the bytes left in FileTemp.gif. Broken inputs must raise a GameError
 * whose file names the description or the bundle.
 */
#include <gtest/gtest.h>

#include "common/errors.h"
#include "fixtures.h"
#include "handlers.h"
#include "maker/gif_writer.h"
#include "scripted_platform.h"

namespace fs = std::filesystem;

namespace {

// Game g is built from p, so p must be declared first: members are constructed in declaration
// order.
struct Pictures : ::testing::Test {
    ScriptedPlatform p;
    Game g{p};
    // appDir is set before any test calls a handler, and every handler then works on this
    // platform's program folder.
    Pictures() { g.state.appDir = p.programFolder(); }

    // The scratch file that every picture is written through on its way to the decoder; tests read
    // it back to see what the load left in it.
    fs::path temp() const { return p.data() / "FileTemp.gif"; }

    // Puzzle 5 with the given description and bundle, current and catalogued.
    void puzzle(const std::string& desc, const std::string& bundle, int pieces)
    {
        writeBytes(p.data() / "PICTURE_5.txt", desc);
        writeBytes(p.data() / "PICTURE_5.gif", bundle);
        g.state.currentPuzzle = "PICTURE_5.txt";
        // The narrowing cast matches pieceCount's type; the tests only pass counts from 0 to 2.
        g.state.pieceCount = int16_t(pieces);
        // The catalogue is rebuilt only after both files and currentPuzzle are set. Calling
        // puzzle() again rewrites everything, so one test can try several broken files in turn.
        buildCatalogue(g);
    }

    // Passes only when the load throws a GameError whose file() contains name and whose problem()
    // is not empty. A normal return reaches FAIL(), and an exception of any other type is not
    // caught, so it fails the test as well.
    void expectFailureNaming(const std::string& name)
    {
        try {
            preparePiecePictures(g);
            FAIL() << "no error";
        } catch (const GameError& e) {
            EXPECT_NE(e.file().find(name), std::string::npos) << e.message();
            EXPECT_FALSE(e.problem().empty());
        }
    }
};

// Keeps only the low 24 bits, the RGB of pixel (0, 0), so the alpha byte plays no part when a
// decoded pixel is compared with a QColor value masked the same way.
QRgb topLeft(const ImageControl& c) { return c.picture.pixel(0, 0) & 0xFFFFFF; }

} // namespace

TEST_F(Pictures, CutsTheBundleByTheListedLengths)
{
    const std::string preview = gifBytes(50, 40, Qt::red, 3000);
    const std::string piece0 = gifBytes(21, 22, Qt::green, 900);
    const std::string piece1 = gifBytes(23, 24, Qt::blue, 1100);
    // The bundle is 3000 + 900 + 1100 bytes of pictures followed by 500 'z' bytes that no listed
    // length reaches. The spaces around the outline name and the first length must be trimmed
    // away, since maskName comes back as "mask.png".
    puzzle("002 Castello\r\n mask.png \r\n 3000 \r\n900\r\n1100\r\n", preview + piece0 + piece1 + std::string(500, 'z'),
           2);
    // Slot positions set before the load are copied into shuffleList. The second move() argument
    // goes into the first half (6, 8) and the first argument into the half starting at kTableSize
    // (5, 7).
    g.form.Image1[0].move(5, 6);
    g.form.Image1[1].move(7, 8);

    preparePiecePictures(g);

    // The preview ends up in Image2[1], and the pieces go into Image1 in the order their lengths
    // are listed.
    EXPECT_EQ(g.form.Image2[1].width, 50);
    EXPECT_EQ(g.form.Image2[1].height, 40);
    EXPECT_EQ(topLeft(g.form.Image2[1]), QColor(Qt::red).rgb() & 0xFFFFFF);
    EXPECT_EQ(g.form.Image1[0].width, 21);
    EXPECT_EQ(g.form.Image1[0].height, 22);
    EXPECT_EQ(topLeft(g.form.Image1[0]), QColor(Qt::green).rgb() & 0xFFFFFF);
    EXPECT_EQ(g.form.Image1[1].width, 23);
    EXPECT_EQ(g.form.Image1[1].height, 24);
    EXPECT_EQ(topLeft(g.form.Image1[1]), QColor(Qt::blue).rgb() & 0xFFFFFF);
    // The title is the first line without its first four characters: "002 Castello" gives
    // "Castello", and the caption prefixes it with "Puzzle: ".
    EXPECT_EQ(g.form.caption, "Puzzle: Castello");
    EXPECT_EQ(g.state.puzzleTitle, "Castello");
    EXPECT_EQ(g.state.maskName, "mask.png");
    EXPECT_EQ(g.state.shuffleList[0], 6);
    EXPECT_EQ(g.state.shuffleList[kTableSize + 0], 5);
    EXPECT_EQ(g.state.shuffleList[1], 8);
    EXPECT_EQ(g.state.shuffleList[kTableSize + 1], 7);

    // The temporary file was never shortened: the last piece's 1100 bytes at
    // its start, then the rest of the 3000-byte preview.
    const std::string t = readBytes(temp());
    // Traced: the preview writes bytes 0–2999, piece0 then overwrites 0–899, and piece1 overwrites
    // 0–1099, which covers piece0 completely.
    ASSERT_EQ(t.size(), 3000u);
    EXPECT_EQ(t.substr(0, 1100), piece1);
    EXPECT_EQ(t.substr(1100), preview.substr(1100));
}

// A 10000-byte file of 'q' already sits where the scratch file goes. The load overwrites only its
// start and never truncates it.
TEST_F(Pictures, AnOlderLongerTemporaryFileKeepsItsTail)
{
    writeBytes(temp(), std::string(10000, 'q'));
    const std::string preview = gifBytes(10, 10, Qt::red);
    const std::string piece0 = gifBytes(12, 12, Qt::green);
    puzzle("001 A\r\nm.png\r\n" + std::to_string(preview.size()) + "\r\n" + std::to_string(piece0.size()) + "\r\n",
           preview + piece0, 1);
    preparePiecePictures(g);
    const std::string t = readBytes(temp());
    ASSERT_EQ(t.size(), 10000u);
    EXPECT_EQ(t.substr(0, piece0.size()), piece0);
    // The bytes between piece0's end and the preview's end still hold the preview and are not
    // checked; only the bytes past the longer of the two must still be 'q'.
    EXPECT_EQ(t.substr(std::max(preview.size(), piece0.size())),
              std::string(10000 - std::max(preview.size(), piece0.size()), 'q'));
    EXPECT_EQ(g.form.Image1[0].width, 12);
}

// Piece 1 has length 0 while the bundle holds only the preview and piece0. Nothing new is written
// for piece 1, so decoding the scratch file again shows piece0's 12×13 green picture.
TEST_F(Pictures, ZeroLengthPieceShowsThePictureWrittenLast)
{
    const std::string preview = gifBytes(30, 31, Qt::red);
    const std::string piece0 = gifBytes(12, 13, Qt::green);
    puzzle("002 A\r\nm.png\r\n" + std::to_string(preview.size()) + "\r\n" + std::to_string(piece0.size()) + "\r\n0\r\n",
           preview + piece0, 2);
    preparePiecePictures(g);
    EXPECT_EQ(g.form.Image1[1].width, 12);
    EXPECT_EQ(g.form.Image1[1].height, 13);
    EXPECT_EQ(topLeft(g.form.Image1[1]), QColor(Qt::green).rgb() & 0xFFFFFF);
}

TEST_F(Pictures, TitleForms)
{
    const std::string preview = gifBytes(10, 10, Qt::red);
    const std::string len = std::to_string(preview.size());
    // "  048 Castle  " is trimmed to "048 Castle", then its first four characters are dropped,
    // giving "Castle". With a piece count of 0, only the preview length is needed.
    puzzle("  048 Castle  \r\nm.png\r\n" + len + "\r\n", preview, 0);
    preparePiecePictures(g);
    EXPECT_EQ(g.state.puzzleTitle, "Castle");
    EXPECT_EQ(g.form.caption, "Puzzle: Castle");

    puzzle("04\r\nm.png\r\n" + len + "\r\n", preview, 0);   // shorter than five characters
    preparePiecePictures(g);
    EXPECT_EQ(g.form.caption, "Puzzle: ");
}

// The key is catalogued as "PICTURE_5.txt" but looked up as "picture_5.TXT". The preview height of
// 11 shows that the bundle was really read.
TEST_F(Pictures, KeyDifferingInCaseFromTheCatalogueIsLoaded)
{
    const std::string preview = gifBytes(10, 11, Qt::red);
    puzzle("000 Lago\r\nm.png\r\n" + std::to_string(preview.size()) + "\r\n", preview, 0);
    g.state.currentPuzzle = "picture_5.TXT";
    preparePiecePictures(g);
    EXPECT_EQ(g.form.caption, "Puzzle: Lago");
    EXPECT_EQ(g.form.Image2[1].height, 11);
}

// With a key the catalogue lacks, the load must leave the caption, mask name and shuffle list as
// they were, decode nothing, and never create the scratch file.
TEST_F(Pictures, PuzzleMissingFromTheCatalogueChangesNothing)
{
    const std::string preview = gifBytes(10, 11, Qt::red);
    puzzle("000 Lago\r\nm.png\r\n" + std::to_string(preview.size()) + "\r\n", preview, 0);
    g.state.currentPuzzle = "PICTURE_6.txt";
    g.state.pieceCount = 1;
    g.state.maskName = "old.png";
    g.state.shuffleList[0] = 77;
    g.form.caption = "Puzzle: Vecchio";
    preparePiecePictures(g);
    EXPECT_EQ(g.form.caption, "Puzzle: Vecchio");
    EXPECT_EQ(g.state.maskName, "old.png");
    EXPECT_EQ(g.state.shuffleList[0], 77);
    EXPECT_TRUE(p.decoded.empty());
    EXPECT_FALSE(fs::exists(temp()));
}

// Broken puzzle files: each fails naming the file at fault.
TEST_F(Pictures, BrokenPuzzleFilesFailNamingTheFile)
{
    // Every case below rewrites both files through puzzle(), so each failure comes from that one
    // change to an otherwise good puzzle.
    const std::string preview = gifBytes(10, 10, Qt::red);
    const std::string piece = gifBytes(12, 12, Qt::green);
    const std::string lp = std::to_string(preview.size()), lq = std::to_string(piece.size());
    const std::string good = "001 A\r\nm.png\r\n" + lp + "\r\n" + lq + "\r\n";

    puzzle("001 A\r\nm.png\r\nabc\r\n" + lq + "\r\n", preview + piece, 1);
    expectFailureNaming("PICTURE_5.txt");   // preview length not a number

    puzzle("001 A\r\nm.png\r\n" + lp + "\r\n1.5\r\n", preview + piece, 1);
    expectFailureNaming("PICTURE_5.txt");   // piece length not whole

    puzzle("001 A\r\nm.png\r\n" + lp + "\r\n-4\r\n", preview + piece, 1);
    expectFailureNaming("PICTURE_5.txt");   // negative length

    puzzle("002 A\r\nm.png\r\n" + lp + "\r\n" + lq + "\r\n", preview + piece + piece, 2);
    expectFailureNaming("PICTURE_5.txt");   // fewer lengths than pieces

    puzzle("001 A\r\n../../elsewhere.png\r\n" + lp + "\r\n" + lq + "\r\n", preview + piece, 1);
    expectFailureNaming("PICTURE_5.txt");   // outline outside maschere

    // The description lists a piece, but the bundle ends right after the preview.
    puzzle(good, preview, 1);
    expectFailureNaming("PICTURE_5.gif");   // bundle ends before the piece

    puzzle(good, preview + std::string(piece.size(), 'x'), 1);
    expectFailureNaming("PICTURE_5.gif");   // piece is no picture

    puzzle(good, preview + piece, 1);
    // The bundle is deleted after the catalogue was built, so the failure happens during the load
    // and names the .gif.
    fs::remove(p.data() / "PICTURE_5.gif");
    expectFailureNaming("PICTURE_5.gif");   // no bundle
}

TEST_F(Pictures, TransparentPixelsOfAPieceStayTransparent)
{
    const std::string preview = gifBytes(10, 10, Qt::red);
    // A fully transparent 16×16 picture with an opaque blue square covering pixels 4 to 11 on both
    // axes. The corner must keep alpha 0 and the centre must stay opaque blue after the GIF round
    // trip.
    QImage piece(16, 16, QImage::Format_ARGB32);
    piece.fill(Qt::transparent);
    for (int y = 4; y < 12; ++y)
        for (int x = 4; x < 12; ++x)
            piece.setPixel(x, y, qRgb(0, 0, 255));
    const std::string bytes = encodeGif(piece);
    puzzle("001 A\r\nm.png\r\n" + std::to_string(preview.size()) + "\r\n" + std::to_string(bytes.size()) + "\r\n",
           preview + bytes, 1);
    preparePiecePictures(g);
    const QImage& shown = g.form.Image1[0].picture;
    ASSERT_EQ(shown.size(), QSize(16, 16));
    EXPECT_EQ(qAlpha(shown.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(shown.pixel(8, 8)), 255);
    EXPECT_EQ(shown.pixel(8, 8) & 0xFFFFFF, 0x0000FFu);
}
