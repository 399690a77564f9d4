#pragma once

#include "app/core/CommandLine.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

namespace muralo {

class ChangeScheduler;
class TWallpaperStorage;
class WallpaperApplier;

// Why a command line cannot be acted on: "<token>: not a picture Muralo can show (<reason>)" for the
// first token that names an existing regular file whose first bytes show no picture format, or a format
// with no decoder here, or that names a pipe or a device under a picture's name; "" when there is none.
// Asked before a start does anything, and before a command line is handed over, so that neither acts on
// half of it. A picture path that names nothing is left to the "File ... not found" of the wallpaper's
// setting; a picture that passes and still cannot be decoded is told as that is.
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

    // Why the picture a command line named was not shown; "" when it was (or none was named).
    using Done = std::function<void(const std::string& failure)>;

    // Acts on a command line (`given` false: the program's own) and returns at once; `done` runs once it is
    // acted on: the picture it named is shown, or not. Its picture source is resolved at once, except a folder,
    // which is scanned first; `resolved` runs when CmdLineWallpaperSet is known (within this call when no scan
    // is needed). Command lines are acted on one after the other.
    void ParseParamStr(const std::string& text, bool given, const std::string& workingDir, Done done,
                       std::function<void()> resolved = {});
    // A command line handed over by a second start; `done` gives the answer that goes back to it.
    void WMCOPYDATA(const std::string& text, const std::string& workingDir, Done done);
    void RunCloseTimer();
    void StopScan();

    TWallpaperStorage* CmdLineWStorage() { return m_cmdLineWStorage.get(); }

    bool DebugMode = false;
    bool CmdLineWallpaperSet = false;
    std::int32_t CloseDelay = 0;

private:
    struct Run {
        ParamRequest request;
        std::string workingDir;
        bool given = false;
        TWallpaperStyle style{};
        std::size_t next = 0; // the next source to try
        Done done;
        std::function<void()> resolved;
    };
    void Begin(std::shared_ptr<Run> run);
    // Tries the sources from run->next on until one gives a picture (a folder answers later).
    void NextSource(const std::shared_ptr<Run>& run);
    void SetImage(const std::shared_ptr<Run>& run, const std::string& image);
    // Asks for the change to image, drawn from the source before run->next.
    void Show(const std::shared_ptr<Run>& run, const std::string& image);
    // The next picture of the list that is the source before run->next, its marks saved.
    std::string NextFromList(const std::shared_ptr<Run>& run);
    void End(const std::shared_ptr<Run>& run, const std::string& failure);

    WallpaperApplier& m_applier;
    ChangeScheduler& m_scheduler;
    std::string m_ownCommandLine;
    std::string m_workingDir;
    std::unique_ptr<TWallpaperStorage> m_cmdLineWStorage;
    std::shared_ptr<Run> m_running;
    std::deque<std::shared_ptr<Run>> m_waiting;
};

} // namespace muralo
