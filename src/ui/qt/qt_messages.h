#pragma once
#include <QString>
#include <QtGlobal>

// Qt warns at every start without XDG_RUNTIME_DIR ("QStandardPaths:
// XDG_RUNTIME_DIR not set, defaulting to ..."), when it looks whether it
// runs in a sandbox. The game and its waiting program need no runtime folder
// (the game keeps its socket in the player's state folder then): that
// warning alone is left out of their output. Every other message goes where
// it went.
inline void quietRuntimeFolderWarning()
{
    static QtMessageHandler next = nullptr;
    next = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (type == QtWarningMsg && text.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set")))
            return;
        next(type, context, text);
    });
}
