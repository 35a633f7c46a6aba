/*
 * Helpers that read a made puzzle back from its data folder and judge it the way the game would
 * see it. readMade loads the description and solution as CR LF lines, and it also loads the raw
 * bundle and the board outline from the maschere folder. splitBundle cuts the bundle by the
 * lengths in the description. reassemblyError lays every piece at its solution place on an empty
 * board and measures how far the result strays from the reference photo. checkedWith writes the
 * files the checker looks for and returns its problems as text.
 */
#include "made_files.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <cstdio>

#include "fixtures.h"
#include "maker/checker.h"

namespace fs = std::filesystem;

// Trailing bytes without a closing CR LF record a failure and are dropped, so "a\r\nb" gives just
// "a". A line holding a lone LF is reported but still kept. An empty string gives no lines.
std::vector<std::string> crlfLines(const std::string& bytes)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < bytes.size()) {
        const size_t end = bytes.find("\r\n", start);
        EXPECT_NE(end, std::string::npos) << "a line without CR LF";
        if (end == std::string::npos)
            break;
        EXPECT_EQ(bytes.substr(start, end - start).find('\n'), std::string::npos) << "a bare LF";
        lines.push_back(bytes.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

QImage decodePicture(const std::string& bytes)
{
    // The format is guessed from the bytes. A picture that fails to decode stays null, so callers
    // test isNull.
    return QImage::fromData(reinterpret_cast<const uchar*>(bytes.data()), int(bytes.size()))
        .convertToFormat(QImage::Format_ARGB32);
}

MadeFiles readMade(const fs::path& data, const MadePuzzle& made)
{
    MadeFiles f;
    f.description = crlfLines(readBytes(data / made.description));
    f.bundle = readBytes(data / made.bundle);
    f.solution = crlfLines(readBytes(data / made.solution));
    f.outline = QImage(QString::fromStdString((data / "maschere" / made.outline).string()));
    return f;
}

std::vector<std::string> splitBundle(const MadeFiles& f)
{
    std::vector<std::string> parts;
    size_t offset = 0;
    // The first two description lines are skipped, and each later line is one length in bundle
    // order. For example, lengths 10 and 20 give bytes 0..9 and 10..29, and the bundle must then
    // be exactly 30 bytes. A line that is not a number makes stoul throw.
    for (size_t i = 2; i < f.description.size(); ++i) {
        const size_t length = std::stoul(f.description[i]);
        EXPECT_LE(offset + length, f.bundle.size());
        parts.push_back(f.bundle.substr(offset, length));
        offset += length;
    }
    EXPECT_EQ(offset, f.bundle.size()) << "the lengths must add up to the bundle";
    return parts;
}

double reassemblyError(const fs::path& data, const MadePuzzle& made, const QImage& reference, int minSide)
{
    const MadeFiles f = readMade(data, made);
    // With 3 + count description lines, the lengths give count + 1 parts. Part 0 is not a piece,
    // which is why pieces are read from parts[p + 1].
    if (f.description.size() != size_t(3 + made.layout.count) || f.solution.size() != size_t(made.layout.count)) {
        ADD_FAILURE() << "description or solution file of the wrong length";
        return -1;
    }
    const std::vector<std::string> parts = splitBundle(f);
    // The reference as the maker sees it: see-through parts laid on white,
    // scaled to the picture, centred on the board.
    const QSize size = made.layout.picture;
    QImage flat(reference.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    QPainter(&flat).drawImage(0, 0, reference);
    // The layout's picture already has the photo's shape, so ignoring the aspect ratio only takes
    // up a rounding pixel.
    const QImage scaled = flat.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Integer halving puts any odd spare on the right or bottom. A spare of 5 pixels leaves 2 on
    // the left and 3 on the right.
    const QRect picture(QPoint((kBoardWidth - size.width()) / 2, (kBoardHeight - size.height()) / 2), size);

    std::vector<int> cover(size_t(kBoardWidth) * kBoardHeight, 0);
    QImage board(kBoardWidth, kBoardHeight, QImage::Format_ARGB32);
    board.fill(Qt::transparent);
    for (int p = 0; p < made.layout.count; ++p) {
        const QImage piece = decodePicture(parts[size_t(p) + 1]);
        const std::string& line = f.solution[size_t(p)];
        const size_t semi = line.find(';');
        if (piece.isNull() || semi == std::string::npos) {
            ADD_FAILURE() << "piece " << p << " has no picture or no place";
            return -1;
        }
        // A solution line is "x;y", the piece's top-left corner on the board. Text that is not a
        // number makes stoi throw.
        const QRect at(std::stoi(line.substr(0, semi)), std::stoi(line.substr(semi + 1)), piece.width(), piece.height());
        if (!QRect(0, 0, kBoardWidth, kBoardHeight).contains(at) || piece.width() > kMaxPieceSide ||
            piece.height() > kMaxPieceSide) {
            ADD_FAILURE() << "piece " << p << " off the board or larger than a slot: " << at.width() << " x "
                          << at.height() << " at " << at.x() << "," << at.y();
            return -1;
        }
        QRect opaque;
        for (int y = 0; y < piece.height(); ++y)
            for (int x = 0; x < piece.width(); ++x) {
                const int alpha = qAlpha(piece.pixel(x, y));
                // Partial alpha is reported but then counted as clear, so such a pixel covers
                // nothing.
                EXPECT_TRUE(alpha == 0 || alpha == 255) << "piece " << p << " pixel " << x << "," << y;
                if (alpha != 255)
                    continue;
                // The union of unit rectangles is the bounding box of the opaque pixels. It stays
                // empty, with a width of 0, if a piece has none.
                opaque |= QRect(x, y, 1, 1);
                ++cover[size_t(at.y() + y) * kBoardWidth + at.x() + x];
                board.setPixel(at.x() + x, at.y() + y, piece.pixel(x, y));
            }
        EXPECT_GE(opaque.width(), minSide) << "piece " << p;
        EXPECT_GE(opaque.height(), minSide) << "piece " << p;
    }
    double error = 0;
    for (int y = 0; y < kBoardHeight; ++y)
        for (int x = 0; x < kBoardWidth; ++x) {
            const bool inside = picture.contains(x, y);
            // The first board pixel covered twice, left uncovered inside the picture, or covered
            // outside it ends the check with −1.
            if (cover[size_t(y) * kBoardWidth + x] != (inside ? 1 : 0)) {
                ADD_FAILURE() << "board pixel " << x << "," << y << " covered "
                              << cover[size_t(y) * kBoardWidth + x] << " times";
                return -1;
            }
            if (inside) {
                const QRgb a = board.pixel(x, y), b = scaled.pixel(x - picture.x(), y - picture.y());
                error += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
            }
        }
    // The result is the mean summed channel difference per picture pixel, 0..765, and −1 marks a
    // structural failure.
    return error / (double(size.width()) * size.height());
}

std::string checkedWith(const fs::path& data, const MadePuzzle& made)
{
    char head[16];
    // For 24 pieces the head line reads "024 NO". Counts above 999 would need more digits than the
    // three-digit padding gives.
    std::snprintf(head, sizeof head, "%03d NO", made.layout.count);
    std::string layout = made.description + "\r\n" + head + "\r\n";
    for (int i = 0; i < made.layout.count; ++i)
        layout += "0540 0960\r\n";
    writeBytes(data / "num_schema.txt", layout);
    // The folder gets a small executable shell script before the check runs. Only the owner gets
    // permissions on it.
    writeBytes(data / "attesa", "#!/bin/sh\n");
    fs::permissions(data / "attesa", fs::perms::owner_all);
    std::string problems;
    // Each problem takes one line, so an empty string means the folder passed.
    for (const Problem& problem : checkDataFolder(data))
        problems += problem.describe() + "\n";
    return problems;
}
