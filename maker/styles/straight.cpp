// The straight cut: the classic grid with plain straight edges and no tabs,
// an easy puzzle for children.
#include <stdexcept>

#include "maker/cut_style.h"
#include "maker/edges.h"

namespace {

constexpr double kMaxCell = 52;   // the classic grid: the same picture for the same count

Layout plan(QSize photo, int wanted)
{
    // No tabs to hold: any cell a player can grab will do, where the
    // classic cut needs larger ones.
    return planGrid(photo, wanted, kMaxCell, kMinPieceSide);
}

std::vector<Outline> cut(const Layout& layout, Random&)
{
    const int cols = layout.cols, rows = layout.rows, width = layout.picture.width(), height = layout.picture.height();
    if (cols < 1 || rows < 1 || width < cols || height < rows)
        throw std::invalid_argument("grid larger than its picture");
    auto corner = [&](int c, int r) { return QPointF(double(width) * c / cols, double(height) * r / rows); };
    std::vector<Outline> outlines;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            outlines.push_back({corner(c, r), corner(c + 1, r), corner(c + 1, r + 1), corner(c, r + 1)});
    return outlines;
}

}   // namespace

extern const CutStyle kStraight;
const CutStyle kStraight{"dritto", "Dritto", "tagli dritti senza incastri, facile per i bambini", 1, kMaxPieces, plan,
                         cut};
