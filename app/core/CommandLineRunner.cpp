#include "app/core/CommandLineRunner.h"

#include "app/core/ChangeScheduler.h"
#include "app/core/CommandLine.h"
#include "app/core/WallpaperApplier.h"
#include "app/sources/FolderFilter.h"
#include "app/sources/NativePath.h"
#include "app/sources/WallpaperStorage.h"
#include "log/Trace.h"

#include <sys/stat.h>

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

QString FileName(const std::string& path) {
    return DecodePath(QByteArrayView(path.data(), static_cast<qsizetype>(path.size())));
}

std::string NextImage(TWallpaperStorage& store, bool random) {
    QByteArray path;
    store.GetNext(random, path);
    return path.toStdString();
}

} // namespace

CommandLineRunner::CommandLineRunner(WallpaperApplier& applier, ChangeScheduler& scheduler, std::string ownCommandLine,
                                     std::string workingDir)
    : m_applier(applier), m_scheduler(scheduler), m_ownCommandLine(std::move(ownCommandLine)),
      m_workingDir(std::move(workingDir)), m_cmdLineWStorage(std::make_unique<TWallpaperStorage>()) {}

CommandLineRunner::~CommandLineRunner() {
    StopScan();
}

void CommandLineRunner::StopScan() {
    m_cmdLineWStorage->StopScan();
    m_cmdLineWStorage->WaitForScan();
}

std::string CommandLineRunner::ParseParamStr(const std::string& givenText, bool given, const std::string& workingDir) {
    Trace("ParseParamStr->");
    const std::string text = given ? givenText : m_ownCommandLine;
    Trace("CommandLine: (art=" + BoolText(given) + ")" + text);

    std::vector<std::string> tokens = SplitCommandLine(text);
    if (!tokens.empty())
        tokens.erase(tokens.begin());
    // On Linux an absolute path also begins with "/": a token that names something on disk is
    // a path, never an option.
    const ParamRequest request =
        InterpretParams(tokens, [&](const std::string& token) { return Exists(Resolve(token, workingDir)); });
    for (const std::string& note : request.Notes)
        Trace(note);
    if (request.Debug)
        DebugMode = true;
    CloseDelay = request.CloseDelay;

    const TWallpaperStyle style = request.Style ? *request.Style : m_applier.GetSettedStyle();
    std::string image;
    for (const ImageSource& source : request.Sources) {
        const std::string path = Resolve(source.path, workingDir);
        if (source.kind == ImageSource::Image) {
            image = path;
        } else if (source.kind == ImageSource::Folder) {
            m_cmdLineWStorage->IncludeSubfolders = request.Subfolders;
            // The folder named is walked; below it, what the browser's tree refuses is left out.
            m_cmdLineWStorage->ScanFilter = std::make_shared<const FolderFilter>(FolderFilter::FromSystem());
            m_cmdLineWStorage->StartScan(QStringList{FileName(path)});
            if (!m_cmdLineWStorage->Idle())
                m_cmdLineWStorage->WaitForScan();
            image = NextImage(*m_cmdLineWStorage, true);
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
        if (!image.empty())
            break;
    }

    std::string failure;
    if (!image.empty()) {
        Trace("setwallpaper cmdline:" + image);
        CmdLineWallpaperSet = true;
        try {
            if (!m_applier.SetWallpaper(image, style, true))
                failure = m_applier.LastError();
        } catch (const std::exception& e) {
            Trace(std::string("Error exception, message:") + e.what());
            failure = image + ": " + e.what();
        }
    } else {
        CmdLineWallpaperSet = false;
    }
    if (given && CloseDelay > 0)
        RunCloseTimer();
    return failure;
}

std::string CommandLineRunner::WMCOPYDATA(const std::string& text, const std::string& workingDir) {
    Trace("WMCOPYDATA->");
    return ParseParamStr(text.substr(0, text.find('\0')), true, workingDir);
}

void CommandLineRunner::RunCloseTimer() {
    m_scheduler.StartExitTimer(CloseDelay);
    ProcessMessages();
}

} // namespace muralo
