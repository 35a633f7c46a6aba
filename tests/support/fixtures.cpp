/*
 * Writes small puzzles into a test's data folder and builds the bytes and pictures tests compare
 * against. writePuzzle makes a single-colour GIF with gifBytes for the preview and one for each
 * piece. It joins them into the bundle and lists their byte sizes in the description file, so a
 * test can check each cut sub-picture against the returned WrittenPuzzle. asOrdinaryUser runs a
 * check without root by giving a tree to kNobody and forking a child that becomes that user.
 */
#include "fixtures.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include "maker/gif_writer.h"

namespace fs = std::filesystem;

std::string readBytes(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    // A file that cannot be opened reads as an empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeBytes(const fs::path& p, const std::string& bytes)
{
    // Missing parent folders are created first, so callers can write anywhere under the data
    // folder.
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
    // Checked after the write, so a full disk or refused file throws instead of leaving a short
    // file unnoticed.
    if (!out)
        throw std::runtime_error("cannot write " + p.string());
}

std::optional<bool> asOrdinaryUser(const fs::path& tree, const std::function<bool()>& check)
{
    // When not root, the check runs in this process and its answer is never nullopt.
    if (::geteuid() != 0)
        return check();
    constexpr uid_t kNobody = 65534;
    // Ownership is handed over before the fork, while the process is still root.
    for (const auto& e : fs::recursive_directory_iterator(tree))
        if (::lchown(e.path().c_str(), kNobody, kNobody) != 0)
            return std::nullopt;
    if (::chown(tree.c_str(), kNobody, kNobody) != 0)
        return std::nullopt;
    const pid_t child = ::fork();
    if (child < 0)
        return std::nullopt;
    if (child == 0) {
        // Status 2 is kept for this failure, so it cannot be mistaken for the check's 0 or 1.
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
            ::_exit(2);
        ::_exit(check() ? 0 : 1);
    }
    int status = 0;
    // A signal death or status 2 gives nullopt; otherwise status 0 means the check held.
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) == 2)
        return std::nullopt;
    return WEXITSTATUS(status) == 0;
}

std::string gifBytes(int width, int height, QColor colour, size_t paddedTo)
{
    QImage img(width, height, QImage::Format_ARGB32);
    img.fill(colour);
    std::string bytes = encodeGif(img);
    if (paddedTo) {
        if (bytes.size() > paddedTo)
            throw std::runtime_error("GIF larger than its padded size");
        // Padding only grows the string; a GIF already larger than paddedTo throws above.
        bytes.resize(paddedTo, '\0');
    }
    return bytes;
}

// Width and height come from i % 7 and i / 7, so each i has its own size; for example, i = 9 gives
// 22 by 21.
QSize fixturePieceSize(int i) { return {20 + i % 7, 20 + i / 7}; }

// For example, i = 2 gives (84, 42, 198).
QColor fixturePieceColour(int i) { return QColor(10 + (i * 37) % 240, 20 + (i * 11) % 200, 200 - i % 150); }

WrittenPuzzle writePuzzle(const fs::path& data, const FixturePuzzle& p)
{
    WrittenPuzzle w;
    w.preview = gifBytes(fixturePreviewSize().width(), fixturePreviewSize().height(), Qt::darkGreen);
    std::string desc;
    char count[8];
    // Three digits, zero-padded: 3 pieces gives "003".
    std::snprintf(count, sizeof count, "%03d", p.pieces);
    desc += (p.line1.empty() ? std::string(count) + " " + p.title : p.line1) + "\r\n";
    desc += p.mask + "\r\n";
    // Sizes follow in bundle order, preview first and then each piece, which is how a reader can
    // cut the bundle apart.
    desc += std::to_string(w.preview.size()) + "\r\n";
    std::string bundle = w.preview;
    for (int i = 0; i < p.pieces; ++i) {
        QSize s = fixturePieceSize(i);
        w.pieces.push_back(gifBytes(s.width(), s.height(), fixturePieceColour(i)));
        desc += std::to_string(w.pieces.back().size()) + "\r\n";
        bundle += w.pieces.back();
    }
    writeBytes(data / p.key, desc);
    // "PICTURE_1.txt" drops "txt" to "PICTURE_1.", so the bundle is "PICTURE_1.gif".
    std::string stem = p.key.substr(0, p.key.size() - 3);
    writeBytes(data / (stem + "gif"), bundle);

    // soluzione_<number>.txt from PICTURE_<number>.txt
    std::string middle = p.key.substr(8, p.key.size() - 12);
    char name[64];
    // For "PICTURE_1.txt" (13 characters), substr(8, 1) is "1", so the file is soluzione_001.txt.
    std::snprintf(name, sizeof name, "soluzione_%03d.txt", std::stoi(middle));
    std::string sol;
    if (p.solutionLines.empty()) {
        for (int i = 0; i < p.pieces; ++i)
            sol += std::to_string(10 * i) + ";" + std::to_string(5 * i) + "\r\n";
    } else {
        for (const auto& l : p.solutionLines)
            sol += l + "\r\n";
    }
    writeBytes(data / name, sol);

    if (p.writeMask) {
        fs::create_directories(data / "maschere");
        QImage mask(672, 506, QImage::Format_RGB32);
        mask.fill(Qt::blue);
        if (!mask.save(QString::fromStdString((data / "maschere" / p.mask).string()), "PNG"))
            throw std::runtime_error("cannot write the outline");
    }
    return w;
}

std::string savedLayoutText(const std::string& key, int count, const std::string& flag,
                            const std::vector<std::pair<int, int>>& positions)
{
    char line[64];
    // A count of 5 with flag "NO" gives "005 NO".
    std::snprintf(line, sizeof line, "%03d %s", count, flag.c_str());
    std::string text = key + "\r\n" + line + "\r\n";
    for (auto [top, left] : positions) {
        // For example, (12, 340) gives "0012 0340".
        std::snprintf(line, sizeof line, "%04d %04d", top, left);
        text += std::string(line) + "\r\n";
    }
    return text;
}

void writeSavedLayoutFile(const fs::path& data, const std::string& key, int count, const std::string& flag,
                          const std::vector<std::pair<int, int>>& positions)
{
    writeBytes(data / "num_schema.txt", savedLayoutText(key, count, flag, positions));
}

QImage detailedPhoto(QSize size)
{
    QImage img(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            img.setPixel(x, y, qRgb((x * 7 + y) % 256, (y * 5) % 256, (x * y) % 256));
    return img;
}
