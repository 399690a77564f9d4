#include "app/core/Core.h"

#include "app/core/CommandLine.h"
#include "app/sources/WallpaperStorage.h"
#include "imaging/ImageIO.h"
#include "imaging/Placement.h"
#include "log/Trace.h"
#include "platform/DesktopWallpaper.h"
#include "platform/Screen.h"

#include <QDir>

#include <algorithm>
#include <future>
#include <random>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace muralo {
namespace {

const char* const kMain = "main";
const char* const kView = "view";

std::string BoolText(bool v) { return v ? "True" : "False"; }

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// Options may be written with "/" or "\" in front; matching ignores letter case.
std::string Normalised(const std::string& token) {
    if (!token.empty() && (token[0] == '/' || token[0] == '\\'))
        return token.substr(1);
    return token;
}

bool FileExists(const std::string& path) {
    struct stat st{};
    return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

std::string NextImage(TWallpaperStorage& store, bool random) {
    QString path;
    store.GetNext(random, path);
    return path.toStdString();
}

// The day a date-time counts for, as the settings file keeps it: midnight, local time.
QDateTime StartOfDay(const QDate& d) { return d.startOfDay(); }

} // namespace

Core::Core(CoreDeps deps) : m_deps(std::move(deps)) {
    if (!m_deps.Now)
        m_deps.Now = [] { return QDateTime::currentDateTime(); };
    if (!m_deps.Random) {
        auto engine = std::make_shared<std::mt19937>(std::random_device{}());
        m_deps.Random = [engine] { return static_cast<std::uint32_t>((*engine)()); };
    }
    // The zero date-time of the settings file: every day test passes against it.
    m_lastChangeDate = StartOfDay(QDate(1899, 12, 30));
}

Core::~Core() = default;

// ---------------------------------------------------------------- start-up and shutdown

void Core::FormCreate() {
    Trace("FormCreate->");
    m_ini = std::make_unique<TIniFile>(m_deps.InstallPath + "muralo.ini");
    LoadSettings();
    Trace("ini loaded");
    WriteToRegistry();

    m_cmdLineWStorage = std::make_unique<TWallpaperStorage>();
    Trace("CmdLineWStorage created");
    m_queue = std::make_unique<TCommandQueue>(*this);

    m_wStorage = std::make_unique<TWallpaperStorage>();
    m_wStorage->IncludeSubfolders = true;
    m_wStorage->OnScanDone = [this](TWallpaperStorage*, bool) { OnScanComplete(); };
    m_wStorage->OnItemAdded = [this](TWallpaperStorage*, const QString&) { FileListItemAdded(); };
    m_wStorage->OnLoaded = [this](TWallpaperStorage*, std::uint8_t) { OnStorageLoaded(); };
    Trace("WStorage created");

    if (m_firstLaunch) {
        m_deps.Ui->ProcessMessages();
        Trace("click");
    }
}

void Core::LoadSettings() {
    TIniFile& ini = *m_ini;
    m_firstLaunch = ini.ReadBool(kMain, "firstLaunch", true);
    m_scanComplete = ini.ReadBool(kMain, "ScanComplete", true);
    ini.ReadString(kMain, "Path", m_deps.InstallPath + "Wallpapers");
    m_options.DeskIconsVisible = ini.ReadBool(kView, "DeskIconsVisible", true);
    QDate last = ini.ReadDate(kMain, "LastChangeDate", QDate(1899, 12, 30));
    m_lastChangeDate = StartOfDay(last);
    ini.WriteBool(kMain, "firstLaunch", false);
    m_constants.StretchRange = ini.ReadFloat(kMain, "StretchRange", 0.3);
    m_constants.AspectRange = ini.ReadFloat(kMain, "AspectRange", 0.05);
    ini.ReadInteger(kMain, "MaxHistoryDepth", 10);
    m_options.FileListViewPrev = ini.ReadString(kView, "FileListViewPrev", "Thumbs");

    // A name that is no menu item keeps the default choice; start-up goes on.
    std::string interval = ini.ReadString(kMain, "ChangeInterval", "pEveryStartup");
    if (FindIntervalItem(interval))
        m_options.ChangeInterval = interval;
    else
        Trace("ChangeInterval: unknown item \"" + interval + "\", keeping " + m_options.ChangeInterval);
    std::string style = ini.ReadString(kMain, "WallpaperStyle", "pAuto");
    if (FindStyleItem(style))
        m_options.WallpaperStyle = style;
    else
        Trace("WallpaperStyle: unknown item \"" + style + "\", keeping " + m_options.WallpaperStyle);

    m_options.Active = ini.ReadBool(kMain, "Active", true);
    m_options.LoadAtStartup = ini.ReadBool(kMain, "LoadAtStartup", true);
    m_options.CloseAfterChange = ini.ReadBool(kMain, "CloseAfterChange", false);
    m_options.Random = ini.ReadBool(kMain, "Random", true);

    m_options.Maximized = ini.ReadBool(kView, "Maximized", false);
    if (!m_options.Maximized) {
        QSize screen = ScreenSize();
        m_options.FormWidth = ini.ReadInteger(kView, "FormWidth", 795);
        m_options.FormHeight = ini.ReadInteger(kView, "FormHeight", 390);
        m_options.FormLeft = ini.ReadInteger(kView, "FormLeft", screen.width() / 2 - 397);
        m_options.FormTop = ini.ReadInteger(kView, "FormTop", screen.height() / 2 - 145);
    }
    m_options.PanShellLeftWidth = ini.ReadInteger(kView, "PanShellLeftWidth", 557);
    m_options.PanTreeWidth = ini.ReadInteger(kView, "PanTreeWidth", 200);
}

void Core::SaveSettings() {
    // One replacement of the file for all of them, in this order.
    const Options& o = m_options;
    auto b = TIniFile::BoolText;
    auto i = [](std::int32_t v) { return std::to_string(v); };
    m_ini->WriteValues({
        {kMain, "ChangeInterval", o.ChangeInterval},
        {kMain, "WallpaperStyle", o.WallpaperStyle},
        {kMain, "Active", b(o.Active)},
        {kMain, "LoadAtStartup", b(o.LoadAtStartup)},
        {kMain, "CloseAfterChange", b(o.CloseAfterChange)},
        {kMain, "ScanComplete", b(m_scanComplete)},
        {kView, "treeposX", i(o.treeposX)},
        {kView, "treeposY", i(o.treeposY)},
        {kMain, "Random", b(o.Random)},
        {kView, "FormWidth", i(o.FormWidth)},
        {kView, "FormHeight", i(o.FormHeight)},
        {kView, "FormLeft", i(o.FormLeft)},
        {kView, "FormTop", i(o.FormTop)},
        {kView, "PanShellLeftWidth", i(o.PanShellLeftWidth)},
        {kView, "PanTreeWidth", i(o.PanTreeWidth)},
        {kView, "Maximized", b(o.Maximized)},
    });
}

void Core::ReadConstants() {
    m_constants.allowstretch = m_ini->ReadBool(kMain, "allowstretch", false);
    m_constants.StretchRange = m_ini->ReadFloat(kMain, "StretchRange", 0.3);
    m_constants.AspectRange = m_ini->ReadFloat(kMain, "AspectRange", 0.05);
    Trace("allowstretch:" + BoolText(m_constants.allowstretch));
    Trace("StretchRange:" + TIniFile::FormatFloat(m_constants.StretchRange));
    Trace("AspectRange:" + TIniFile::FormatFloat(m_constants.AspectRange));
}

void Core::WriteToRegistry() {
    if (m_deps.InstallRecordFile.empty())
        return;
    // A per-user record of where the program lives; failing to write it never stops start-up.
    try {
        QDir().mkpath(QFileInfo(QString::fromStdString(m_deps.InstallRecordFile)).absolutePath());
        TIniFile record(m_deps.InstallRecordFile);
        record.WriteString("Muralo", "InstallPath", m_deps.InstallPath);
    } catch (const std::exception& e) {
        Trace(std::string("Install path not recorded: ") + e.what());
    }
}

void Core::Init() {
    Trace("Init->");
    try {
        ParseParamStr();
    } catch (const std::exception& e) {
        // Reported like any error no handler takes; start-up goes on.
        Trace(std::string("Error exception, message:") + e.what());
    }
    Trace("Param parsed");
    if (!m_firstLaunch)
        LoadCheckedList();

    const QDateTime now = Now();
    if (StartupChangeDue(m_options.ChangeInterval, m_lastChangeDate, now)) {
        SetLastChangeDate(now);
        if (!CmdLineWallpaperSet && m_options.Active)
            Change();
        Trace("start changed");
    }
    if (m_options.StartupChoice() && m_options.CloseAfterChange && CloseDelay != -1) {
        m_deps.Ui->StartExitTimer(3000);
        m_deps.Ui->ProcessMessages();
        Trace("need close");
    }
    if (!CmdLineWallpaperSet)
        SetInterval();
    if (CloseDelay > 0)
        RunCloseTimer();
    Trace("FolderTree loaded");
}

void Core::FormCloseQuery() {
    Trace("FormCloseQuery->");
    Trace("KillThread->");
    if (m_wStorage) {
        m_wStorage->StopScan();
        m_wStorage->WaitForScan();
    }
    Trace("KillThread-<");
    Closing = true;
    Trace("icon hided");
    m_wStorage.reset();
    Trace("Storage free");
    if (m_ini) {
        try {
            SaveSettings();
        } catch (const std::exception& e) {
            Trace(std::string("Settings not saved: ") + e.what());
        }
        Trace("Ini saved");
    }
    m_ini.reset();
    Trace("Ini free");
    if (m_cmdLineWStorage) {
        m_cmdLineWStorage->StopScan();
        m_cmdLineWStorage->WaitForScan();
    }
    m_cmdLineWStorage.reset();
    m_queue.reset();
}

// ---------------------------------------------------------------- command line

std::string Core::Resolve(const std::string& path, const std::string& base) const {
    if (path.empty() || path[0] == '/' || base.empty())
        return path;
    return base + (base.back() == '/' ? "" : "/") + path;
}

// On Linux an absolute path also begins with "/": a token that names something on disk
// is a path, never an option.
bool Core::IsPathOnDisk(const std::string& token, const std::string& base) const {
    return FileExists(Resolve(token, base));
}

void Core::ParseParamStr(const std::string& givenText, bool given, const std::string& workingDir) {
    Trace("ParseParamStr->");
    const std::string text = given ? givenText : m_deps.OwnCommandLine;
    Trace("CommandLine: (art=" + BoolText(given) + ")" + text);

    std::vector<std::string> tokens = SplitCommandLine(text);
    if (!tokens.empty())
        tokens.erase(tokens.begin());

    auto matches = [&](const std::string& token, const char* option) {
        return StartsWith(Lower(Normalised(token)), option) && !IsPathOnDisk(token, workingDir);
    };

    for (const std::string& token : tokens) {
        Trace("param:" + token);
        if (matches(token, "debug")) {
            Trace("set debug true");
            DebugMode = true;
            break;
        }
    }
    Trace("Debug:" + BoolText(DebugMode));

    bool subfolders = false;
    for (const std::string& token : tokens) {
        Trace("param:" + token);
        subfolders = subfolders || matches(token, "subfolders");
    }
    Trace("AllowSubfolders:" + BoolText(subfolders));

    bool random = false;
    for (const std::string& token : tokens)
        random = random || matches(token, "random");
    Trace("rnd:" + BoolText(random));

    std::string image;
    TWallpaperStyle style = GetSettedStyle();
    CloseDelay = 0;
    for (const std::string& token : tokens) {
        const std::string option = Normalised(token);
        const std::string lower = Lower(option);
        if (matches(token, "style")) {
            std::string value = lower.size() > 6 ? lower.substr(6, 99) : std::string();
            if (value == "stretch")
                style = wsStretch;
            else if (value == "center")
                style = wsCenter;
            else if (value == "tile")
                style = wsTile;
            else if (value == "auto")
                style = wsAuto;
            Trace("style:" + value);
        }
        if (matches(token, "close")) {
            size_t eq = option.find('=');
            size_t at = eq == std::string::npos ? 0 : eq + 1;
            char c1 = at < option.size() ? option[at] : '\0';
            char c2 = at + 1 < option.size() ? option[at + 1] : '\0';
            if (c1 == '-') {
                CloseDelay = -1;
            } else {
                // At most two digits are read: "close=120" means 12 seconds.
                if (c1 >= '0' && c1 <= '9') {
                    CloseDelay = (c1 - '0') * 1000;
                    if (c2 >= '0' && c2 <= '9')
                        CloseDelay = ((c1 - '0') * 10 + (c2 - '0')) * 1000;
                } else {
                    Trace("Invalid close parameter value");
                    CloseDelay = 0;
                }
                if (CloseDelay == 0)
                    CloseDelay = 1000;
            }
            Trace("close:" + std::to_string(CloseDelay));
        }
        const std::string lowerToken = Lower(token);
        if (image.empty() && (lowerToken.find(".jpg") != std::string::npos || lowerToken.find(".bmp") != std::string::npos)) {
            image = Resolve(token, workingDir);
        } else if (image.empty() && matches(token, "folder")) {
            random = true;
            std::string folder = Resolve(option.size() > 7 ? option.substr(7) : std::string(), workingDir);
            m_cmdLineWStorage->IncludeSubfolders = subfolders;
            m_cmdLineWStorage->StartScan(QStringList{QString::fromStdString(folder)});
            if (!m_cmdLineWStorage->Idle())
                m_cmdLineWStorage->WaitForScan();
            image = NextImage(*m_cmdLineWStorage, true);
        } else if (image.empty() && lowerToken.find(".lst", 1) != std::string::npos) {
            std::string list = Resolve(token, workingDir);
            try {
                m_cmdLineWStorage->LoadFromFile(QString::fromStdString(list), false);
            } catch (const std::exception& e) {
                // The entries read before the damage stay; the list is still used.
                Trace("Picture list " + list + ": " + e.what());
            }
            image = NextImage(*m_cmdLineWStorage, random);
            try {
                m_cmdLineWStorage->SaveToFile(QString::fromStdString(list), false, false);
            } catch (const std::exception& e) {
                Trace("Picture list " + list + " not saved: " + e.what());
            }
        }
    }

    if (!image.empty()) {
        Trace("setwallpaper cmdline:" + image);
        SetWallpaper(image, style, true);
        CmdLineWallpaperSet = true;
    } else {
        CmdLineWallpaperSet = false;
    }
    if (given && CloseDelay > 0)
        RunCloseTimer();
}

void Core::WMCOPYDATA(const std::string& text, const std::string& workingDir) {
    Trace("WMCOPYDATA->");
    std::string line = text.substr(0, text.find('\0'));
    ParseParamStr(line, true, workingDir);
}

void Core::RunCloseTimer() {
    m_deps.Ui->StartExitTimer(CloseDelay);
    m_deps.Ui->ProcessMessages();
}

// ---------------------------------------------------------------- wallpaper applier

void Core::SetWallpaper(const std::string& path, TWallpaperStyle style, bool AddToHistory) {
    Trace("SetWallpaper->");
    ReadConstants();
    if (!FileExists(path)) {
        Trace("File not found " + path);
        ShowMessage("File " + path + " not found");
        return;
    }
    if (m_preparing) {
        Trace("SetWallpaper: a wallpaper is being prepared, " + path + " waits for it");
        m_pending = PendingWallpaper{path, style, AddToHistory};
        return;
    }
    Trace("setwallpapeer proc, file:" + path + " ->");
    Trace("openkey");
    m_preparing = true;
    try {
        if (m_deps.Desktop) {
            Trace("PrepareWallpaper->");
            PrepareWallpaper(path, style);
            Trace("FindWindowsDir->");
        } else {
            Trace("Registry key was not found");
        }
        Trace("SystemParametersInfo");
        if (m_deps.Desktop) {
            platform::ApplyResult result = m_deps.Desktop->Apply(OutputFile(), m_prepared.isNull() ? nullptr : &m_prepared,
                                                                 static_cast<std::uint32_t>(m_preparedColor) & 0xFFFFFF);
            if (result.ok && !result.message.empty())
                Trace("Desktop: " + result.message);
            if (!result.ok) {
                Trace("Wallpaper not applied (" + m_deps.Desktop->Name() + "): " + result.message);
                if (!m_applyFailureShown) {
                    m_applyFailureShown = true;
                    ShowMessage("The desktop could not show the wallpaper: " + result.message);
                }
            }
        }
        m_prepared = QImage();
        if (m_saving.valid())
            m_saving.get(); // a failed write leaves here like any other error
    } catch (...) {
        if (m_saving.valid())
            m_saving.wait();
        m_saving = {};
        m_prepared = QImage();
        m_preparing = false;
        RunPendingWallpaper();
        throw;
    }
    m_preparing = false;
    Trace("SetWallpapeer-<");
    m_ini->WriteString(kMain, "CurrentWallpaper", path);
    RunPendingWallpaper();
}

void Core::RunPendingWallpaper() {
    if (!m_pending)
        return;
    PendingWallpaper next = *m_pending;
    m_pending.reset();
    SetWallpaper(next.path, next.style, next.addToHistory);
}

void Core::PrepareWallpaper(const std::string& path, TWallpaperStyle style) {
    Trace("PrepareWallpaper->");
    QImage picture;
    m_queue->DominantColors().Reset();
    LoadImage(path, picture);
    // A read-only mark left on the output file cannot stop the overwrite: it is replaced, not written into.
    Trace("FileSetAttr");
    Trace("bmp save");
    m_queue->Clear();
    // Plug-ins see the picture here and may queue their own commands.
    TColor placementColor = GetSettedColor(picture);
    m_queue->Add(3, std::to_string(placementColor), style);
    m_preparedColor = GetSettedColor(picture);
    m_queue->Add(2, "1", m_preparedColor);
    m_queue->Execute(picture);
    // The output is made again by every change: replaced atomically, without waiting for the disk.
    if (m_deps.Desktop && !m_deps.Desktop->NeedsFileToApply()) {
        // The desktop takes the pixels themselves: write the file while it does.
        m_saving = std::async(std::launch::async, [picture, file = OutputFile()] { SaveImage(file, picture, false); });
    } else {
        SaveImage(OutputFile(), picture, false);
    }
    m_prepared = std::move(picture);
}

TWallpaperStyle Core::GetSettedStyle() {
    Trace("GetSettedStyle: TWallpaperStyle->");
    const StyleItem* item = FindStyleItem(m_options.WallpaperStyle);
    return item ? item->style : wsAuto;
}

TColor Core::GetSettedColor(const QImage& picture) {
    Trace("GetSettedColor->");
    std::int32_t mode = m_ini->ReadInteger(kMain, "BColorMode", 2);
    std::int32_t user = m_ini->ReadInteger(kMain, "BColorUser", 0);
    Trace("BColorMode:" + std::to_string(mode));
    Trace("BColorUser:" + std::to_string(user));
    switch (mode & 0xFF) {
    case 0:
        // The same unchanged picture is asked twice per preparation; its colour is computed once.
        return m_queue->DominantColors().Get(picture);
    case 1:
        return user;
    case 3:
        return RandomColor();
    case 2:
    default:
        // Modes beyond the four the settings page writes fall back to the default source.
        return static_cast<TColor>(GetDesktopColor());
    }
}

std::int64_t Core::GetDesktopColor() { return m_deps.Desktop ? m_deps.Desktop->DesktopColor() : -1; }

std::string Core::GetCurrentWallpaper() { return m_ini->ReadString(kMain, "CurrentWallpaper", std::string()); }

QSize Core::ScreenSize() { return m_deps.Screen ? m_deps.Screen->Size() : QSize(1920, 1080); }

TRect Core::WorkArea() {
    QRect r = m_deps.Screen ? m_deps.Screen->WorkArea() : QRect(QPoint(0, 0), ScreenSize());
    return TRect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

void Core::ShowMessage(const std::string& text) {
    Trace("Message: " + text);
    m_deps.Ui->ShowMessage(text);
}

void Core::ApplyFilter(const std::string&, QImage&) {}

TColor Core::RandomColor() { return static_cast<TColor>(m_deps.Random() % 0xFFFFFFu); }

// ---------------------------------------------------------------- change schedule

bool Core::StartupChangeDue(const std::string& interval, const QDateTime& lastChange, const QDateTime& now) {
    double days = static_cast<double>(lastChange.msecsTo(now)) / 86400000.0;
    if (interval == "pEveryStartup")
        return true;
    if (interval == "pEveryDay")
        return days >= 1;
    if (interval == "pEvery3days")
        return days >= 3;
    if (interval == "pEveryWeek")
        return days >= 7;
    return false;
}

void Core::Change() {
    Trace("Change->");
    if (Closing || !m_wStorage || m_wStorage->Count() == 0)
        return;
    try {
        std::string image = NextImage(*m_wStorage, m_options.Random);
        SetWallpaper(image, GetSettedStyle(), true);
    } catch (const std::exception&) {
        // A change that fails is dropped; the next one takes another image.
    }
    try {
        m_wStorage->SaveToFile(QString::fromStdString(m_deps.InstallPath + "picturelist.lst"), false, false);
    } catch (const std::exception& e) {
        Trace(std::string("picturelist.lst not saved: ") + e.what());
    }
    Trace("WStorage saved");
}

void Core::SetInterval() {
    std::int32_t seconds = -1;
    static const char* const order[] = {"pEvery5Sec",  "pEvery1minute", "pEvery5minutes", "pEvery15minutes",
                                        "pEvery30minutes", "pEveryHour", "pEvery3hours", "pEvery6Hours",
                                        "pEveryDay",   "pEvery3days",   "pEveryWeek"};
    for (const char* name : order)
        if (m_options.ChangeInterval == name)
            seconds = FindIntervalItem(name)->seconds;
    Trace("SetInterval:" + std::to_string(seconds));
    m_deps.Ui->SetChangeTimer(seconds == -1 ? 0 : seconds * 1000, seconds != -1);
    m_deps.Ui->ProcessMessages();
}

void Core::SetLastChangeDate(const QDateTime& when) {
    Trace("SetLastChangeDate:" + QLocale::system().toString(when.date(), QLocale::ShortFormat).toStdString());
    m_lastChangeDate = when;
    m_ini->WriteDate(kMain, "LastChangeDate", when.date());
}

void Core::TimChangeTimer() {
    Trace("TimChangeTimer->", 3);
    if (m_options.Active)
        Change();
}

void Core::timExitTimer() {
    Trace("timExitTimer->");
    m_deps.Ui->CloseMainWindow();
}

void Core::TimBackgrTimer() {
    // Rescanning the ticked folders needs the explorer tree, which this build has not.
}

void Core::pChangeClick() {
    Trace("pChangeClick->");
    Change();
    m_deps.Ui->ProcessMessages();
}

void Core::pEvery5SecClick(const std::string& itemName) {
    if (FindIntervalItem(itemName))
        m_options.ChangeInterval = itemName;
    Trace("Change interval");
    SetInterval();
    SetLastChangeDate(Now());
}

// ---------------------------------------------------------------- image stores

void Core::LoadCheckedList() {
    Trace("LoadCheckedList->");
    const std::string file = m_deps.InstallPath + "picturelist.lst";
    Trace("WStorage load:" + file);
    try {
        m_wStorage->LoadFromFile(QString::fromStdString(file), false);
    } catch (const std::exception& e) {
        Trace(std::string("picturelist.lst: ") + e.what());
    }
    Trace("WStorage loaded");
}

void Core::FillListsFromPictureList() {
    // Picture-list mode needs a plug-in that provides the picture-list page; until one is
    // loaded the program stays in explorer mode and this has nothing to do.
}

void Core::OnScanComplete() {
    Trace("OnScanComplete->");
    Trace("OnScanComplete");
    try {
        m_wStorage->SaveToFile(QString::fromStdString(m_deps.InstallPath + "picturelist.lst"), false, false);
    } catch (const std::exception& e) {
        Trace(std::string("picturelist.lst not saved: ") + e.what());
    }
    m_scanComplete = true;
    m_ini->WriteBool(kMain, "ScanComplete", true);
    Trace("Save complete");
}

void Core::FileListItemAdded() { Trace("FileListItemAdded->", 4); }

void Core::OnStorageLoaded() { Trace("OnStorageLoaded->"); }

} // namespace muralo
