#pragma once
#include <QObject>
#include <QString>
#include <map>

class QSoundEffect;

// Asynchronous WAV playback. Each file gets one sound effect, loaded once on
// its first use (Qt decodes it off the user-interface thread); a new sound
// stops the one still playing. A missing file, a file that cannot be decoded
// or a machine without an audio device all end in silence, never in an error.
class SoundPlayer : public QObject {
public:
    explicit SoundPlayer(QObject* parent = nullptr);
    ~SoundPlayer() override;

    void play(const QString& path);

    // The effect made for a file, or null when none was (the file was missing).
    QSoundEffect* effect(const QString& path) const;
    // The effect asked to play last, or null.
    QSoundEffect* current() const { return current_; }

private:
    std::map<QString, QSoundEffect*> effects_;
    QSoundEffect* current_ = nullptr;
};
