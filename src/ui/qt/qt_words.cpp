/*
 * Loads Qt's own Italian translations from its installed translations folder and installs them on
 * the application, returning whether both steps succeeded.
 */
#include "ui/qt/qt_words.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

bool speakItalian(QCoreApplication& app)
{
    // Parented to the application, the translator lives as long as the application does.
    auto* words = new QTranslator(&app);
    if (!words->load(QLocale(QLocale::Italian, QLocale::Italy), QStringLiteral("qtbase"), QStringLiteral("_"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete words;
        return false;
    }
    return app.installTranslator(words);
}
