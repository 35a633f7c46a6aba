#pragma once
#include <QImage>
#include <QMargins>
#include <cstdint>
#include <vector>

// How a loose piece stands out from the table whatever its colours: a thin
// dark edge along its own outline and a soft shadow a little below and to
// the right, both outside the piece, so its own pixels stay as they are (a
// white piece on the white table shows its outline). A piece on its place
// is drawn plain: the finished picture is whole.
//
// The edge and the shadow are black and only add opacity around the piece,
// so a piece's premultiplied colours are the same with and without them;
// only the opacity of its smooth rim has to be kept to draw it plain again.

// The room the edge and the shadow take around a piece drawn at `k` device
// pixels per design pixel, in device pixels.
QMargins shadowMargins(double k);

// `piece` (any format) as premultiplied ARGB, grown by shadowMargins(k),
// with its edge and shadow: the loose piece drawn at `k`.
QImage withShadow(const QImage& piece, double k);

// Adds the edge and the shadow of the piece `image` holds (premultiplied
// ARGB, with room around the piece) at `k`, in place. The pixels the piece
// covers only in part (its smooth rim) are what `rimOf` keeps beforehand.
void addShadow(QImage& image, double k);

// The pixels of a plain piece (premultiplied ARGB) that it covers only in
// part, as index << 8 | opacity; with them, `removeShadow` draws the same
// piece plain again from its shadowed picture.
std::vector<uint32_t> rimOf(const QImage& plain);
void removeShadow(QImage& image, const std::vector<uint32_t>& rim);

// `piece` as premultiplied ARGB grown by one pixel on every side, every
// see-through pixel next to an opaque one made opaque in its colour. Two
// pieces that meet, each so grown and enlarged smoothly, still cover the
// seam between them whole: the smooth rim of each lies over the other.
QImage grownByAPixel(const QImage& piece);
