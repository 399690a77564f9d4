#include "app/core/CommandLineRunner.h"

#include "app/core/ChangeScheduler.h"
#include "app/core/CommandLine.h"
#include "app/core/WallpaperApplier.h"
#include "app/sources/FolderFilter.h"
#include "app/sources/NativePath.h"
#include "app/sources/WallpaperStorage.h"
#include "base/PictureFormats.h"
#include "imaging/Decoders.h"
#include "log/Trace.h"

#include <QMetaObject>
#include <sys/stat.h>
#include <utility>

namespace muralo {
namespace {

std::string BoolText(bool v) {
    return v ? "True" : "False";
}

std::string Resolve(const std::string& path, const std::string& base) {
    if (path.empty() || path[0] == '/' || base.empty())
        return path;
    return base + (base.back() == '/' ? "" : "/") + path;
}

bool Exists(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::vector<std::string> ArgumentsOf(const std::string& commandLine) {
    std::vector<std::string> tokens = SplitCommandLine(commandLine);
    if (!tokens.empty())
        tokens.erase(tokens.begin()); // the program's own path
    return tokens;
}

ParamRequest Interpret(const std::vector<std::string>& tokens, const std::string& workingDir) {
    // On Linux an absolute path also begins with "/": a token that names something on disk is
    // a path, never an option.
    return InterpretParams(tokens, [&](const std::string& token) { return Exists(Resolve(token, workingDir)); });
}

QString FileName(const std::string& path) {
    return DecodePath(QByteArrayView(path.data(), static_cast<qsizetype>(path.size())));
}

std::string NextImage(TWallpaperStorage& store, bool random) {
    QByteArray path;
    store.GetNext(random, path);
    return path.toStdString();
}

} // namespace

std::string RefusedPicture(const std::string& commandLine, const std::string& workingDir) {
    for (const ImageSource& source : Interpret(ArgumentsOf(commandLine), workingDir).Sources) {
        if (source.kind != ImageSource::Image && source.kind != ImageSource::File)
            continue;
        const std::string path = Resolve(source.path, workingDir);
        if (!IsRegularFile(path))
            continue;
        std::string why;
        PictureFormat format = FormatOfName(path);
        if (format == PictureFormat::Unknown)
            format = SniffFile(path, &why);
        if (why.empty())
            why = WhyCannotDecode(format);
        if (!why.empty())
            return source.path + ": not a picture Muralo can show (" + why + ")";
    }
    return {};
}

std::string FirstPicture(const std::string& commandLine, const std::string& workingDir) {
    for (const ImageSource& source : Interpret(ArgumentsOf(commandLine), workingDir).Sources) {
        const std::string path = Resolve(source.path, workingDir);
        if (source.kind == ImageSource::Image)
            return IsRegularFile(path) ? path : std::string();
        if (source.kind != ImageSource::File)
            return {};
        // As the runner decides: a file whose first bytes are no picture's yields nothing and the next token is tried.
        std::string why;
        if (IsRegularFile(path) && SniffFile(path, &why) != PictureFormat::Unknown)
            return path;
    }
    return {};
}

CommandLineRunner::CommandLineRunner(WallpaperApplier& applier, ChangeScheduler& scheduler, std::string ownCommandLine,
                                     std::string workingDir)
    : m_applier(applier), m_scheduler(scheduler), m_ownCommandLine(std::move(ownCommandLine)),
      m_workingDir(std::move(workingDir)), m_cmdLineWStorage(std::make_unique<TWallpaperStorage>()) {}

CommandLineRunner::~CommandLineRunner() {
    StopScan();
}

void CommandLineRunner::StopScan() {
    // A scan of the command line's folder that has not ended is let go; its end is never delivered.
    m_cmdLineWStorage->OnScanDone = {};
    m_cmdLineWStorage->StopScan();
}

void CommandLineRunner::ParseParamStr(const std::string& givenText, bool given, const std::string& workingDir,
                                      Done done, std::function<void()> resolved) {
    Trace("ParseParamStr->");
    const std::string text = given ? givenText : m_ownCommandLine;
    Trace("CommandLine: (art=" + BoolText(given) + ")" + text);
    auto run = std::make_shared<Run>();
    run->request = Interpret(ArgumentsOf(text), workingDir);
    run->workingDir = workingDir;
    run->given = given;
    run->done = std::move(done);
    run->resolved = std::move(resolved);
    if (m_running) {
        Trace("ParseParamStr: waits for the command line being acted on");
        m_waiting.push_back(std::move(run));
        return;
    }
    Begin(std::move(run));
}

void CommandLineRunner::Begin(std::shared_ptr<Run> run) {
    m_running = run;
    const ParamRequest& request = run->request;
    for (const std::string& note : request.Notes)
        Trace(note);
    if (request.Debug)
        DebugMode = true;
    CloseDelay = request.CloseDelay;
    run->style = request.Style ? *request.Style : m_applier.GetSettedStyle();
    NextSource(run);
}

void CommandLineRunner::NextSource(const std::shared_ptr<Run>& run) {
    const ParamRequest& request = run->request;
    while (run->next < request.Sources.size()) {
        const ImageSource& source = request.Sources[run->next++];
        const std::string path = Resolve(source.path, run->workingDir);
        std::string image;
        if (source.kind == ImageSource::Image) {
            image = path;
        } else if (source.kind == ImageSource::File) {
            // A folder or a device is no picture, nor is a file whose first bytes are no picture's.
            std::string why;
            if (IsRegularFile(path) && SniffFile(path, &why) != PictureFormat::Unknown)
                image = path;
        } else if (source.kind == ImageSource::Folder) {
            m_cmdLineWStorage->IncludeSubfolders = request.Subfolders;
            // The folder named is walked; below it, what the browser's tree refuses is left out. Someone waits
            // for it (a second start, or this start's wallpaper), so it is no idle-time scan.
            m_cmdLineWStorage->SetScanIdlePriority(false);
            m_cmdLineWStorage->ScanFilter = std::make_shared<const FolderFilter>(FolderFilter::FromSystem());
            m_cmdLineWStorage->OnScanDone = [this, run](TWallpaperStorage*, bool) {
                const std::string found = NextImage(*m_cmdLineWStorage, true);
                // Not from inside the callback, which goes when the next source (or run) sets its own.
                QMetaObject::invokeMethod(
                    &m_scheduler,
                    [this, run, found] {
                        m_cmdLineWStorage->OnScanDone = {};
                        if (found.empty())
                            NextSource(run);
                        else
                            SetImage(run, found);
                    },
                    Qt::QueuedConnection);
            };
            m_cmdLineWStorage->StartScan(QStringList{FileName(path)});
            return;
        } else {
            try {
                m_cmdLineWStorage->LoadFromFile(FileName(path), false);
            } catch (const std::exception& e) {
                Trace("Picture list " + path + ": " + e.what());
            }
            image = NextImage(*m_cmdLineWStorage, request.Random);
            try {
                m_cmdLineWStorage->SaveToFile(FileName(path), false, false);
            } catch (const std::exception& e) {
                Trace("Picture list " + path + " not saved: " + e.what());
            }
        }
        if (!image.empty()) {
            SetImage(run, image);
            return;
        }
    }
    SetImage(run, {});
}

void CommandLineRunner::SetImage(const std::shared_ptr<Run>& run, const std::string& image) {
    CmdLineWallpaperSet = !image.empty();
    if (run->resolved)
        std::exchange(run->resolved, {})();
    if (run->given && CloseDelay > 0)
        RunCloseTimer();
    if (image.empty()) {
        // Answered through the event loop, as a change's end is.
        QMetaObject::invokeMethod(
            &m_scheduler, [this, run] { End(run, {}); }, Qt::QueuedConnection);
        return;
    }
    Trace("setwallpaper cmdline:" + image);
    const bool accepted =
        m_applier.SetWallpaper(image, run->style, true, WallpaperApplier::OtherMonitors::Keep,
                               [this, run](const WallpaperApplier::Outcome& outcome) { End(run, outcome.error); });
    if (!accepted) {
        const std::string failure = m_applier.LastError();
        QMetaObject::invokeMethod(
            &m_scheduler, [this, run, failure] { End(run, failure); }, Qt::QueuedConnection);
    }
}

void CommandLineRunner::End(const std::shared_ptr<Run>& run, const std::string& failure) {
    if (m_running == run)
        m_running.reset();
    if (run->done)
        std::exchange(run->done, {})(failure);
    if (!m_running && !m_waiting.empty()) {
        std::shared_ptr<Run> next = std::move(m_waiting.front());
        m_waiting.pop_front();
        Begin(std::move(next));
    }
}

void CommandLineRunner::WMCOPYDATA(const std::string& text, const std::string& workingDir, Done done) {
    Trace("WMCOPYDATA->");
    ParseParamStr(text.substr(0, text.find('\0')), true, workingDir, std::move(done));
}

void CommandLineRunner::RunCloseTimer() {
    m_scheduler.StartExitTimer(CloseDelay);
}

} // namespace muralo
