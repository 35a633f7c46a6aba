#pragma once
#include <QImage>
#include <string>

// The first picture of a GIF file read with giflib, the way the game keeps
// its pictures: a byte a pixel, a palette of the colours used in the order
// they first appear, fully see-through pixels all 0. For the 209 small
// pictures of a puzzle's load: QImageReader tries every installed format
// plugin on each file first.
//
// Null when the file is not a GIF this reading covers (not a GIF, damaged,
// larger than 4096 x 4096, a first picture that does not fill the GIF's
// screen, or indices outside its palette): the caller then reads it as any
// other picture.
QImage readGifPicture(const std::string& path);
