#pragma once
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <vector>

#include "game/form.h"
#include "ui/qt/picture_store.h"

// What a picture on the canvas shows, so that the sharper pictures of the
// puzzle can stand in for it.
struct PictureRole {
    enum Kind { Other, Piece, Outline, Preview };
    Kind kind = Other;
    int slot = -1;   // the piece's slot, for Piece
};

// The scale a frame is drawn at, in the device pixels the painter writes.
struct FrameScale {
    QPointF origin;            // the design client area's top-left corner, on a whole device pixel
    double k = 1;              // device pixels per design pixel
    double pictureScale = 1;   // of the pictures made for the frame: k, or while the size changes the one before
};

// One picture of a frame: where it goes and what it is drawn from.
struct FrameItem {
    enum class Source {
        Made,      // a 1x picture made at `made` in `look` (kept by the store), drawn over `target`
        Sharp,     // a picture of the sharper set, drawn over `target`
        Interim,   // a 1x picture kept at its own size in `look` and enlarged smoothly, while sharper ones are made
    };
    const QImage* picture;
    PictureRole role;
    Source source;
    Look look;
    QSize made;
    QRectF target;   // device pixels, the look's room included
};

// What a frame of the Form shows, bottom first: the background picture, then
// the visible images in drawing order, each at its place in device pixels
// and drawn from the 1x picture made at the frame's scale, from the
// puzzle's sharper pictures (`sharp`) where they have it, or from the 1x
// picture enlarged while the sharper ones are made. Places and sizes are
// rounded once, so a picture's size does not change with its place and a
// drag never makes a picture again. The items point into `form` and `sharp`.
std::vector<FrameItem> planFrame(const Form& form, const FrameScale& at, const PictureStore::Sharp& sharp);
