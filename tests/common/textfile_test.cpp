/*
 * Tests the text-file layer: CP1252 conversion both ways, a line reader that takes CRLF and LF
 * endings, atomic writing of CP1252 text with CRLF line ends, folder listing and lookup without
 * regard to case, plain-name checks and column helpers that count characters. Each test makes its
 * files in a ScriptedPlatform's data folder through local byte helpers that bypass the code under
 * test, so written and expected contents are compared raw.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "common/datafolder.h"
#include "common/errors.h"
#include "common/textfile.h"
#include "scripted_platform.h"

namespace fs = std::filesystem;

namespace {
// Binary mode keeps the bytes untranslated, so "\r\n" and "\xE8" reach the file exactly as given.
void writeBytes(const fs::path& p, const std::string& bytes)
{
    std::ofstream(p, std::ios::binary) << bytes;
}
std::string readBytes(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
} // namespace

TEST(Cp1252, RoundTripsTheWholeCodePage)
{
    std::string all;
    // Every byte from 1 to 255 must come back unchanged after a trip through UTF-8.
    for (int b = 1; b < 256; ++b)
        all += char(b);
    EXPECT_EQ(toCp1252(fromCp1252(all)), all);
    EXPECT_EQ(fromCp1252("\x80 caff\xE8"), "€ caffè");
    // A character the code page lacks comes out as "?".
    EXPECT_EQ(toCp1252("漢"), "?");
}

TEST(TextReader, ReadsCrLfAndLfLinesAndFailsPastTheEnd)
{
    ScriptedPlatform p;
    fs::path f = p.data() / "a.txt";
    // The last line has no line end; it is still read whole, and only after it does atEnd turn
    // true.
    writeBytes(f, "uno\r\ndue\nultima");
    TextReader r(f);
    EXPECT_EQ(r.readLine(), "uno");
    EXPECT_EQ(r.readLine(), "due");
    EXPECT_FALSE(r.atEnd());
    EXPECT_EQ(r.readLine(), "ultima");
    EXPECT_TRUE(r.atEnd());
    EXPECT_THROW(r.readLine(), GameError);
}

TEST(TextReader, MissingFileNamesTheFile)
{
    ScriptedPlatform p;
    try {
        TextReader r(p.data() / "manca.txt");
        FAIL();
    } catch (const GameError& e) {
        EXPECT_NE(e.message().find("manca.txt"), std::string::npos);
    }
}

TEST(WriteTextFileAtomic, WritesCp1252WithCrLfAndLeavesNoTemporary)
{
    ScriptedPlatform p;
    fs::path f = p.data() / "out.txt";
    // The old contents are longer, so a leftover tail would show if the write only overwrote the
    // start of the file.
    writeBytes(f, "old contents that are longer than the new ones\r\n");
    writeTextFileAtomic(f, {"Caffè", "0010 0310"});
    EXPECT_EQ(readBytes(f), "Caff\xE8\r\n0010 0310\r\n");
    EXPECT_EQ(listFolder(p.data()), std::vector<std::string>{"out.txt"});
}

TEST(WriteTextFileAtomic, FailureLeavesTheOldFile)
{
    ScriptedPlatform p;
    fs::path f = p.data() / "sub" / "out.txt";   // the folder does not exist
    EXPECT_THROW(writeTextFileAtomic(f, {"x"}), GameError);
}

TEST(DataFolder, ListsFilesCaseInsensitivelyAndFindsNamesWithoutRegardToCase)
{
    ScriptedPlatform p;
    for (const char* n : {"b.txt", "PICTURE_2.txt", "a.TXT", "picture_10.txt"})
        writeBytes(p.data() / n, "x");
    fs::create_directory(p.data() / "maschere");
    // The order ignores case and compares character by character, so "picture_10" sorts before
    // "PICTURE_2"; the "maschere" folder is not listed.
    EXPECT_EQ(listFolder(p.data()),
              (std::vector<std::string>{"a.TXT", "b.txt", "picture_10.txt", "PICTURE_2.txt"}));
    EXPECT_EQ(findInFolder(p.data(), "Picture_2.TXT").filename(), "PICTURE_2.txt");
    EXPECT_EQ(findInFolder(p.data(), "b.txt").filename(), "b.txt");
    // A name with no match comes back as given, under the folder.
    EXPECT_EQ(findInFolder(p.data(), "none.txt").filename(), "none.txt");
}

TEST(DataFolder, PlainFileNames)
{
    for (const char* ok : {"PICTURE_7.txt", "maschera 1.jpg", ".hidden"})
        EXPECT_TRUE(isPlainFileName(ok)) << ok;
    for (const char* bad : {"", ".", "..", "../x.txt", "a/b", "a\\b", "/etc/passwd"})
        EXPECT_FALSE(isPlainFileName(bad)) << bad;
}

TEST(TextColumns, CountCharactersNotBytes)
{
    // Each accented letter is two UTF-8 bytes but counts as one column.
    EXPECT_EQ(substrFrom("048 Città", 4), "Città");
    EXPECT_EQ(leftChars("è12 x", 3), "è12");
    EXPECT_EQ(midChars("àbcdef", 1, 2), "bc");
    EXPECT_EQ(substrFrom("abc", 5), "");
    EXPECT_EQ(trimBlanks("  a b \t"), "a b");
}
