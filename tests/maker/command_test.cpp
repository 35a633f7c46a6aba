// puzzle-maker's command line, run as a player runs it: a photo's name that
// begins with "-" after "--", counts worded in the singular and plural, and a
// photo too small for the count asked told in Italian.
#include <gtest/gtest.h>

#include <QImage>

#include "fixtures.h"
#include "maker_process.h"
#include "scripted_platform.h"

namespace fs = std::filesystem;

namespace {

struct CommandCase {
    const char* name;
    std::vector<std::string> args;   // after "make"; "DATA" stands for the data folder
    int status;
    const char* says;                // a part of what it prints
    bool made;                       // whether a puzzle was written
};

class Command : public ::testing::TestWithParam<CommandCase> {};

TEST_P(Command, TakesTheArgumentsAsAPlayerMeansThem)
{
    const CommandCase& c = GetParam();
    ScriptedPlatform platform;
    const fs::path photos = platform.folder() / "foto";
    fs::create_directories(photos);
    for (const auto& [name, size] : {std::pair{"-foto.png", QSize(300, 200)}, {"piccola.png", QSize(60, 40)},
                                     {"punto.png", QSize(1, 1)}})
        ASSERT_TRUE(detailedPhoto(size).save(QString::fromStdString((photos / name).string()), "PNG"));
    std::vector<std::string> args{"make"};
    for (const std::string& a : c.args)
        args.push_back(a == "DATA" ? platform.data().string() : a);
    Running maker = startMaker(PUZZLE_MAKER, args, nullptr, photos.string());
    const auto [status, output] = finish(maker);
    EXPECT_EQ(status, c.status) << output;
    EXPECT_NE(output.find(c.says), std::string::npos) << output;
    EXPECT_EQ(fs::exists(platform.data() / "PICTURE_1.txt"), c.made) << output;
}

INSTANTIATE_TEST_SUITE_P(Table, Command, ::testing::Values(
    CommandCase{"nameAfterDoubleDash", {"--title", "Uno", "--pieces", "1", "--data", "DATA", "--", "-foto.png"}, 0,
                "griglia 1 x 1, 1 pezzo,", true},
    CommandCase{"optionsThenDoubleDashFirst", {"--", "-foto.png", "--title"}, 2, "una sola foto per volta", false},
    CommandCase{"dashNameWithoutDoubleDash", {"-foto.png", "--title", "Uno", "--pieces", "1", "--data", "DATA"}, 2,
                "opzione sconosciuta -foto.png (per una foto il cui nome comincia con -, scrivi -- prima del nome",
                false},
    CommandCase{"smallPhotoManyPieces", {"piccola.png", "--title", "Piccola", "--pieces", "96", "--data", "DATA"}, 0,
                ", 2 pezzi (chiesti 96: la foto ha solo 60 x 40 pixel, e perché i pezzi restino nitidi non ne "
                "permette di più)", true},
    CommandCase{"onePixel", {"punto.png", "--title", "Punto", "--pieces", "4", "--data", "DATA"}, 1,
                "la foto di 1 x 1 pixel è troppo piccola per farne un puzzle", false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
