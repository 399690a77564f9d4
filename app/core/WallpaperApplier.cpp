#include "app/core/WallpaperApplier.h"

#include "app/core/IniFile.h"
#include "app/core/Settings.h"
#include "imaging/Color.h"
#include "imaging/ImageError.h"
#include "imaging/ImageIO.h"
#include "imaging/LargeImage.h"
#include "log/Trace.h"
#include "platform/DesktopWallpaper.h"
#include "platform/Screen.h"

#include <QPainter>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace muralo {
namespace {

// Only a regular file (or a link to one) is a picture: a folder named "d.jpg" is not.
bool IsPictureFile(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The picture laid on colour: what shows through its transparent parts.
QImage OverColour(const QImage& picture, TColor colour) {
    QImage out(picture.size(), QImage::Format_RGB32);
    if (out.isNull())
        throw ImageError("not enough memory to lay the picture on its background colour");
    out.fill(ColorToPixel(ResolveColor(colour)));
    QPainter painter(&out);
    painter.drawImage(0, 0, picture);
    return out;
}

// The key a monitor's picture is kept under: its id without the characters an ini line gives meaning to.
std::string MonitorKey(const platform::Monitor& monitor) {
    std::string key = monitor.Id();
    for (char& c : key) {
        if (c == '=' || c == '[' || c == ']' || c == ';' || c == '\n' || c == '\r')
            c = '_';
    }
    return key.empty() ? "monitor" : key;
}

} // namespace

WallpaperApplier::WallpaperApplier(Settings& settings, std::string installPath, platform::DesktopWallpaper* desktop,
                                   platform::Screen* screen, std::function<std::uint32_t()> random)
    : m_settings(settings), m_installPath(std::move(installPath)), m_desktop(desktop), m_screen(screen),
      m_random(std::move(random)), m_queue(std::make_unique<TCommandQueue>(*this)) {}

WallpaperApplier::~WallpaperApplier() {
    if (m_saving.valid())
        m_saving.wait();
}

bool WallpaperApplier::Fail(const std::string& error) {
    m_lastError = error;
    return false;
}

bool WallpaperApplier::SetWallpaper(const std::string& path, TWallpaperStyle style, bool AddToHistory,
                                    OtherMonitors others) {
    Trace("SetWallpaper->");
    m_lastError.clear();
    m_settings.ReadConstants();
    if (!IsPictureFile(path)) {
        Trace("File not found " + path);
        ShowMessage("File " + path + " not found");
        return Fail("File " + path + " not found");
    }
    if (m_preparing) {
        Trace("SetWallpaper: a wallpaper is being prepared, " + path + " waits for it");
        m_pending = PendingWallpaper{path, style, AddToHistory, others};
        return true;
    }
    Trace("setwallpapeer proc, file:" + path + " ->");
    Trace("openkey");
    m_preparing = true;
    m_others = others;
    bool shown = false;
    std::string error;
    try {
        if (m_desktop) {
            Trace("PrepareWallpaper->");
            PrepareWallpaper(path, style);
            Trace("FindWindowsDir->");
        } else {
            Trace("Registry key was not found");
            error = "No way to set the wallpaper on this desktop";
        }
        Trace("SystemParametersInfo");
        if (m_desktop) {
            const QImage* pixels = m_prepared.isNull() ? nullptr : &m_prepared;
            const auto fill = static_cast<std::uint32_t>(m_preparedColor) & 0xFFFFFF;
            platform::ApplyResult result =
                m_preparedMonitors.size() > 1 ? m_desktop->ApplyMonitors(OutputFile(), pixels, fill, m_preparedMonitors)
                                              : m_desktop->Apply(OutputFile(), pixels, fill);
            shown = result.ok;
            if (result.ok && !result.message.empty())
                Trace("Desktop: " + result.message);
            if (!result.ok) {
                Trace("Wallpaper not applied (" + m_desktop->Name() + "): " + result.message);
                error = "The desktop could not show the wallpaper: " + result.message;
                if (!m_applyFailureShown) {
                    m_applyFailureShown = true;
                    ShowMessage(error);
                }
            } else if (m_undecodable) {
                error = "The picture " + path + " could not be decoded";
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
    // Only what the desktop shows is the current wallpaper.
    if (shown) {
        m_settings.Ini().WriteString(keys::kMain, keys::CurrentWallpaper.key, path);
        RememberMonitorPictures();
        Q_EMIT wallpaperSet(path, AddToHistory);
    }
    Q_EMIT changeFinished(Outcome{path, shown, false, error});
    RunPendingWallpaper();
    if (!Busy())
        Q_EMIT idle();
    return error.empty() ? true : Fail(error);
}

bool WallpaperApplier::Busy() const {
    return m_preparing || m_pending.has_value();
}

void WallpaperApplier::ChangeStyle(const std::string& name) {
    Trace("ChangeStyle->");
    m_settings.options().WallpaperStyle = name;
    const std::string current = GetCurrentWallpaper();
    // Nothing set yet: the choice waits for the next wallpaper.
    if (current.empty())
        return;
    SetWallpaper(current, GetSettedStyle(), false);
}

void WallpaperApplier::RunPendingWallpaper() {
    if (!m_pending)
        return;
    PendingWallpaper next = *m_pending;
    m_pending.reset();
    SetWallpaper(next.path, next.style, next.addToHistory, next.others);
}

QImage WallpaperApplier::LoadAndQueue(const std::string& path, TWallpaperStyle style) {
    QImage picture;
    m_queue->DominantColors().Reset();
    LoadImage(path, picture);
    m_undecodable = picture.isNull();
    // Plug-ins see opaque pixels: a picture with transparent parts is laid on the background colour first (the
    // dominant one from its own colours), and that one colour is also the one queued, so a random colour is drawn
    // once.
    std::optional<TColor> behind;
    if (picture.hasAlphaChannel()) {
        behind = GetSettedColor(picture);
        picture = OverColour(picture, *behind);
    }
    // A read-only mark left on the output file cannot stop the overwrite: it is replaced, not written into.
    Trace("FileSetAttr");
    Trace("bmp save");
    m_queue->Clear();
    // The queue keeps the first command of a kind, so what the plug-ins ask for wins over the host.
    if (m_pluginRunner)
        m_pluginRunner(picture, *m_queue, path);
    TColor placementColor = behind ? *behind : GetSettedColor(picture);
    m_queue->Add(MURALO_COMMAND_PLACEMENT, std::to_string(placementColor), style);
    m_preparedColor = behind ? *behind : GetSettedColor(picture);
    m_queue->Add(MURALO_COMMAND_COLOR, std::to_string(MURALO_COLOR_VALUE), m_preparedColor);
    if (!m_pendingFilter.empty())
        m_queue->Add(MURALO_COMMAND_FILTER, m_pendingFilter, 0);
    return picture;
}

void WallpaperApplier::PrepareWallpaper(const std::string& path, TWallpaperStyle style) {
    Trace("PrepareWallpaper->");
    m_preparedMonitors.clear();
    m_monitorPictures.clear();
    const std::vector<platform::Monitor> monitors = m_screen ? m_screen->Monitors() : std::vector<platform::Monitor>{};
    const std::string& mode = m_settings.options().MonitorMode;
    QImage picture;
    if (monitors.size() > 1 && mode != "pAcrossMonitors") {
        picture = PrepareMonitors(path, style, monitors, mode != "pOnePerMonitor");
    } else {
        // One screen, or one picture laid out across the whole desktop: the X root window where the screen is
        // that (its work area as the window manager gives it), else the rectangle around the monitors.
        std::optional<ResetTarget> resetTarget;
        if (monitors.size() > 1) {
            const QSize screen = m_screen->Size();
            const QRect desktop = DesktopRect(monitors, screen);
            m_preparedMonitors = InPicture(monitors, desktop);
            if (screen != desktop.size()) {
                resetTarget.emplace(m_target);
                m_target = Target{desktop.size(), QRect(QPoint(0, 0), desktop.size())};
            }
        }
        picture = LoadAndQueue(path, style);
        m_queue->Execute(picture);
    }
    // The output is made again by every change: replaced atomically, without waiting for the disk.
    if (m_desktop && !m_desktop->NeedsFileToApply()) {
        // The desktop takes the pixels themselves: write the file while it does.
        m_saving = std::async(std::launch::async, [picture, file = OutputFile()] {
            // Behind the hand-over to the desktop, which is what the user waits for.
            ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
            SaveImage(file, picture, false);
        });
    } else {
        SaveImage(OutputFile(), picture, false);
    }
    m_prepared = std::move(picture);
}

QImage WallpaperApplier::PrepareMonitors(const std::string& path, TWallpaperStyle style,
                                         const std::vector<platform::Monitor>& monitors, bool sameEverywhere) {
    ResetTarget resetTarget{m_target};
    const auto targetOf = [](const platform::Monitor& m) {
        const QRect own(QPoint(0, 0), m.geometry.size());
        const QRect area = m.workArea.translated(-m.geometry.topLeft()).intersected(own);
        return Target{m.geometry.size(), area.isEmpty() ? own : area};
    };
    std::vector<QImage> parts(monitors.size());
    if (sameEverywhere) {
        // The plug-ins and filters see the picture once, with the primary monitor as the screen; only the
        // placement is done for each monitor, once for each size and work area.
        m_target = targetOf(monitors.front());
        QImage unplaced = LoadAndQueue(path, style);
        const std::optional<TCommandQueue::PendingPlacement> placement = m_queue->ExecuteUntilPlacement(unplaced);
        for (std::size_t i = 0; i < monitors.size(); ++i) {
            const Target target = targetOf(monitors[i]);
            for (std::size_t j = 0; j < i && parts[i].isNull(); ++j) {
                const Target done = targetOf(monitors[j]);
                if (done.size == target.size && done.workArea == target.workArea)
                    parts[i] = parts[j];
            }
            if (!parts[i].isNull())
                continue;
            m_target = target;
            parts[i] = unplaced;
            if (placement)
                RenderPlacement(parts[i], placement->style, placement->colour, *this);
        }
    } else {
        TColor primaryColour = 0;
        bool primaryUndecodable = false;
        for (std::size_t i = 0; i < monitors.size(); ++i) {
            std::string picturePath = i == 0 ? path : PictureForMonitor(monitors[i], path);
            Trace("Monitor " + monitors[i].Id() + ": " + picturePath);
            m_target = targetOf(monitors[i]);
            try {
                parts[i] = LoadAndQueue(picturePath, style);
                m_queue->Execute(parts[i]);
            } catch (const std::exception& e) {
                // The primary monitor's failure is the change's; another monitor shows the primary's picture.
                if (i == 0 || picturePath == path)
                    throw;
                Trace("Monitor " + monitors[i].Id() + " shows " + path + " instead: " + e.what());
                picturePath = path;
                parts[i] = LoadAndQueue(path, style);
                m_queue->Execute(parts[i]);
            }
            if (i == 0) {
                primaryColour = m_preparedColor;
                primaryUndecodable = m_undecodable;
            }
            m_monitorPictures.push_back(picturePath);
        }
        m_preparedColor = primaryColour;
        m_undecodable = primaryUndecodable;
    }
    const QRect desktop = DesktopRect(monitors, m_screen->Size());
    m_preparedMonitors = InPicture(monitors, desktop);
    QImage canvas = NewLargeImage(desktop.size(), QImage::Format_RGB32);
    if (canvas.isNull())
        throw ImageError("Not enough memory for a " + std::to_string(desktop.width()) + "x" +
                         std::to_string(desktop.height()) + " wallpaper");
    canvas.fill(ColorToPixel(ResolveColor(m_preparedColor)));
    QPainter painter(&canvas);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // A placed part is the monitor's size; a picture a colour command kept from placement is centred.
        const QRect rect = m_preparedMonitors[i].geometry;
        painter.setClipRect(rect);
        painter.drawImage(rect.center() - parts[i].rect().center(), parts[i]);
        Trace("Monitor " + m_preparedMonitors[i].Id() + " " + std::to_string(rect.width()) + "x" +
              std::to_string(rect.height()) + "+" + std::to_string(rect.x()) + "+" + std::to_string(rect.y()));
    }
    return canvas;
}

QRect WallpaperApplier::DesktopRect(const std::vector<platform::Monitor>& monitors, QSize screenSize) {
    QRect around;
    for (const platform::Monitor& m : monitors)
        around |= m.geometry;
    // The X root window may reach past its monitors; its picture must be its size for the parts to sit in place.
    const QRect screen(QPoint(0, 0), screenSize);
    return screen.contains(around) ? screen : around;
}

std::vector<platform::Monitor> WallpaperApplier::InPicture(const std::vector<platform::Monitor>& monitors,
                                                           const QRect& desktop) {
    std::vector<platform::Monitor> moved = monitors;
    for (platform::Monitor& m : moved) {
        m.geometry.translate(-desktop.topLeft());
        m.workArea.translate(-desktop.topLeft());
    }
    return moved;
}

std::string WallpaperApplier::PictureForMonitor(const platform::Monitor& monitor, const std::string& primary) {
    if (m_others == OtherMonitors::Draw && m_poolDraw) {
        const std::string drawn = m_poolDraw();
        if (IsPictureFile(drawn))
            return drawn;
    }
    // Kept: what the monitor showed; a monitor new to us shows the primary's picture until the next change.
    const std::string kept = m_settings.Ini().ReadString(keys::kMonitors, MonitorKey(monitor), std::string());
    return IsPictureFile(kept) ? kept : primary;
}

void WallpaperApplier::RememberMonitorPictures() {
    if (m_monitorPictures.empty())
        return;
    std::vector<IniValue> values;
    for (std::size_t i = 0; i < m_monitorPictures.size() && i < m_preparedMonitors.size(); ++i)
        values.push_back(IniValue{keys::kMonitors, MonitorKey(m_preparedMonitors[i]), m_monitorPictures[i]});
    try {
        m_settings.Ini().WriteValues(values);
    } catch (const std::exception& e) {
        Trace(std::string("Monitors' pictures not saved: ") + e.what());
    }
}

TWallpaperStyle WallpaperApplier::GetSettedStyle() {
    Trace("GetSettedStyle: TWallpaperStyle->");
    const StyleItem* item = FindStyleItem(m_settings.options().WallpaperStyle);
    return item ? item->style : wsAuto;
}

TColor WallpaperApplier::GetSettedColor(const QImage& picture) {
    Trace("GetSettedColor->");
    const std::int32_t mode = m_settings.ReadInteger(keys::BColorMode);
    const std::int32_t user = m_settings.ReadInteger(keys::BColorUser);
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

std::int64_t WallpaperApplier::GetDesktopColor() {
    return m_desktop ? m_desktop->DesktopColor() : -1;
}

std::string WallpaperApplier::GetCurrentWallpaper() {
    return m_settings.ReadString(keys::CurrentWallpaper);
}

QSize WallpaperApplier::ScreenSize() {
    if (m_target)
        return m_target->size;
    return m_screen ? m_screen->Size() : QSize(1920, 1080);
}

TRect WallpaperApplier::WorkArea() {
    QRect r = m_target ? m_target->workArea : m_screen ? m_screen->WorkArea() : QRect(QPoint(0, 0), ScreenSize());
    return TRect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

PlacementSettings WallpaperApplier::Constants() {
    return m_settings.Constants();
}

void WallpaperApplier::ShowMessage(const std::string& text) {
    Trace("Message: " + text);
    Q_EMIT message(text);
}

void WallpaperApplier::ApplyFilter(const std::string& name, QImage& picture) {
    if (m_filterRunner)
        m_filterRunner(name, picture);
}

TColor WallpaperApplier::RandomColor() {
    return static_cast<TColor>(m_random() % 0xFFFFFFu);
}

} // namespace muralo
