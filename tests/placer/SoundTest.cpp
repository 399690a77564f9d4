/*
 * Tests the Placer's sound side in three parts. MediaSoundPlayer::Play must return false at once
 * for paths that cannot start. DefaultSoundFile must look for a freedesktop sound-theme file in a
 * list of data folders, in order. XdgDataDirs must build that list from the XDG base-directory
 * variables. The tests write real files into temporary folders and change environment variables
 * for the length of a test.
 */
#include "plugins/placer/Sound.h"

#include "PlacerFolder.h"

#include <QCoreApplication>
#include <cstdlib>
#include <gtest/gtest.h>

namespace muralo::placer {
namespace {

// A 16-bit mono PCM wave of a few samples.
std::string TinyWave() {
    // Little-endian writers for the header's 32-bit and 16-bit fields.
    auto u32 = [](std::uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    auto u16 = [](std::uint16_t v) { return std::string{char(v), char(v >> 8)}; };
    const std::string samples(400, '\0');
    // 36 is the header after the size field: "WAVE", the fmt chunk (8 + 16) and the data chunk's
    // 8-byte head. Format 1 (PCM), 1 channel, 8000 Hz, 16000 bytes a second = 8000 × 2, 2-byte
    // blocks, 16 bits; 400 zero bytes are 200 silent samples.
    return "RIFF" + u32(36 + std::uint32_t(samples.size())) + "WAVEfmt " + u32(16) + u16(1) + u16(1) + u32(8000) +
           u32(16000) + u16(2) + u16(16) + "data" + u32(std::uint32_t(samples.size())) + samples;
}

TEST(SoundTest, FilesThatCannotStartArePassedOver) {
    test::PlacerFolder folder;
    folder.Put("sounds/ding.wav", TinyWave());
    std::filesystem::create_directory(folder.Path("a folder.wav"));
    MediaSoundPlayer player;
    int failures = 0;
    QObject::connect(&player, &SoundPlayer::Failed, [&] { ++failures; });
    // A missing file, a folder and an empty path each make Play return false without a start.
    EXPECT_FALSE(player.Play(folder.Path("missing.wav")));
    EXPECT_FALSE(player.Play(folder.Path("a folder.wav")));
    EXPECT_FALSE(player.Play(""));
    // A real file starts, with or without an audio device; whatever the backend reports comes later.
    EXPECT_TRUE(player.Play(folder.Path("sounds/ding.wav")));
    // Events run once between the start and Stop; after Stop the same file must start again.
    QCoreApplication::processEvents();
    player.Stop();
    EXPECT_TRUE(player.Play(folder.Path("sounds/ding.wav")));
}

TEST(SoundTest, DefaultSoundIsATheme) {
    test::PlacerFolder user;
    test::PlacerFolder system;
    const std::string stereo = "sounds/freedesktop/stereo/";
    // Data folders are named without a trailing slash.
    auto dir = [](const test::PlacerFolder& f) { return f.Path().substr(0, f.Path().size() - 1); };
    struct Case {
        const char* what;
        std::vector<std::pair<const test::PlacerFolder*, std::string>> files;
        std::string expected; // relative to the second folder, or "" for none
        bool inUser;
    } cases[] = {
        {"no theme at all", {}, "", false},
        {"a later notice when the first is missing",
         {{&system, stereo + "complete.oga"}},
         stereo + "complete.oga",
         false},
        {"the bell first",
         {{&system, stereo + "complete.oga"}, {&system, stereo + "bell.oga"}},
         stereo + "bell.oga",
         false},
        {"the user's own theme before the system's", {{&user, stereo + "bell.wav"}}, stereo + "bell.wav", true},
    };
    // The cases share the two folders in order and earlier files stay. The third case therefore
    // sees both complete.oga and bell.oga and must pick bell.oga. In the fourth, the user folder's
    // bell.wav wins over the system's bell.oga.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& [folder, name] : c.files)
            folder->Put(name, "sound");
        // The user folder is listed first, so it is searched first.
        const std::string found = DefaultSoundFile({dir(user), dir(system)});
        EXPECT_EQ(found, c.expected.empty() ? "" : (c.inUser ? user.Path() : system.Path()) + c.expected);
    }
}

TEST(SoundTest, DataFoldersFollowTheBaseDirectories) {
    // Both variables are saved here and restored at the end, so later tests see the environment
    // unchanged.
    const char* oldHome = std::getenv("XDG_DATA_HOME");
    const char* oldDirs = std::getenv("XDG_DATA_DIRS");
    const std::string keepHome = oldHome ? oldHome : "";
    const std::string keepDirs = oldDirs ? oldDirs : "";
    ::setenv("XDG_DATA_HOME", "/u/share", 1);
    ::setenv("XDG_DATA_DIRS", "/a:relative::/b", 1);
    // XDG_DATA_HOME comes first; the relative and the empty entries of XDG_DATA_DIRS are dropped.
    EXPECT_EQ(XdgDataDirs(), (std::vector<std::string>{"/u/share", "/a", "/b"}));
    ::setenv("HOME", std::getenv("HOME") ? std::getenv("HOME") : "/root", 1);
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("XDG_DATA_DIRS");
    // With both unset, the defaults are $HOME/.local/share, then /usr/local/share and /usr/share.
    EXPECT_EQ(XdgDataDirs(), (std::vector<std::string>{std::string(std::getenv("HOME")) + "/.local/share",
                                                       "/usr/local/share", "/usr/share"}));
    // A variable that was unset before is unset again rather than set to empty.
    oldHome ? ::setenv("XDG_DATA_HOME", keepHome.c_str(), 1) : ::unsetenv("XDG_DATA_HOME");
    oldDirs ? ::setenv("XDG_DATA_DIRS", keepDirs.c_str(), 1) : ::unsetenv("XDG_DATA_DIRS");
}

} // namespace
} // namespace muralo::placer
