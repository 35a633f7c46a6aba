// puzzle-floor: the least a Qt Widgets window like the game's costs to start,
// the floor the game's own start is measured against: the game's client size
// under the game's menu bar, painted white, and nothing else.
#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QPalette>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("puzzle"));
    window.menuBar()->setNativeMenuBar(false);
    for (const char* caption : {"&Soluzione", "&Nuovo schema", "&Ricomincia", "&Salva schema ed esci",
                                "&Scopri l'icona", "&Istruzioni"})
        window.menuBar()->addAction(QString::fromUtf8(caption));
    auto* client = new QWidget;
    client->setFixedSize(1194, 637);
    QPalette white = client->palette();
    white.setColor(QPalette::Window, Qt::white);
    client->setPalette(white);
    client->setAutoFillBackground(true);
    window.setCentralWidget(client);
    window.show();
    return app.exec();
}
