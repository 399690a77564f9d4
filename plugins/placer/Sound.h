#pragma once

#include <QObject>
#include <memory>
#include <string>
#include <vector>

class QMediaPlayer;
class QAudioOutput;

namespace muralo::placer {

// Plays one sound or music file at a time, in the background.
class SoundPlayer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Stops what plays and starts path; false when it cannot start (a missing or unreadable file).
    virtual bool Play(const std::string& path) = 0;
    virtual void Stop() = 0;

Q_SIGNALS:
    // The file turned out unplayable, or no audio device would take it: nothing plays any more.
    void Failed();
};

// Qt Multimedia; the player and its audio output are made at the first sound, so a plug-in that never
// plays one never starts the media backend.
class MediaSoundPlayer : public SoundPlayer {
    Q_OBJECT
public:
    using SoundPlayer::SoundPlayer;
    ~MediaSoundPlayer() override;
    bool Play(const std::string& path) override;
    void Stop() override;

private:
    QMediaPlayer* m_player = nullptr;
    QAudioOutput* m_output = nullptr;
};

// The data folders of the XDG base directories: $XDG_DATA_HOME (or ~/.local/share), then
// $XDG_DATA_DIRS (or /usr/local/share and /usr/share).
std::vector<std::string> XdgDataDirs();
// The sound the rule editor proposes: a short notice of the freedesktop sound theme that exists in one of
// dataDirs, "" when none does.
std::string DefaultSoundFile(const std::vector<std::string>& dataDirs);

} // namespace muralo::placer
