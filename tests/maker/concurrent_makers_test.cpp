// Two puzzle-maker commands at once into one data folder, again and again:
// every puzzle each one reports is there, whole, and no two share a number.
#include <gtest/gtest.h>

#include <QImage>

#include <map>
#include <regex>

#include "fixtures.h"
#include "made_files.h"
#include "maker_process.h"
#include "scripted_platform.h"

namespace fs = std::filesystem;

TEST(ConcurrentMakers, TwoAtOnceIntoOneFolderNeverTakeOneNumber)
{
    ScriptedPlatform platform;
    const fs::path photo = platform.folder() / "foto.png";
    QImage img(320, 240, QImage::Format_RGB32);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            img.setPixel(x, y, qRgb(x % 256, y % 256, (x * y) % 256));
    ASSERT_TRUE(img.save(QString::fromStdString(photo.string())));

    constexpr int kRounds = 20, kAtOnce = 2;
    std::map<int, std::string> reported;   // number -> title
    for (int round = 0; round < kRounds; ++round) {
        std::vector<std::pair<Running, std::string>> makers;
        for (int k = 0; k < kAtOnce; ++k) {
            const std::string title = "Foto " + std::to_string(round) + char('a' + k);
            makers.emplace_back(startMaker(PUZZLE_MAKER, {"make", photo.string(), "--title", title, "--pieces", "12", "--seed",
                                            std::to_string(round), "--data", platform.data().string()}),
                                title);
        }
        for (auto& [maker, title] : makers) {
            const auto [status, output] = finish(maker);
            ASSERT_EQ(status, 0) << output;
            std::smatch said;
            ASSERT_TRUE(std::regex_search(output, said, std::regex("^Puzzle ([0-9]+) \"([^\"]*)\""))) << output;
            const int number = std::stoi(said[1]);
            EXPECT_EQ(said[2], title);
            EXPECT_TRUE(reported.emplace(number, title).second) << "two makers said Puzzle " << number;
        }
    }
    ASSERT_EQ(reported.size(), size_t(kRounds * kAtOnce));

    // Each reported puzzle is there, under its number, with its own title,
    // and whole: 12 pieces in its description, bundle and solution alike.
    for (const auto& [number, title] : reported) {
        SCOPED_TRACE(title);
        MadePuzzle made;
        made.number = number;
        made.layout.count = 12;
        made.description = descriptionName(number);
        made.bundle = bundleName(number);
        made.solution = solutionName(number);
        made.outline = defaultOutlineName(number);
        const MadeFiles files = readMade(platform.data(), made);
        ASSERT_EQ(files.description.size(), 3u + 12u);
        EXPECT_EQ(files.description[0], "012 " + title);
        EXPECT_EQ(splitBundle(files).size(), 1u + 12u);
        EXPECT_EQ(files.solution.size(), 12u);
        EXPECT_FALSE(files.outline.isNull());
    }
    // Nothing else is left in the folder: no file half moved, no lock.
    size_t files = 0;
    for (const auto& e : fs::recursive_directory_iterator(platform.data()))
        if (!e.is_directory()) {
            ++files;
            const std::string name = e.path().filename().string();
            EXPECT_TRUE(std::regex_match(name, std::regex("PICTURE_[0-9]+\\.(txt|gif|hd\\.jpg|hd\\.cut)|"
                                                          "soluzione_[0-9]+\\.txt|maschera_[0-9]+\\.gif")))
                << name;
        }
    EXPECT_EQ(files, reported.size() * 6);   // with the two companions

    // And the game's own check finds the folder sound.
    MadePuzzle first;
    first.description = descriptionName(reported.begin()->first);
    first.layout.count = 12;
    EXPECT_EQ(checkedWith(platform.data(), first), "");
}
