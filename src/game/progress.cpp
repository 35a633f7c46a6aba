// The player's progress on each puzzle, kept by the game itself: one record
// per puzzle, written a moment after pieces move and whenever the board is
// replaced, read back when the puzzle is loaded again.

#include "game/progress.h"

#include <QCryptographicHash>
#include <cmath>

#include "common/numbers.h"
#include "common/datafolder.h"
#include "common/textfile.h"
#include "handlers.h"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kHeader = "puzzle-gioco progresso 1";
// A record of 208 pieces is some 2 KB; a file far larger is none of ours.
constexpr uint64_t kMaxRecordBytes = 64 * 1024;
// The largest picture bundle read for the hash: far above any puzzle's.
constexpr uint64_t kMaxPuzzleFileBytes = 256u << 20;

// The next line of `bytes` from `at` (LF, a CR before it dropped); nothing
// at the end.
std::optional<std::string_view> nextLine(std::string_view bytes, size_t& at)
{
    if (at >= bytes.size())
        return std::nullopt;
    const size_t end = bytes.find('\n', at);
    if (end == std::string_view::npos)
        return std::nullopt;   // a record always ends its last line: one that does not was cut short
    std::string_view line = bytes.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return line;
}

// "<label> <value>" exactly.
std::optional<std::string_view> labelled(std::optional<std::string_view> line, std::string_view label)
{
    if (!line || line->size() <= label.size() + 1 || line->substr(0, label.size()) != label ||
        (*line)[label.size()] != ' ')
        return std::nullopt;
    return line->substr(label.size() + 1);
}

int16_t roundedPosition(float v)
{
    if (!std::isfinite(v))
        return 0;
    return int16_t(std::lround(std::clamp<double>(v, INT16_MIN, INT16_MAX)));
}

std::pair<int16_t, int16_t> slotPosition(const Game& g, int i)
{
    return {roundedPosition(g.form.Image1[i].top), roundedPosition(g.form.Image1[i].left)};
}

bool keepsProgress(const Game& g)
{
    return !g.state.puzzleContent.empty() && !g.platform.progressFolder().empty();
}

fs::path currentRecord(Game& g)
{
    return progressFile(g.platform.progressFolder(), g.state.currentPuzzle);
}

} // namespace

void countProgressFromHere(Game& g)
{
    GameState& s = g.state;
    for (int i = 0; i < s.pieceCount && i < kSlotCount; ++i)
        std::tie(s.recordedPos.top[i], s.recordedPos.left[i]) = slotPosition(g, i);
}

namespace {

ProgressRecord recordOf(const Game& g, const PairTable<int16_t>* from)
{
    const GameState& s = g.state;
    ProgressRecord r{s.currentPuzzle, s.puzzleContent, {}};
    for (int i = 0; i < s.pieceCount && i < kSlotCount; ++i)
        r.pos.push_back(from ? std::pair{from->top[i], from->left[i]} : slotPosition(g, i));
    return r;
}

// Whether the saved layout file was written after the record: then it is the
// player's latest word on that puzzle.
bool savedLayoutIsNewer(const Game& g, const fs::path& record)
{
    std::error_code ec1, ec2;
    const auto layout = fs::last_write_time(findInFolder(dataFolder(g.state), "num_schema.txt"), ec1);
    const auto kept = fs::last_write_time(record, ec2);
    return !ec1 && !ec2 && layout > kept;
}

} // namespace

std::string progressRecordText(const ProgressRecord& r)
{
    std::string text;
    text += kHeader;
    text += "\nschema " + r.key + "\ncontenuto " + r.content + "\npezzi " + std::to_string(r.pos.size()) + "\n";
    for (const auto& [top, left] : r.pos)
        text += std::to_string(top) + " " + std::to_string(left) + "\n";
    return text;
}

std::optional<ProgressRecord> parseProgressRecord(std::string_view bytes)
{
    size_t at = 0;
    if (nextLine(bytes, at) != kHeader)
        return std::nullopt;
    const auto key = labelled(nextLine(bytes, at), "schema");
    const auto content = labelled(nextLine(bytes, at), "contenuto");
    const auto count = labelled(nextLine(bytes, at), "pezzi");
    if (!key || !isPlainFileName(*key) || !content || !count)
        return std::nullopt;
    const auto n = strictWholeNumber(*count, 0, kSlotCount);
    if (!n)
        return std::nullopt;
    ProgressRecord r{std::string(*key), std::string(*content), {}};
    for (int64_t i = 0; i < *n; ++i) {
        const auto line = nextLine(bytes, at);
        if (!line)
            return std::nullopt;
        const size_t blank = line->find(' ');
        if (blank == std::string_view::npos)
            return std::nullopt;
        const auto top = strictWholeNumber(line->substr(0, blank), INT16_MIN, INT16_MAX);
        const auto left = strictWholeNumber(line->substr(blank + 1), INT16_MIN, INT16_MAX);
        if (!top || !left)
            return std::nullopt;
        r.pos.emplace_back(int16_t(*top), int16_t(*left));
    }
    if (at != bytes.size())
        return std::nullopt;   // more than the record announces: not one the game wrote
    return r;
}

std::string puzzleContent(const fs::path& data, const std::string& key)
{
    const auto description = readFileBytes(findInFolder(data, key), kMaxPuzzleFileBytes);
    const auto solution = readFileBytes(findInFolder(data, solutionFileName(key)), kMaxPuzzleFileBytes);
    const auto bundle = readFileBytes(findInFolder(data, bundleFileName(key)), kMaxPuzzleFileBytes);
    if (!description || !solution || !bundle)
        return "";
    // The count (characters 1 to 3) and everything after line 1; not the title.
    const size_t lineEnd = description->find('\n');
    const std::string_view d = *description;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    auto part = [&hash](std::string_view bytes) {
        const std::string length = std::to_string(bytes.size()) + ":";
        hash.addData(QByteArrayView(length.data(), qsizetype(length.size())));
        hash.addData(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    };
    part(d.substr(0, std::min<size_t>(3, d.size())));
    part(lineEnd == std::string_view::npos ? std::string_view() : d.substr(lineEnd + 1));
    part(*solution);
    part(*bundle);
    return hash.result().toHex().toStdString();
}

fs::path progressFile(const fs::path& folder, const std::string& key)
{
    std::string name = key;
    for (char& c : name)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return folder / name;
}

std::string puzzleUpdatedMessage(const std::string& title)
{
    return "Il puzzle \"" + title +
           "\" è stato aggiornato dall'ultima volta che ci hai giocato: i suoi pezzi sono stati distribuiti "
           "di nuovo.";
}

bool progressDue(const Game& g)
{
    const GameState& s = g.state;
    if (s.puzzleContent.empty())
        return false;
    for (int i = 0; i < s.pieceCount && i < kSlotCount; ++i)
        if (slotPosition(g, i) != std::pair{s.recordedPos.top[i], s.recordedPos.left[i]})
            return true;
    return false;
}

std::optional<DueRecord> dueRecord(const Game& g)
{
    if (!keepsProgress(g) || !progressDue(g))
        return std::nullopt;
    return DueRecord{progressFile(g.platform.progressFolder(), g.state.currentPuzzle),
                     progressRecordText(recordOf(g, nullptr))};
}

void recordProgress(Game& g, bool soon)
{
    std::optional<DueRecord> due = dueRecord(g);
    if (!due)
        return;
    g.platform.storeProgress(due->file, std::move(due->bytes), soon);
    countProgressFromHere(g);
}

bool resumeProgress(Game& g, bool firstLoad)
{
    GameState& s = g.state;
    s.layoutFromProgress = 0;
    const std::string folder = g.platform.progressFolder();
    s.puzzleContent = folder.empty() ? "" : puzzleContent(dataFolder(s), s.currentPuzzle);
    if (s.puzzleContent.empty())
        return false;
    const fs::path file = progressFile(folder, s.currentPuzzle);
    const auto bytes = readFileBytes(file, kMaxRecordBytes);
    if (!bytes)
        return false;
    const auto record = parseProgressRecord(*bytes);
    // Damaged, or copied from another puzzle's name: not this puzzle's.
    if (!record || !equalsNoCase(record->key, s.currentPuzzle))
        return false;
    if (record->content != s.puzzleContent || record->pos.size() != size_t(s.pieceCount)) {
        // The puzzle changed under the player's game: those places, and a
        // layout saved before, belong to other pieces. Dealt afresh, said once.
        g.platform.storeProgress(file, std::nullopt, false);
        g.form.message = puzzleUpdatedMessage(s.puzzleTitle);
        s.savedLayoutFlag = "NO";
        return false;
    }
    if (firstLoad && s.savedLayoutFlag == "SI" && savedLayoutIsNewer(g, file))
        return false;
    for (int i = 0; i < s.pieceCount; ++i) {
        g.form.Image1[i].top = record->pos[size_t(i)].first;
        g.form.Image1[i].left = record->pos[size_t(i)].second;
    }
    s.layoutFromProgress = 1;
    return true;
}

void dropProgress(Game& g)
{
    if (!keepsProgress(g))
        return;
    g.platform.storeProgress(currentRecord(g), std::nullopt, false);
    g.state.layoutFromProgress = 0;
    countProgressFromHere(g);
}

void forgetMovesSinceLoadOrSave(Game& g)
{
    GameState& s = g.state;
    if (!keepsProgress(g))
        return;
    if (s.layoutFromProgress == 0) {
        g.platform.storeProgress(currentRecord(g), std::nullopt, false);
        return;
    }
    PairTable<int16_t> kept;
    for (int i = 0; i < s.pieceCount && i < kSlotCount; ++i) {
        kept.top[size_t(i)] = roundedPosition(s.keptPos.top[size_t(i)]);
        kept.left[size_t(i)] = roundedPosition(s.keptPos.left[size_t(i)]);
    }
    g.platform.storeProgress(currentRecord(g), progressRecordText(recordOf(g, &kept)), false);
    s.recordedPos = kept;
}
