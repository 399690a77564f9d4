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
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
            continue;
        std::string why;
        if (!S_ISREG(st.st_mode)) {
            // A pipe or a device named like a picture; one named otherwise is passed over as a folder is.
            if (source.kind == ImageSource::Image)
                why = "not a regular file";
        } else if (const PictureFormat sniffed = SniffFile(path, &why); why.empty()) {
            // The first bytes decide whether it is a picture at all; the decoder of a JPEG or BMP name is the name's.
            const PictureFormat named = FormatOfName(path);
            const PictureFormat format = named == PictureFormat::Jpeg || named == PictureFormat::Bmp ? named : sniffed;
            why = sniffed == PictureFormat::Unknown ? WhyCannotDecode(PictureFormat::Unknown) : WhyCannotDecode(format);
        }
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
            image = NextFromList(run);
        }
        if (!image.empty()) {
            SetImage(run, image);
            return;
        }
    }
    SetImage(run, {});
}

std::string CommandLineRunner::NextFromList(const std::shared_ptr<Run>& run) {
    const std::string path = Resolve(run->request.Sources[run->next - 1].path, run->workingDir);
    std::string image = NextImage(*m_cmdLineWStorage, run->request.Random);
    // The list's shown marks go back to it at every draw.
    try {
        m_cmdLineWStorage->SaveToFile(FileName(path), false, false);
    } catch (const std::exception& e) {
        Trace("Picture list " + path + " not saved: " + e.what());
    }
    return image;
}

void CommandLineRunner::SetImage(const std::shared_ptr<Run>& run, const std::string& image) {
    CmdLineWallpaperSet = !image.empty();
    if (!image.empty())
        Show(run, image);
    else
        // Answered through the event loop, as a change's end is.
        QMetaObject::invokeMethod(
            &m_scheduler, [this, run] { End(run, {}); }, Qt::QueuedConnection);
    // After the change is asked for: what waits for its end (the exit after change) finds it on its way.
    if (run->resolved)
        std::exchange(run->resolved, {})();
    if (run->given && CloseDelay > 0)
        RunCloseTimer();
}

void CommandLineRunner::Show(const std::shared_ptr<Run>& run, const std::string& image) {
    Trace("setwallpaper cmdline:" + image);
    // What the user asked for keeps its place behind a change on its way; a picture drawn from a folder or a list
    // that cannot be decoded gives way to the next one there.
    WallpaperApplier::Origin origin;
    origin.keepsItsPlace = true;
    const ImageSource::Kind kind = run->request.Sources[run->next - 1].kind;
    if (kind == ImageSource::Folder)
        origin.drawAnother = [this] { return NextImage(*m_cmdLineWStorage, true); };
    else if (kind == ImageSource::List)
        origin.drawAnother = [this, run] { return NextFromList(run); };
    const bool accepted = m_applier.SetWallpaper(
        image, run->style, true, WallpaperApplier::OtherMonitors::Keep,
        [this, run](const WallpaperApplier::Outcome& outcome) {
            // Never the case for a picture that keeps its place; said all the same rather than answered "done".
            End(run, outcome.superseded ? "replaced by a newer change" : outcome.error);
        },
        std::move(origin));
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
