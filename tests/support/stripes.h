#pragma once
// A photo of fine stripes and how much of their contrast a picture keeps:
// what tells a sharp picture from an enlarged one.
#include <QImage>
#include <QRect>
#include <cstdlib>

// Black and white stripes `width` pixels wide, across.
inline QImage stripes(QSize size, int width)
{
    QImage img(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            img.setPixel(x, y, (x / width) % 2 ? qRgb(250, 250, 250) : qRgb(10, 10, 10));
    return img;
}

// How much of the stripes' light and dark a picture keeps over `area`: the
// mean difference of grey between pixels one stripe apart, as a share of
// white against black.
inline double stripeContrast(const QImage& img, const QRect& area, int width)
{
    double sum = 0;
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x + width <= area.right(); ++x) {
            sum += std::abs(qGray(img.pixel(x, y)) - qGray(img.pixel(x + width, y)));
            ++n;
        }
    return sum / n / 255.0;
}
