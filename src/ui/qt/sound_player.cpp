#include "ui/qt/sound_player.h"

#include <QFileInfo>
#include <QSoundEffect>
#include <QUrl>

SoundPlayer::SoundPlayer(QObject* parent) : QObject(parent) {}

SoundPlayer::~SoundPlayer() = default;   // the effects are children

void SoundPlayer::play(const QString& path)
{
    // Cut off whatever still plays, also when the new sound cannot play.
    if (current_)
        current_->stop();
    current_ = nullptr;

    auto it = effects_.find(path);
    if (it == effects_.end()) {
        const QFileInfo info(path);
        if (!info.isFile() || !info.isReadable())
            return;   // silent, and asked again next time: the file may appear later
        auto* e = new QSoundEffect(this);
        e->setSource(QUrl::fromLocalFile(info.absoluteFilePath()));
        it = effects_.emplace(path, e).first;
    }
    current_ = it->second;
    // Still loading: Qt starts it as soon as the data is ready. A decoding
    // error or a missing audio device leaves it silent.
    current_->play();
}

QSoundEffect* SoundPlayer::effect(const QString& path) const
{
    auto it = effects_.find(path);
    return it == effects_.end() ? nullptr : it->second;
}
