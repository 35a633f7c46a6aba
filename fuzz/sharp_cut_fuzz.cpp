// The cut companion (PICTURE_n.hd.cut) as a damaged disk or a crafted file
// may leave it: the reader refuses it with words, or every number it accepts
// keeps the puzzle's picture on the board and every piece inside the picture,
// so that placing the pieces at a scale stays within the board.
//
// The input is the file without its closing hash: the target seals it, so
// that the runs reach the numbers behind the hash check.

#include <QCryptographicHash>
#include <QRectF>
#include <cmath>

#include "common/puzzle_format.h"
#include "fuzz_world.h"
#include "catalogue/sharp_scale.h"
#include "maker/sharp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string bytes(reinterpret_cast<const char*>(data), size);
    const QByteArray hash =
        QCryptographicHash::hash(QByteArrayView(bytes.data(), qsizetype(bytes.size())), QCryptographicHash::Blake2b_256);
    bytes.append(hash.constData(), size_t(hash.size()));

    const SharpRead read = decodeSharpCut(bytes);
    if (!read.puzzle) {
        FUZZ_CHECK(!read.problem.empty(), "refused without a word");
        return 0;
    }
    const SharpPuzzle& puzzle = *read.puzzle;
    const QRect board(0, 0, kBoardWidth, kBoardHeight);
    const QRect picture(puzzle.offset(), puzzle.pictureSize());
    FUZZ_CHECK(board.contains(picture) && puzzle.count() >= 1 && puzzle.count() <= kSlotCount &&
                   puzzle.outlines().size() == size_t(puzzle.count()),
               "a picture off the board was taken");
    for (int i = 0; i < puzzle.count(); ++i) {
        const QRect box = puzzle.pieceBox(i);
        FUZZ_CHECK(!box.isEmpty() && QRect(QPoint(0, 0), puzzle.pictureSize()).contains(box),
                   "piece %d outside the picture was taken", i);
        for (const QPointF& p : puzzle.outlines()[size_t(i)])
            FUZZ_CHECK(p.x() >= 0 && p.y() >= 0 && p.x() <= picture.width() && p.y() <= picture.height(),
                       "an outline of piece %d outside the picture was taken", i);
    }
    // Placed at a scale: every piece on its place lands within the board.
    const SharpScale scale(read.puzzle, 1.5);
    const QRectF outline = QRectF(scale.outlineRect()).adjusted(-8, -8, 8, 8);
    for (int i = 0; i < puzzle.count(); ++i) {
        const QRect box = puzzle.pieceBox(i);
        const QRectF shown(QPointF(kBoardLeft + puzzle.offset().x() + box.left(),
                                   kBoardTop + puzzle.offset().y() + box.top()),
                           QSizeF(box.size()));
        const QRectF target = scale.pieceTarget(i, shown);
        FUZZ_CHECK(std::isfinite(target.left()) && std::isfinite(target.width()) && outline.contains(target),
                   "piece %d placed off the board", i);
    }
    return 0;
}
