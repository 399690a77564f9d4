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
    m_cmdLineWStorage->StopScan();
    m_cmdLineWStorage->WaitForScan();
}

std::string CommandLineRunner::ParseParamStr(const std::string& givenText, bool given, const std::string& workingDir) {
    Trace("ParseParamStr->");
    const std::string text = given ? givenText : m_ownCommandLine;
    Trace("CommandLine: (art=" + BoolText(given) + ")" + text);

    const ParamRequest request = Interpret(ArgumentsOf(text), workingDir);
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
        } else if (source.kind == ImageSource::File) {
            // A folder or a device is no picture, nor is a file whose first bytes are no picture's.
            std::string why;
            if (IsRegularFile(path) && SniffFile(path, &why) != PictureFormat::Unknown)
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
