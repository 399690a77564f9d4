/*
 * Plays rule sounds one at a time through a media player made on first use. It also finds a
 * default sound among the freedesktop sound theme files in the XDG data folders.
 */
#include "plugins/placer/Sound.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QUrl>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace muralo::placer {

MediaSoundPlayer::~MediaSoundPlayer() {
    if (m_player)
        m_player->stop();
}

bool MediaSoundPlayer::Play(const std::string& path) {
    // The previous sound stops even when the new file turns out to be unplayable.
    if (m_player)
        m_player->stop();
    struct stat st {};
    // The backend only reports a missing file later and asynchronously; such a file is passed over now.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(path.c_str(), R_OK) != 0)
        return false;
    // Made only once a playable file arrives, both as children of this object. Failed then reports
    // any later backend error.
    if (!m_player) {
        m_player = new QMediaPlayer(this);
        m_output = new QAudioOutput(this);
        m_player->setAudioOutput(m_output);
        connect(m_player, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error error) {
            if (error != QMediaPlayer::NoError)
                Q_EMIT Failed();
        });
    }
    m_player->setSource(QUrl::fromLocalFile(QString::fromStdString(path)));
    m_player->play();
    return true;
}

void MediaSoundPlayer::Stop() {
    if (m_player)
        m_player->stop();
}

std::vector<std::string> XdgDataDirs() {
    std::vector<std::string> dirs;
    const char* home = std::getenv("XDG_DATA_HOME");
    // XDG_DATA_HOME counts only when it is absolute. Otherwise $HOME/.local/share is used, and
    // neither when HOME is empty or unset.
    if (home && *home == '/')
        dirs.push_back(home);
    else if (const char* user = std::getenv("HOME"); user && *user)
        dirs.push_back(std::string(user) + "/.local/share");
    const char* system = std::getenv("XDG_DATA_DIRS");
    std::string list = system && *system ? system : "/usr/local/share:/usr/share";
    std::size_t start = 0;
    // Empty and relative entries are skipped: "/a::b:/c" yields /a and /c. When end reaches the
    // list's size, start moves past it and the loop stops.
    while (start <= list.size()) {
        const std::size_t end = std::min(list.find(':', start), list.size());
        if (end > start && list[start] == '/')
            dirs.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return dirs;
}

std::string DefaultSoundFile(const std::vector<std::string>& dataDirs) {
    // The theme's short notices, the plainest first.
    for (const char* name : {"bell", "message", "complete", "dialog-information"})
        for (const std::string& dir : dataDirs)
            for (const char* extension : {".oga", ".ogg", ".wav"}) {
                // The name is the outer loop, so a bell in any folder beats a message in the first
                // folder. Within a folder, .oga comes before .ogg and .wav.
                const std::string path = dir + "/sounds/freedesktop/stereo/" + name + extension;
                struct stat st {};
                if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
                    return path;
            }
    // Empty when no folder holds any of these files.
    return {};
}

} // namespace muralo::placer
