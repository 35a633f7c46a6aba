// Renders the four pictures the game's window carries, from their editable
// sources, into the given folder:
//   outline.jpg       672 x 506  white, a blue outline grid of 14 x 11 interlocking pieces
//   sample.jpg        250 x 183  a sample photograph
//   instructions.jpg  568 x 450  the instructions in Italian, from a text file
//   banner.jpg       1791 x 369  a logo and a line of lettering, from a text file
// Usage: make-pictures OUT_DIR SAMPLE_PHOTO INSTRUCTIONS_TXT BANNER_TXT
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTextDocument>

#include <cstdio>

#include "maker/cut_style.h"
#include "maker/raster.h"

namespace {

// One blue shared by the outline grid, the instructions' frame and title, the logo's fourth piece,
// the banner's lettering and an entry of the icon's palette.
const QColor kBlue(30, 70, 210);

// The lines of a source text, notes ("#") left out.
QStringList sourceLines(const QString& path)
{
    // An unreadable file gives an empty list, which makes the picture functions below return a
    // null image, so save() reports the failure.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines;
    for (const QString& line : QString::fromUtf8(file.readAll()).split('\n')) {
        QString l = line;
        // The '\r' of a CRLF line ending is cut before the '#' test.
        if (l.endsWith('\r'))
            l.chop(1);
        if (!l.startsWith('#'))
            lines << l;
    }
    // Leading blank lines are dropped so that lines.first() is the title for the instructions and
    // the lettering for the banner.
    while (!lines.isEmpty() && lines.first().trimmed().isEmpty())
        lines.removeFirst();
    return lines;
}

// Expects a non-empty outline, because outline[0] is read unchecked; the points become one closed
// polygon.
QPainterPath pathOf(const std::vector<QPointF>& outline)
{
    QPainterPath path;
    path.moveTo(outline[0]);
    for (size_t i = 1; i < outline.size(); ++i)
        path.lineTo(outline[i]);
    path.closeSubpath();
    return path;
}

QImage outlinePicture()
{
    // A 14 x 11 grid gives 154 pieces over the board's size. The seed is a constant, taken neither
    // from time nor from input.
    const Layout grid{QSize(kBoardWidth, kBoardHeight), 14 * 11, 14, 11};
    Random random(1411);
    const Cut cut = rasterise(grid, defaultCutStyle().cut(grid, random));
    return drawOutline(cut, grid.picture, QPoint(0, 0), kBlue);
}

QImage samplePicture(const QString& photoPath)
{
    const QImage photo(photoPath);
    if (photo.isNull())
        return {};
    const QSize size(250, 183);
    // The photo is scaled to cover 250 x 183 and then cropped around its centre. For example, a
    // 1000 x 600 photo scales to 305 x 183, and the crop starts at x = (305 - 250) / 2 = 27.
    const QImage scaled = photo.scaled(size, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    return scaled.copy((scaled.width() - size.width()) / 2, (scaled.height() - size.height()) / 2, size.width(), size.height());
}

QImage instructionsPicture(const QStringList& lines)
{
    // No lines gives a null image, reported as a failure by save().
    if (lines.isEmpty())
        return {};
    const QSize size(568, 450);
    QImage img(size, QImage::Format_RGB32);
    img.fill(QColor(255, 253, 242));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(QPen(kBlue, 4));
    // With a 4 px pen centred on the path, a rectangle inset by 2 keeps the whole stroke inside
    // the image, from 0 to 4 on each edge.
    p.drawRect(QRectF(2, 2, size.width() - 4, size.height() - 4));

    QFont titleFont("Liberation Sans");
    titleFont.setPixelSize(30);
    titleFont.setBold(true);
    p.setFont(titleFont);
    p.setPen(kBlue);
    const QRect titleBox(0, 14, size.width(), 40);
    p.drawText(titleBox, Qt::AlignCenter, lines.first().trimmed());

    // Paragraphs and list items as simple HTML, shrunk until they fit.
    QString html, list;
    QString paragraph;
    // A blank line ends both a paragraph and a list. A "- " line ends the paragraph and adds an
    // item. Any other line ends the list and joins the paragraph with a space.
    auto flushParagraph = [&]() {
        if (!paragraph.isEmpty())
            html += "<p>" + paragraph.toHtmlEscaped() + "</p>";
        paragraph.clear();
    };
    auto flushList = [&]() {
        if (!list.isEmpty())
            html += "<ul>" + list + "</ul>";
        list.clear();
    };
    for (int i = 1; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        if (line.isEmpty()) {
            flushParagraph();
            flushList();
        } else if (line.startsWith("- ")) {
            flushParagraph();
            list += "<li>" + line.mid(2).toHtmlEscaped() + "</li>";
        } else {
            flushList();
            // The paragraph is kept raw and escaped once, when it is flushed.
            paragraph += (paragraph.isEmpty() ? "" : " ") + line;
        }
    }
    flushParagraph();
    flushList();

    // The box is 516 x 370: 26 px side margins, a top at 62 below the title band, and 18 px below.
    const QRect textBox(26, 62, size.width() - 52, size.height() - 62 - 18);
    QTextDocument doc;
    doc.setDocumentMargin(0);
    doc.setTextWidth(textBox.width());
    doc.setDefaultStyleSheet("p { margin-bottom: 7px; } ul { margin-top: 0px; margin-bottom: 7px; margin-left: 14px; -qt-list-indent: 0; } li { margin: 0px; }");
    // Pixel sizes are tried from 16 down to 9, and the first whose laid-out height fits the box is
    // kept. If none fits, size 9 stays, and drawContents clips to the box.
    for (int px = 16; px >= 9; --px) {
        QFont body("Liberation Sans");
        body.setPixelSize(px);
        doc.setDefaultFont(body);
        doc.setHtml("<body style='color:#202020'>" + html + "</body>");
        if (doc.size().height() <= textBox.height())
            break;
    }
    // The document is laid out from (0,0), so the painter is moved to the box's corner.
    p.translate(textBox.topLeft());
    doc.drawContents(&p, QRectF(0, 0, textBox.width(), textBox.height()));
    p.end();
    return img;
}

// The logo: four interlocking pieces in four colours, cut by the game's own
// cutter, 250 x 250 at the painter's scale.
void drawLogo(QPainter& p, double penWidth)
{
    // The logo is a 2 x 2 cut of 4 pieces; colours go by piece index modulo 4.
    const Layout grid{QSize(250, 250), 4, 2, 2};
    Random random(4);
    const Cut cut = rasterise(grid, defaultCutStyle().cut(grid, random));
    const QColor colours[4] = {QColor(220, 50, 47), QColor(250, 190, 20), QColor(40, 160, 70), kBlue};
    for (size_t i = 0; i < cut.outlines.size(); ++i) {
        p.setPen(QPen(QColor(30, 30, 60), penWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(colours[i % 4]);
        p.drawPath(pathOf(cut.outlines[i]));
    }
}

// The window's icon: the logo at 32 x 32 in 16 colours.
QImage iconPicture()
{
    QImage img(32, 32, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // 290 logo units are the 250 of the logo plus a 20 margin on each side, mapped onto 32 px. The
    // 14-unit pen comes to about 1.5 px.
    p.scale(32.0 / 290, 32.0 / 290);
    p.translate(20, 20);
    drawLogo(p, 14);
    p.end();
    // Index 0 is transparent, and 15 opaque colours follow, 16 entries in all.
    QVector<QRgb> table = {qRgba(0, 0, 0, 0)};
    for (QRgb c : {qRgb(220, 50, 47), qRgb(250, 190, 20), qRgb(40, 160, 70), kBlue.rgb(), qRgb(30, 30, 60),
                   qRgb(255, 255, 255), qRgb(140, 60, 50), qRgb(170, 140, 40), qRgb(40, 100, 60),
                   qRgb(40, 60, 130), qRgb(120, 120, 140), qRgb(200, 120, 40), qRgb(100, 160, 220),
                   qRgb(180, 220, 160), qRgb(80, 40, 40)})
        table.push_back(c);
    QImage indexed(img.size(), QImage::Format_Indexed8);
    indexed.setColorTable(table);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QRgb px = img.pixel(x, y);
            int best = 0;
            // Pixels below half alpha stay at index 0. The others take the nearest of entries 1 to
            // 15 by squared RGB distance.
            if (qAlpha(px) >= 128) {
                long bestDist = -1;
                for (int k = 1; k < table.size(); ++k) {
                    const long dr = qRed(px) - qRed(table[k]), dg = qGreen(px) - qGreen(table[k]),
                               db = qBlue(px) - qBlue(table[k]);
                    const long d = dr * dr + dg * dg + db * db;
                    // The first candidate sets the distance; on a tie the earlier entry is kept.
                    if (bestDist < 0 || d < bestDist) {
                        bestDist = d;
                        best = k;
                    }
                }
            }
            indexed.setPixel(x, y, uint(best));
        }
    return indexed;
}

QImage bannerPicture(const QStringList& lines)
{
    if (lines.isEmpty())
        return {};
    const QSize size(1791, 369);
    QImage img(size, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // A vertical gradient runs from pale blue at the top to white at the bottom.
    QLinearGradient sky(0, 0, 0, size.height());
    sky.setColorAt(0, QColor(228, 238, 255));
    sky.setColorAt(1, QColor(255, 255, 255));
    p.fillRect(img.rect(), sky);

    p.save();
    // At the painter's scale the logo spans 60 to 310, inside the 369 height and left of the text
    // box at 380.
    p.translate(60, 60);
    drawLogo(p, 5);
    p.restore();

    // One line of lettering, as large as fits beside the logo.
    const QString text = lines.first().trimmed();
    // The box spans x 380 to 1741 (1361 wide) and is 289 tall.
    const QRect box(380, 40, size.width() - 380 - 50, size.height() - 80);
    QFont font("Liberation Sans");
    font.setBold(true);
    // Sizes fall from 190 in steps of 5, and the first whose width fits is kept; height is not
    // checked. If none fits, 40 stays.
    for (int px = 190; px >= 40; px -= 5) {
        font.setPixelSize(px);
        if (QFontMetrics(font).horizontalAdvance(text) <= box.width())
            break;
    }
    p.setFont(font);
    p.setPen(QColor(175, 190, 235));
    // The shadow is drawn first so that the blue text lands over it.
    p.drawText(box.translated(7, 7), Qt::AlignVCenter | Qt::AlignLeft, text);   // a soft shadow
    p.setPen(kBlue);
    p.drawText(box, Qt::AlignVCenter | Qt::AlignLeft, text);
    p.end();
    return img;
}

bool save(const QImage& img, const QString& path)
{
    // JPEG at quality 92; a null image counts as a failure without any attempt to write.
    if (img.isNull() || !img.save(path, "JPEG", 92)) {
        std::fprintf(stderr, "make-pictures: non riesco a fare %s\n", qPrintable(path));
        return false;
    }
    return true;
}

}   // namespace

int main(int argc, char** argv)
{
    // Fonts need a GUI application; no display is needed to paint into images.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The platform is chosen when the application is constructed, so the variable must already be
    // set.
    QGuiApplication app(argc, argv);
    if (argc != 5) {
        std::fprintf(stderr, "uso: make-pictures CARTELLA FOTO ISTRUZIONI.txt BANNER.txt\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    // Each save is written before "&& ok", so it always runs even after an earlier failure, and
    // every failure gets reported.
    bool ok = save(outlinePicture(), out + "/outline.jpg");
    ok = save(samplePicture(QString::fromLocal8Bit(argv[2])), out + "/sample.jpg") && ok;
    ok = save(instructionsPicture(sourceLines(QString::fromLocal8Bit(argv[3]))), out + "/instructions.jpg") && ok;
    ok = save(bannerPicture(sourceLines(QString::fromLocal8Bit(argv[4]))), out + "/banner.jpg") && ok;
    // The icon goes to PNG, which keeps the indexed palette's transparent entry that JPEG could
    // not hold.
    if (!iconPicture().save(out + "/icon.png", "PNG")) {
        std::fprintf(stderr, "make-pictures: non riesco a fare %s\n", qPrintable(out + "/icon.png"));
        ok = false;
    }
    return ok ? 0 : 1;
}
