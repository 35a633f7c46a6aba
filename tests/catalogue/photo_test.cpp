// The game's rules for a photo of the player's: what is taken, what is
// refused and why, and the made puzzle chosen as a click on its entry would.
#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include "catalogue/photo.h"
#include "common/errors.h"
#include "fixtures.h"
#include "handlers.h"
#include "maker/photo_types.h"
#include "scripted_platform.h"

namespace fs = std::filesystem;

namespace {

// Two puzzles, the first current, loaded; photos of the player's in a folder
// of their own.
struct PhotoRules : ::testing::Test {
    ScriptedPlatform p;
    std::unique_ptr<Game> g;
    fs::path photos;

    PhotoRules()
    {
        FixturePuzzle one;
        writePuzzle(p.data(), one);
        FixturePuzzle two;
        two.key = "PICTURE_2.txt";
        two.title = "Due";
        two.pieces = 4;
        writePuzzle(p.data(), two);
        writeSavedLayoutFile(p.data(), "PICTURE_1.txt", 3, "SI", {{1, 2}, {3, 4}, {5, 6}});
        g = std::make_unique<Game>(p);
        Form_Activate(*g);
        photos = p.folder() / "foto";
        fs::create_directories(photos);
        QImage photo(64, 48, QImage::Format_RGB32);
        photo.fill(Qt::darkCyan);
        photo.save(QString::fromStdString((photos / "gatto.jpg").string()), "JPEG");
        // A photo need not carry its usual extension.
        photo.save(QString::fromStdString((photos / "senza estensione").string()), "PNG");
        // A name from an old camera: Latin-1, not UTF-8.
        writeBytes(photos / "citt\xe0.jpg", readBytes(photos / "gatto.jpg"));
        // Phones' photos, made by their libraries' tools, and the start of a HEIC cut off.
        auto path = [&](const char* name) { return QString::fromStdString((photos / name).string()); };
        EXPECT_EQ(QProcess::execute("/usr/bin/heif-enc", {"-q", "50", path("gatto.jpg"), "-o", path("telefono.heic")}), 0);
        EXPECT_EQ(QProcess::execute("/usr/bin/avifenc", {"-s", "9", path("gatto.jpg"), path("telefono.avif")}), 0);
        writeBytes(photos / "troncata.heic", std::string("\0\0\0\x18" "ftypheic\0\0\0\0mif1heic", 24));
        // A picture of no type the game opens: an icon.
        photo.save(QString::fromStdString((photos / "icona.ico").string()), "ICO");
        writeBytes(photos / "note.txt", "una lista della spesa\r\n");
        fs::create_directories(photos / "vacanze");
    }

    std::string photo(const char* name) const { return (photos / name).string(); }
};

TEST_F(PhotoRules, OnePhotoIsTakenAnythingElseIsRefusedWithAWord)
{
    struct Case {
        const char* what;
        std::vector<std::string> paths;
        PhotoOffer::Kind kind;
        const char* says;   // part of the message, for a refusal
    };
    const std::vector<Case> cases = {
        {"a JPEG photo", {photo("gatto.jpg")}, PhotoOffer::Accepted, ""},
        {"a PNG without extension", {photo("senza estensione")}, PhotoOffer::Accepted, ""},
        {"two photos", {photo("gatto.jpg"), photo("senza estensione")}, PhotoOffer::Refused, "Una foto per volta"},
        {"a folder", {photo("vacanze")}, PhotoOffer::Refused, "\"vacanze\" è una cartella"},
        {"a name that is not UTF-8", {photo("citt\xe0.jpg")}, PhotoOffer::Accepted, ""},
        {"a text file", {photo("note.txt")}, PhotoOffer::Refused, "\"note.txt\" non è una foto"},
        {"a HEIC", {photo("telefono.heic")}, PhotoOffer::Accepted, ""},
        {"an AVIF", {photo("telefono.avif")}, PhotoOffer::Accepted, ""},
        {"a HEIC cut off", {photo("troncata.heic")}, PhotoOffer::Refused,
         "Non riesco a leggere il file \"troncata.heic\": il file è danneggiato."},
        {"a picture of no type the game opens", {photo("icona.ico")}, PhotoOffer::Refused,
         "\"icona.ico\": formato non supportato; il gioco fa i puzzle da foto JPEG, PNG, HEIC"},
        {"a missing file", {photo("sparita.jpg")}, PhotoOffer::Refused, "\"sparita.jpg\" non esiste"},
        {"something not on this computer", {""}, PhotoOffer::Refused, "su questo computer"},
        {"nothing at all", {}, PhotoOffer::Ignored, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PhotoOffer offer = offerPhotos(*g, c.paths);
        EXPECT_EQ(offer.kind, c.kind);
        if (c.kind == PhotoOffer::Accepted) {
            EXPECT_EQ(offer.photo, c.paths.front());
        } else if (c.kind == PhotoOffer::Refused) {
            EXPECT_NE(offer.message.find(c.says), std::string::npos) << offer.message;
        }
    }
}

// The refusal names every type the game opens, from the one list.
TEST_F(PhotoRules, ARefusalNamesEveryPhotoTypeTheGameOpens)
{
    for (const char* file : {"note.txt", "icona.ico"}) {
        SCOPED_TRACE(file);
        const PhotoOffer offer = offerPhotos(*g, {photo(file)});
        ASSERT_EQ(offer.kind, PhotoOffer::Refused);
        for (const PhotoType& type : photoTypes())
            EXPECT_NE(offer.message.find(std::string(" ") + type.name + (&type == &photoTypes().back() ? "." : "")),
                      std::string::npos)
                << type.name << " in " << offer.message;
    }
}

TEST_F(PhotoRules, APhotoThePlayerMayNotReadIsRefusedSaying)
{
    fs::permissions(photos / "gatto.jpg", fs::perms::owner_read | fs::perms::owner_write);
    const std::optional<bool> held = asOrdinaryUser(p.folder(), [&] {
        fs::permissions(photos / "gatto.jpg", fs::perms::none);
        const PhotoOffer offer = offerPhotos(*g, {photo("gatto.jpg")});
        return offer.kind == PhotoOffer::Refused &&
               offer.message == "Non riesco a leggere il file \"gatto.jpg\": permesso negato.";
    });
    ASSERT_TRUE(held.has_value()) << "could not become an ordinary user";
    EXPECT_TRUE(*held) << "an unreadable photo was not refused as such";
}

TEST_F(PhotoRules, NothingHappensWhileTheGameIsBusyOrPulsing)
{
    // Even a refusal would be a reaction: a busy game shows none.
    for (const auto& files : {std::vector<std::string>{photo("gatto.jpg")},
                              std::vector<std::string>{photo("gatto.jpg"), photo("note.txt")}}) {
        g->state.busy = 1;
        EXPECT_EQ(offerPhotos(*g, files).kind, PhotoOffer::Ignored);
        g->state.busy = 0;
        g->state.pulseActive = 1;
        EXPECT_EQ(offerPhotos(*g, files).kind, PhotoOffer::Ignored);
        g->state.pulseActive = 0;
    }
    // A replay holds busy for its whole run.
    mnuSoluzione_Click(*g);
    ASSERT_EQ(g->state.busy, 1);
    EXPECT_EQ(offerPhotos(*g, {photo("gatto.jpg")}).kind, PhotoOffer::Ignored);
}

TEST_F(PhotoRules, AFullCatalogueRefusesTheNewPuzzle)
{
    // 208 more description files (only their names count) make 210.
    for (int n = 3; n <= 209; ++n)
        writeBytes(p.data() / ("PICTURE_" + std::to_string(n) + ".txt"), "003 X\r\n");
    EXPECT_EQ(photoPuzzleProblem(*g), "");
    EXPECT_EQ(offerPhotos(*g, {photo("gatto.jpg")}).kind, PhotoOffer::Accepted);

    writeBytes(p.data() / "picture_210.TXT", "003 X\r\n");
    const std::string problem = photoPuzzleProblem(*g);
    EXPECT_NE(problem.find("210"), std::string::npos) << problem;
    const PhotoOffer offer = offerPhotos(*g, {photo("gatto.jpg")});
    EXPECT_EQ(offer.kind, PhotoOffer::Refused);
    EXPECT_EQ(offer.message, problem);
}

TEST_F(PhotoRules, AFolderThatCannotTakeTheFilesRefusesTheNewPuzzle)
{
    // The outlines' folder replaced by a file: nothing can be written in it.
    fs::remove_all(p.data() / "maschere");
    writeBytes(p.data() / "maschere", "");
    const std::string problem = photoPuzzleProblem(*g);
    EXPECT_NE(problem.find("Non si può scrivere"), std::string::npos) << problem;
    EXPECT_EQ(offerPhotos(*g, {photo("gatto.jpg")}).kind, PhotoOffer::Refused);
}

TEST_F(PhotoRules, AReadOnlyDataFolderRefusesTheNewPuzzle)
{
    fs::permissions(p.data(), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    const std::optional<bool> held = asOrdinaryUser(p.folder(), [&] {
        const bool refused = photoPuzzleProblem(*g).find("Non si può scrivere") != std::string::npos &&
                             offerPhotos(*g, {photo("gatto.jpg")}).kind == PhotoOffer::Refused;
        // The owner may write once the bits allow it.
        ::chmod(p.data().c_str(), 0755);
        return refused && photoPuzzleProblem(*g).empty();
    });
    ASSERT_TRUE(held.has_value()) << "could not become an ordinary user";
    EXPECT_TRUE(*held) << "a read-only folder was taken, or a writable one refused";
    fs::permissions(p.data(), fs::perms::owner_write, fs::perm_options::add);
}

// The made puzzle is chosen exactly as a click on its list entry would:
// the same saved-layout file, the same state, the same pieces where the same
// draws deal them.
TEST(PhotoChoice, TheMadePuzzleIsChosenAsAClickOnItsEntryWould)
{
    auto world = [](ScriptedPlatform& p, std::unique_ptr<Game>& g) {
        writePuzzle(p.data(), FixturePuzzle{});
        writeSavedLayoutFile(p.data(), "PICTURE_1.txt", 3, "SI", {{1, 2}, {3, 4}, {5, 6}});
        g = std::make_unique<Game>(p);
        Form_Activate(*g);
        // The puzzle made meanwhile, not yet in the catalogue of the last load.
        FixturePuzzle made;
        made.key = "PICTURE_2.txt";
        made.title = "La mia foto";
        made.pieces = 5;
        writePuzzle(p.data(), made);
        for (int i = 0; i < 40; ++i)
            p.draws.push_back((i * 37 % 100) / 100.0);
    };
    ScriptedPlatform pa, pb;
    std::unique_ptr<Game> a, b;
    world(pa, a);
    world(pb, b);
    a->form.Image1[0].move(600, 300);   // played a little before
    b->form.Image1[0].move(600, 300);

    EXPECT_TRUE(playMadePuzzle(*a, "picture_2.TXT"));   // the key found without regard to case

    buildCatalogue(*b);   // the list, opened now, would show it
    mnuNuovo_Click(*b);
    b->form.List1.listIndex = 2;
    List1_Click(*b);

    EXPECT_EQ(readBytes(pa.data() / "num_schema.txt"), readBytes(pb.data() / "num_schema.txt"));
    EXPECT_EQ(readBytes(pa.data() / "num_schema.txt").substr(0, 23), "PICTURE_2.txt\r\n005 NO\r\n");
    EXPECT_EQ(a->state.currentPuzzle, "PICTURE_2.txt");
    EXPECT_EQ(a->form.caption, "Puzzle: La mia foto");
    EXPECT_EQ(a->form.caption, b->form.caption);
    EXPECT_EQ(a->state.pieceCount, 5);
    EXPECT_EQ(a->form.List1.visible, b->form.List1.visible);
    EXPECT_EQ(a->form.mnuNuovo.caption, b->form.mnuNuovo.caption);
    for (int i = 0; i < kSlotCount; ++i) {
        EXPECT_EQ(a->form.Image1[i].left, b->form.Image1[i].left) << "slot " << i;
        EXPECT_EQ(a->form.Image1[i].top, b->form.Image1[i].top) << "slot " << i;
        EXPECT_EQ(a->form.Image1[i].visible, b->form.Image1[i].visible) << "slot " << i;
    }
    EXPECT_EQ(pa.waitingProgramStarts.size(), pb.waitingProgramStarts.size());
}

TEST_F(PhotoRules, AMadePuzzleIsNotChosenWhileTheGameIsBusy)
{
    const std::string before = readBytes(p.data() / "num_schema.txt");
    for (auto set : {std::function<void()>([&] { g->state.busy = 1; }),
                     std::function<void()>([&] { g->state.pulseActive = 1; })}) {
        set();
        EXPECT_FALSE(playMadePuzzle(*g, "PICTURE_2.txt"));
        EXPECT_EQ(g->state.currentPuzzle, "PICTURE_1.txt");
        EXPECT_EQ(readBytes(p.data() / "num_schema.txt"), before);
        g->state.busy = g->state.pulseActive = 0;
    }
}

TEST_F(PhotoRules, AKeyMissingFromTheCatalogueIsAnErrorAndWritesNothing)
{
    const std::string before = readBytes(p.data() / "num_schema.txt");
    EXPECT_THROW(playMadePuzzle(*g, "PICTURE_9.txt"), GameError);
    EXPECT_EQ(readBytes(p.data() / "num_schema.txt"), before);
}

} // namespace
