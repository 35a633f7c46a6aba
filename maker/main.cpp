// puzzle-maker: makes a puzzle for the game from a photo, and checks a data folder.
#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>


#include "common/datafolder.h"
#include "common/errors.h"
#include "maker/checker.h"
#include "maker/maker.h"
#include "platform/data_place.h"

namespace fs = std::filesystem;

namespace {

// The cut styles are listed between this head and kUsageTail by usageText.
const char* kUsageHead =
    "Uso:\n"
    "  puzzle-maker make FOTO --title TITOLO --pieces N [--cut TAGLIO] [--seed S] [--data CARTELLA] [--mask NOME]\n"
    "                   [--number N] [-- FOTO]\n"
    "      Fa un puzzle di circa N pezzi (da 1 a 208) dalla foto e lo scrive nella cartella dati\n"
    "      (di solito la cartella picture accanto al programma), con il primo numero libero.\n"
    "      Una foto piccola ne permette meno: la foto non viene ingrandita, perché i pezzi restino nitidi.\n"
    "      Dopo -- ogni argomento è il nome della foto, anche se comincia con -.\n"
    "      TAGLIO è uno di questi (di solito classico):\n"
    ;
const char* kUsageTail =
    "  puzzle-maker check CARTELLA\n"
    "      Controlla una cartella dati come la legge il gioco; esce con 0 solo se è tutto a posto.\n";

// The usage text, with the cut styles as the library lists them.
std::string usageText()
{
    std::string text = kUsageHead;
    for (const CutStyle* style : cutStyles()) {
        std::string line = "        " + std::string(style->key);
        // Pads the key column to 20 characters, always with at least one space: "        classico"
        // is 16 long and becomes 20.
        line.resize(std::max<size_t>(line.size() + 1, 20), ' ');
        text += line + std::string(style->about) + " (da " + std::to_string(style->minPieces) + " a " +
                std::to_string(style->maxPieces) + " pezzi)\n";
    }
    return text + kUsageTail;
}

// Usage errors exit with 2, unlike the 1 that main returns for failures during the work; an empty
// reason prints only the text.
int usage(const std::string& why)
{
    if (!why.empty())
        std::cerr << "puzzle-maker: " << why << "\n";
    std::cerr << usageText();
    return 2;
}

// The data folder the game uses: the picture/ beside the programs when it is
// writable, else (installed) the player's own over the installed one, as the
// game sees it. `own` tells the latter.
fs::path defaultDataFolder(bool& own)
{
    // The directory is passed with a trailing slash. A problem throws, and main turns that into
    // exit status 1; useDataPlace is applied before returning.
    const DataPlace place = dataPlaceFor((QCoreApplication::applicationDirPath() + "/").toStdString());
    if (!place.problem.empty())
        throw std::runtime_error(place.problem);
    own = place.installed;
    useDataPlace(place);
    return fs::path(place.appDir) / "picture";
}

bool parseNumber(const std::string& text, unsigned long long& out)
{
    // Only plain digits are taken, so signs, spaces and an empty text fail; at most 19 digits stay
    // below 2^64, so stoull cannot overflow.
    if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    out = std::stoull(text);
    return true;
}

int make(int argc, char** argv)
{
    MakeOptions options;
    bool seeded = false, titled = false, counted = false, dataGiven = false, namesOnly = false;
    // Starts at 2, past the program name and the word make.
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        // After "--" every argument is a photo's name, whatever it begins with.
        if (!namesOnly && arg == "--") {
            namesOnly = true;
            continue;
        }
        if (namesOnly) {
            if (!options.photo.empty())
                return usage("una sola foto per volta");
            options.photo = arg;
            continue;
        }
        // Takes the next argument as this option's value and advances i past it; a missing value
        // throws and ends with exit 1, not with the usage text.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                throw std::runtime_error("manca il valore di " + arg);
            return argv[++i];
        };
        unsigned long long n = 0;
        if (arg == "--title") {
            options.title = value();
            titled = true;
        } else if (arg == "--pieces") {
            if (!parseNumber(value(), n) || n < 1 || n > unsigned(kMaxPieces))
                return usage("--pieces vuole un numero da 1 a " + std::to_string(kMaxPieces));
            options.pieces = int(n);
            counted = true;
        } else if (arg == "--cut") {
            options.style = value();
            if (!findCutStyle(options.style))
                return usage("taglio sconosciuto " + options.style);
        } else if (arg == "--seed") {
            if (!parseNumber(value(), n))
                return usage("--seed vuole un numero intero non negativo");
            options.seed = n;
            seeded = true;
        } else if (arg == "--data") {
            options.data = value();
            dataGiven = true;
        } else if (arg == "--mask") {
            options.mask = value();
        } else if (arg == "--number") {
            if (!parseNumber(value(), n) || n < 1 || n > 999999)
                return usage("--number vuole un numero da 1 a 999999");
            options.number = int(n);
        } else if (!arg.empty() && arg[0] == '-') {
            return usage("opzione sconosciuta " + arg + " (per una foto il cui nome comincia con -, scrivi -- prima del nome: "
                         "puzzle-maker make -- " + arg + " ...)");
        } else if (options.photo.empty()) {
            options.photo = arg;
        } else {
            return usage("una sola foto per volta");
        }
    }
    if (options.photo.empty() || !titled || !counted)
        return usage("servono la foto, --title e --pieces");
    // options.from is changed only when the default folder is the player's own one.
    if (!dataGiven) {
        // In the player's own folder the player's puzzles are numbered high,
        // away from the numbers of the puzzles that ship.
        bool own = false;
        options.data = defaultDataFolder(own);
        if (own)
            options.from = kFirstOwnPuzzleNumber;
    }
    const CutStyle& style = *findCutStyle(options.style);
    // Checked after the loop, because --pieces and --cut may come in either order.
    if (options.pieces < style.minPieces || options.pieces > style.maxPieces)
        return usage("il taglio " + options.style + " vuole --pieces da " + std::to_string(style.minPieces) + " a " +
                     std::to_string(style.maxPieces));
    // Without --seed the clock gives a seed below 10^9; it is printed with the result below.
    if (!seeded)
        options.seed = uint64_t(std::chrono::system_clock::now().time_since_epoch().count()) % 1000000000ull;

    const MadePuzzle made = makePuzzle(options);
    std::cout << "Puzzle " << made.number << " \"" << options.title << "\": taglio " << style.key << ", griglia "
              << made.layout.cols << " x " << made.layout.rows << ", " << piecesText(made.layout.count);
    // A shortfall is explained either by the photo's pixel size or, otherwise, by its shape.
    if (made.layout.count < options.pieces && pixelsLimitCounts(style, made.photo))
        std::cout << " (chiesti " << options.pieces << ": la foto ha solo " << made.photo.width() << " x "
                  << made.photo.height() << " pixel, e perché i pezzi restino nitidi non ne permette di più)";
    else if (made.layout.count != options.pieces)
        std::cout << " (chiesti " << options.pieces << ", il formato della foto permette questo numero)";
    std::cout << ", immagine " << made.layout.picture.width() << " x " << made.layout.picture.height() << ", seme "
              << options.seed << "\n";
    std::cout << "Scritti in " << options.data.string() << ": " << made.description << ", " << made.bundle << " ("
              << made.bundleBytes << " byte), " << made.solution << ", maschere/" << made.outline << ", "
              << made.sharpPicture << " e " << made.sharpCut << " (per disegnarlo nitido fino a 3 volte più grande)\n";
    return 0;
}

int check(int argc, char** argv)
{
    // Exactly three arguments: the program, check and the folder.
    if (argc != 3)
        return usage("check vuole una cartella");
    // The player's folder is checked as the game sees it: over the installed one.
    const DataPlace place = dataPlaceFor((QCoreApplication::applicationDirPath() + "/").toStdString());
    std::error_code ec;
    // The error_code form of equivalent does not throw; a missing path just compares unequal, and
    // the installed place is used only for its own picture folder.
    if (place.problem.empty() && place.installed &&
        fs::equivalent(fs::path(place.appDir) / "picture", argv[2], ec))
        useDataPlace(place);
    const auto problems = checkDataFolder(argv[2]);
    for (const Problem& p : problems)
        std::cout << p.describe() << "\n";
    // Exit 0 only when the checker reports nothing; otherwise 1, after the count in singular or
    // plural.
    if (problems.empty()) {
        std::cout << "Nessun problema in " << argv[2] << "\n";
        return 0;
    }
    std::cout << problems.size() << (problems.size() == 1 ? " problema" : " problemi") << " in " << argv[2] << "\n";
    return 1;
}

}   // namespace

int main(int argc, char** argv)
{
    // Created first, because applicationDirPath used by make and check needs a QCoreApplication.
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return usage("");
    const std::string command = argv[1];
    // Exceptions from make and check print their message and exit 1, while argument errors exit 2
    // through usage; an unknown command falls through to usage below.
    try {
        if (command == "make")
            return make(argc, argv);
        if (command == "check")
            return check(argc, argv);
        if (command == "--help" || command == "-h" || command == "help") {
            std::cout << usageText();
            return 0;
        }
    } catch (const std::exception& e) {
        std::cerr << "puzzle-maker: " << messageOf(e) << "\n";
        return 1;
    }
    return usage("comando sconosciuto " + command);
}
