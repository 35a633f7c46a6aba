#pragma once
class QCoreApplication;

// Qt's own words (the buttons of its message boxes, its file dialog where the
// desktop has none of its own) in the game's language, Italian, whatever the
// system's language: from Qt's translations where they are installed.
// Returns whether they were found.
bool speakItalian(QCoreApplication& app);
