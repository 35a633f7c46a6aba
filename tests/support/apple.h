#pragma once
// A photo of a red apple on a white ground, as a product shot is: most of
// a puzzle made of it is white pieces, which the white table would hide.
#include <QColor>
#include <QImage>
#include <QPainter>

inline QImage applePhoto(QSize size)
{
    QImage photo(size, QImage::Format_RGB32);
    photo.fill(Qt::white);
    QPainter painter(&photo);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(200, 25, 30));
    painter.drawEllipse(QPointF(size.width() / 2.0, size.height() / 2.0), size.height() * 0.3, size.height() * 0.3);
    return photo;
}
