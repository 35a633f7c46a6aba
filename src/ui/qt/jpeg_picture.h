#pragma once
#include <QByteArray>
#include <QImage>
#include <QSize>

// A JPEG held in memory, decoded by libjpeg-turbo into a Format_RGB32
// picture. Unlike QImage's own reading it needs no Qt plugin and no
// application object, so the program's own pictures can be decoded on other
// threads from the first line of main on. With `atLeast` valid, the picture
// is decoded at the smallest of 1/1, 1/2, 1/4 and 1/8 of its size that still
// covers it. Null when the bytes are not a JPEG it can read.
QImage decodeJpeg(const QByteArray& bytes, QSize atLeast = {});
