#include "ui/qt/companion_pictures.h"

#include <QtGlobal>
#include <algorithm>
#include <exception>
#include <malloc.h>
#include <system_error>

#include "common/datafolder.h"
#include "common/puzzle_format.h"
#include "ui/qt/piece_shadow.h"

namespace fs = std::filesystem;

namespace {

// The part of a premultiplied picture that is not fully see-through; an
// empty rectangle when all of it is.
QRect opaquePart(const QImage& picture)
{
    int left = picture.width(), right = -1, top = -1, bottom = -1;
    for (int y = 0; y < picture.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        int x = 0;
        while (x < picture.width() && qAlpha(line[x]) == 0)
            ++x;
        if (x == picture.width())
            continue;
        int last = picture.width() - 1;
        while (qAlpha(line[last]) == 0)
            --last;
        left = std::min(left, x);
        right = std::max(right, last);
        if (top < 0)
            top = y;
        bottom = y;
    }
    return top < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

// Two pieces that meet share each pixel of their cut, as much of it to each
// as the cut gives (a and 1 - a); drawn one over the other, the board under
// them would show through by a(1 - a), a faint line along every cut of a
// solved puzzle. With each piece's smooth edge made twice as opaque (up to
// whole), one of the two always covers such a pixel whole: no line, and the
// free edges stay smooth, half a device pixel sharper.
void doubleTheEdges(QImage& piece)
{
    for (int y = 0; y < piece.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(piece.scanLine(y));
        for (int x = 0; x < piece.width(); ++x) {
            const int a = qAlpha(line[x]);
            if (a == 0 || a == 255)
                continue;
            const int to = std::min(255, 2 * a);
            line[x] = qRgba(qRed(line[x]) * to / a, qGreen(line[x]) * to / a, qBlue(line[x]) * to / a, to);
        }
    }
}

} // namespace

CompanionPictures::CompanionPictures(fs::path data, std::string key) : data_(std::move(data)), key_(std::move(key)) {}

bool CompanionPictures::present()
{
    if (!isPlainFileName(key_))
        return false;
    std::error_code ec;
    return fs::exists(findInFolder(data_, sharpCutFileName(key_)), ec) ||
           fs::exists(findInFolder(data_, sharpPictureFileName(key_)), ec);
}

std::shared_ptr<const SharpSet> CompanionPictures::make(double scale, qreal dpr, QSize previewOneX,
                                                        const std::atomic<bool>& stop)
{
    try {
        SharpRead read = readSharpPuzzle(data_, key_);
        if (!read.puzzle) {
            if (!read.problem.empty())
                qWarning("%s: %s (il puzzle si vede con le sue immagini normali)", (data_ / read.file).string().c_str(),
                         read.problem.c_str());
            return nullptr;
        }
        auto set = std::make_shared<SharpSet>();
        set->scale = scale;
        set->dpr = dpr;
        // The preview first: decoding it at its size takes some memory for
        // a moment, better before the pieces are there.
        set->previewOneX = previewOneX;
        if (!previewOneX.isEmpty()) {
            set->preview =
                read.puzzle->preview(QSize(qRound(previewOneX.width() * scale), qRound(previewOneX.height() * scale)));
            set->preview.setDevicePixelRatio(dpr);
        }
        {
            const SharpScale whole(read.puzzle, scale);
            const QMargins room = shadowMargins(scale);
            // Each piece loose, as a dealt puzzle shows them all, without
            // the see-through part around it: a tenth of their memory.
            for (int i = 0; i < read.puzzle->count(); ++i) {
                if (stop)
                    return nullptr;
                QImage drawn = whole.piece(i);
                doubleTheEdges(drawn);
                QImage loose = withShadow(drawn, scale);
                const QRect kept = opaquePart(loose);
                SharpSet::Piece piece{read.puzzle->pieceBox(i).size(), drawn.size(), QImage(), true,
                                      kept.translated(-room.left(), -room.top()), {}};
                // The plain piece's rim, on the pixels kept.
                for (const uint32_t r : rimOf(drawn)) {
                    const int at = int(r >> 8), x = at % drawn.width() + room.left() - kept.left(),
                              y = at / drawn.width() + room.top() - kept.top();
                    piece.rim.push_back(uint32_t(y * kept.width() + x) << 8 | (r & 0xffu));
                }
                piece.picture = kept == loose.rect() ? std::move(loose) : loose.copy(kept);
                set->pieces.push_back(std::move(piece));
            }
            set->places = whole.withoutPicture();
        }
        // The photo let go before the outline is drawn: the two are never in
        // memory together; the outlines once it is drawn.
        read.puzzle.reset();
        // And what reading and drawing left free in the heap goes back to
        // the system too: that is the memory the outline takes next.
        malloc_trim(0);
        if (stop)
            return nullptr;
        set->outline = set->places->outline(set->places->inkRect());
        set->outline.setDevicePixelRatio(dpr);
        set->places = set->places->withoutPicture(false);
        return set;
    } catch (const std::exception& e) {
        qWarning("%s: %s", (data_ / sharpCutFileName(key_)).string().c_str(), e.what());
        return nullptr;
    }
}
