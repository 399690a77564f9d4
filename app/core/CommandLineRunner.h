#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace muralo {

class ChangeScheduler;
class TWallpaperStorage;
class WallpaperApplier;

// Why a command line cannot be acted on: "<token>: not a picture Muralo can show (<reason>)" for the
// first token that names an existing regular file whose format, by its extension or else by its first
// bytes, is unknown or has no decoder here; "" when there is none. Asked before a start does anything,
// and before a command line is handed over, so that neither acts on half of it. A picture path that
// names nothing is left to the "File ... not found" of the wallpaper's setting.
std::string RefusedPicture(const std::string& commandLine, const std::string& workingDir);
// The file the command line's picture will be loaded from, as the runner resolves it, when that is
// known before it runs: the first source is a picture that exists. "" otherwise (a folder or a list
// comes first, or there is no picture).
std::string FirstPicture(const std::string& commandLine, const std::string& workingDir);

// Acts on a command line: the program's own at start, or one handed over by a second start.
class CommandLineRunner {
public:
    CommandLineRunner(WallpaperApplier& applier, ChangeScheduler& scheduler, std::string ownCommandLine,
                      std::string workingDir);
    ~CommandLineRunner();

    // `given` false: the program's own command line. Returns "" when done, else why the picture
    // it named was not shown.
    std::string ParseParamStr(const std::string& text, bool given, const std::string& workingDir);
    std::string ParseParamStr() { return ParseParamStr(std::string(), false, m_workingDir); }
    // A command line handed over by a second start; the answer goes back to it.
    std::string WMCOPYDATA(const std::string& text, const std::string& workingDir);
    void RunCloseTimer();
    void StopScan();

    TWallpaperStorage* CmdLineWStorage() { return m_cmdLineWStorage.get(); }

    bool DebugMode = false;
    bool CmdLineWallpaperSet = false;
    std::int32_t CloseDelay = 0;

private:
    WallpaperApplier& m_applier;
    ChangeScheduler& m_scheduler;
    std::string m_ownCommandLine;
    std::string m_workingDir;
    std::unique_ptr<TWallpaperStorage> m_cmdLineWStorage;
};

} // namespace muralo
