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
#include "tasks/Background.h"

#include <QPainter>
#include <QThread>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace muralo {
namespace {

// Why no picture can be read from path; "" for a regular file (or a link to one). A folder named "d.jpg", a pipe
// or a device is none.
std::string WhyNoPictureFile(const std::string& path) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0)
        return "File " + path + " not found";
    if (!S_ISREG(st.st_mode))
        return "File " + path + " is not a regular file";
    return {};
}

bool IsPictureFile(const std::string& path) {
    return WhyNoPictureFile(path).empty();
}

// A picture that could not be decoded: the change's picture is passed over (a pool's) or refused (one asked for
// by name). Said as what the file is: one whose first bytes show no picture format is no picture at all.
struct Undecodable : std::runtime_error {
    Undecodable(const std::string& path, const std::string& why) : std::runtime_error(Text(path, why)) {}
    static std::string Text(const std::string& path, const std::string& why) {
        std::string unreadable;
        if (SniffFile(path, &unreadable) == PictureFormat::Unknown && unreadable.empty())
            return path + " is not a picture Muralo can show";
        return "The picture " + path + " could not be decoded" + (why.empty() ? "" : ": " + why);
    }
};

// The picture laid on colour: what shows through its transparent parts.
// In the picture's own pixels: a picture at the decode limit is not held twice.
QImage OverColour(QImage picture, TColor colour) {
    QImage out = LaidOnColour(std::move(picture), ColorToPixel(ResolveColor(colour)));
    if (out.isNull())
        throw ImageError("not enough memory to lay the picture on its background colour");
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

struct WallpaperApplier::Job {
    Request request;
    // Read on the GUI thread when the change began.
    QSize screenSize;
    QRect workArea;
    PlacementSettings constants;
    std::int32_t colorMode = 2;
    std::int32_t colorUser = 0;
    std::vector<platform::Monitor> monitors;
    std::string monitorMode;
    std::vector<std::string> monitorPaths; // each monitor's own picture, when each shows its own
    std::string pendingFilter;
    bool needsFile = true;
    // Made by the worker.
    QImage prepared;                                 // the finished picture, handed to the desktop with the file
    TColor preparedColor = 0;                        // the background colour it was laid out on
    bool undecodable = false;                        // the picture (the primary monitor's) could not be decoded
    std::vector<platform::Monitor> preparedMonitors; // in the picture's coordinates; empty for one screen
    std::vector<std::string> monitorPictures;        // what each of them shows, when each shows its own
    std::string error;                               // the preparation failed: why
    // The hand-over and (where the desktop takes the pixels) the output file written meanwhile.
    int partsLeft = 0;
    bool shown = false;
    std::string saveError;
};

struct WallpaperApplier::PluginHop {
    std::mutex mutex;
    std::condition_variable wake;
    bool seen = false;
    bool cancelled = false;
    std::exception_ptr error;
};

namespace {
// A preparation stopped because the program ends.
struct Cancelled : std::runtime_error {
    Cancelled() : std::runtime_error("the program is ending") {}
};
} // namespace

WallpaperApplier::WallpaperApplier(Settings& settings, std::string installPath, platform::DesktopWallpaper* desktop,
                                   platform::Screen* screen, std::function<std::uint32_t()> random)
    : m_settings(settings), m_installPath(std::move(installPath)), m_desktop(desktop), m_screen(screen),
      m_random(std::move(random)), m_queue(std::make_unique<TCommandQueue>(*this)) {}

WallpaperApplier::~WallpaperApplier() {
    WaitAtExit();
}

void WallpaperApplier::WaitAtExit() {
    m_atExit = true;
    m_waiting.clear();
    if (m_hop) {
        const std::lock_guard lock(m_hop->mutex);
        m_hop->cancelled = true;
        m_hop->wake.notify_all();
    }
    // Only ever after the event loop has ended: nobody sees this wait. The tasks' continuations are posted to this
    // object, so it must outlive the tasks.
    m_worker.waitForFinished();
    m_saving.waitForFinished();
}

bool WallpaperApplier::Busy() const {
    return m_job != nullptr || !m_waiting.empty();
}

bool WallpaperApplier::SetWallpaper(const std::string& path, TWallpaperStyle style, bool AddToHistory,
                                    OtherMonitors others, Done done, Origin origin) {
    Trace("SetWallpaper->");
    m_lastError.clear();
    if (m_atExit) {
        m_lastError = "Muralo is shutting down";
        return false;
    }
    m_settings.ReadConstants();
    if (const std::string why = WhyNoPictureFile(path); !why.empty()) {
        Trace(::access(path.c_str(), F_OK) == 0 ? why : "File not found " + path);
        ShowMessage(why);
        m_lastError = why;
        return false;
    }
    Request request{path, style, AddToHistory, others, std::move(done), m_pendingFilter, std::move(origin)};
    if (m_job) {
        Trace("SetWallpaper: a wallpaper is being prepared, " + path + " waits for it");
        // The newest wins over the others waiting; a command line's picture keeps its place ahead of it.
        std::vector<Request> replaced;
        for (auto it = m_waiting.begin(); it != m_waiting.end();) {
            if (it->origin.keepsItsPlace) {
                ++it;
                continue;
            }
            replaced.push_back(std::move(*it));
            it = m_waiting.erase(it);
        }
        m_waiting.push_back(std::move(request));
        for (Request& r : replaced) {
            const Outcome outcome{r.path, false, true, {}};
            Q_EMIT changeFinished(outcome);
            if (r.done)
                r.done(outcome);
        }
        return true;
    }
    Start(std::move(request));
    return true;
}

std::shared_ptr<WallpaperApplier::Job> WallpaperApplier::Snapshot(Request request) {
    auto job = std::make_shared<Job>();
    job->request = std::move(request);
    job->constants = m_settings.Constants();
    job->colorMode = m_settings.ReadInteger(keys::BColorMode);
    job->colorUser = m_settings.ReadInteger(keys::BColorUser);
    job->monitorMode = m_settings.options().MonitorMode;
    job->pendingFilter = job->request.filter;
    job->needsFile = !m_desktop || m_desktop->NeedsFileToApply();
    if (m_screen) {
        job->screenSize = m_screen->Size();
        job->workArea = m_screen->WorkArea();
        job->monitors = m_screen->Monitors();
    } else {
        job->screenSize = QSize(1920, 1080);
        job->workArea = QRect(QPoint(0, 0), job->screenSize);
    }
    if (job->monitors.size() > 1 && job->monitorMode == "pOnePerMonitor") {
        // The pool and the settings are the GUI thread's: each monitor's picture is chosen here.
        job->monitorPaths.push_back(job->request.path);
        for (std::size_t i = 1; i < job->monitors.size(); ++i) {
            std::string chosen;
            if (job->request.others == OtherMonitors::Draw && m_poolDraw) {
                if (std::string drawn = m_poolDraw(); IsPictureFile(drawn))
                    chosen = std::move(drawn);
            }
            if (chosen.empty()) {
                // Kept: what the monitor showed; a monitor new to us shows the primary's picture until the next
                // change.
                std::string kept =
                    m_settings.Ini().ReadString(keys::kMonitors, MonitorKey(job->monitors[i]), std::string());
                chosen = IsPictureFile(kept) ? std::move(kept) : job->request.path;
            }
            job->monitorPaths.push_back(std::move(chosen));
        }
    }
    return job;
}

void WallpaperApplier::Start(Request request) {
    Trace("setwallpapeer proc, file:" + request.path + " ->");
    Trace("openkey");
    m_job = Snapshot(std::move(request));
    if (!m_desktop) {
        Trace("Registry key was not found");
        m_job->error = "No way to set the wallpaper on this desktop";
        // Posted, as every end is: the caller hears of it after SetWallpaper has returned.
        QMetaObject::invokeMethod(
            this, [this, job = m_job] { Finish(job); }, Qt::QueuedConnection);
        return;
    }
    m_hop = std::make_shared<PluginHop>();
    std::shared_ptr<Job> job = m_job;
    m_worker = tasks::Run([this, job] {
        try {
            Trace("PrepareWallpaper->");
            Prepare(*job);
            Trace("FindWindowsDir->");
        } catch (const Cancelled&) {
            job->error = Cancelled().what();
        } catch (const Undecodable& e) {
            Trace(e.what());
            job->undecodable = true;
            job->error = e.what();
        } catch (const std::exception& e) {
            Trace(std::string("Error exception, message:") + e.what());
            job->error = e.what();
            job->prepared = QImage();
        }
    });
    tasks::Then(this, m_worker, [this, job] {
        if (DrawAnother(job))
            return;
        if (!job->error.empty())
            Finish(job);
        else
            HandOver(job);
    });
}

bool WallpaperApplier::DrawAnother(const std::shared_ptr<Job>& job) {
    if (!job->undecodable)
        return false;
    Request& request = job->request;
    if (!request.origin.drawAnother) {
        // Asked for by name: told as a missing file is.
        ShowMessage(job->error);
        return false;
    }
    const auto passOver = [&request](const std::string& path) {
        if (request.origin.passedOver)
            request.origin.passedOver(path);
    };
    passOver(request.path);
    while (!m_atExit && request.draws < kMaxDraws) {
        std::string next = request.origin.drawAnother();
        if (next.empty())
            break;
        ++request.draws;
        if (const std::string why = WhyNoPictureFile(next); !why.empty()) {
            Trace("Passed over: " + why);
            passOver(next);
            continue;
        }
        Trace("Passed over for " + next + ": " + request.path);
        Request again = std::move(request);
        again.path = std::move(next);
        m_hop.reset();
        m_job.reset();
        Start(std::move(again));
        return true;
    }
    job->error = "No picture of the pool could be shown after " + std::to_string(request.draws) +
                 " tries; the last one: " + job->error;
    Trace(job->error);
    return false;
}

void WallpaperApplier::RunPlugins(QImage& picture, const std::string& path) {
    if (!m_pluginRunner)
        return;
    if (QThread::currentThread() == thread()) {
        m_pluginRunner(picture, *m_queue, path);
        return;
    }
    // The module contract: plug-ins run on the GUI thread. The worker waits here; the GUI thread does not.
    const std::shared_ptr<PluginHop> hop = m_hop;
    {
        const std::lock_guard lock(hop->mutex);
        hop->seen = false;
        hop->error = nullptr;
    }
    QMetaObject::invokeMethod(
        this,
        [this, hop, &picture, &path] {
            std::exception_ptr error;
            {
                const std::lock_guard lock(hop->mutex);
                if (hop->cancelled)
                    return;
            }
            try {
                m_pluginRunner(picture, *m_queue, path);
            } catch (...) {
                error = std::current_exception();
            }
            const std::lock_guard lock(hop->mutex);
            hop->error = error;
            hop->seen = true;
            hop->wake.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(hop->mutex);
    hop->wake.wait(lock, [&] { return hop->seen || hop->cancelled; });
    if (!hop->seen)
        throw Cancelled();
    if (hop->error)
        std::rethrow_exception(hop->error);
}

void WallpaperApplier::HandOver(const std::shared_ptr<Job>& job) {
    Trace("SystemParametersInfo");
    platform::ApplyRequest request;
    request.pictureFile = OutputFile();
    request.pixels = job->prepared;
    request.fillColorBGR = static_cast<std::uint32_t>(job->preparedColor) & 0xFFFFFF;
    if (job->preparedMonitors.size() > 1)
        request.monitors = job->preparedMonitors;
    job->partsLeft = 1;
    if (!job->needsFile) {
        // The desktop takes the pixels themselves: the file is written while it does, behind the hand-over,
        // which is what the user waits for.
        job->partsLeft = 2;
        m_saving = tasks::Run([picture = job->prepared, file = OutputFile()] {
            ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
            try {
                SaveImage(file, picture, false);
            } catch (const std::exception& e) {
                ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 0);
                return std::string(e.what());
            }
            ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 0);
            return std::string();
        });
        tasks::Then(this, m_saving, [this, job](const std::string& error) {
            job->saveError = error;
            if (--job->partsLeft == 0)
                Finish(job);
        });
    }
    m_desktop->ApplyAsync(std::move(request), this, [this, job](const platform::ApplyResult& result) {
        job->shown = result.ok;
        if (result.ok && !result.message.empty())
            Trace("Desktop: " + result.message);
        if (!result.ok) {
            Trace("Wallpaper not applied (" + m_desktop->Name() + "): " + result.message);
            job->error = "The desktop could not show the wallpaper: " + result.message;
            if (!m_applyFailureShown) {
                m_applyFailureShown = true;
                ShowMessage(job->error);
            }
        }
        if (--job->partsLeft == 0)
            Finish(job);
    });
}

void WallpaperApplier::Finish(const std::shared_ptr<Job>& job) {
    m_hop.reset();
    m_job.reset();
    job->prepared = QImage();
    // A failed write of the output file is the change's failure, as before the hand-over ran alongside it.
    if (job->error.empty() && !job->saveError.empty())
        job->error = job->saveError;
    Trace("SetWallpapeer-<");
    // Only what the desktop shows is the current wallpaper.
    if (job->shown) {
        // A name with a line break cannot be kept: no current wallpaper rather than one that names another file.
        if (TIniFile::HoldsLineBreak(job->request.path)) {
            Trace("Not kept as the current wallpaper: the name of " + job->request.path +
                  " holds a line break, which muralo.ini cannot hold");
            m_settings.Ini().DeleteKey(keys::kMain, keys::CurrentWallpaper.key);
        } else {
            m_settings.Ini().WriteString(keys::kMain, keys::CurrentWallpaper.key, job->request.path);
        }
        RememberMonitorPictures(*job);
        Q_EMIT wallpaperSet(job->request.path, job->request.addToHistory);
    }
    m_lastError = job->error;
    const Outcome outcome{job->request.path, job->shown, false, job->error};
    Q_EMIT changeFinished(outcome);
    if (job->request.done)
        job->request.done(outcome);
    if (!m_waiting.empty() && !m_job && !m_atExit) {
        Request next = std::move(m_waiting.front());
        m_waiting.pop_front();
        Start(std::move(next));
    }
    if (!Busy())
        Q_EMIT idle();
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

QImage WallpaperApplier::LoadAndQueue(const std::string& path, TWallpaperStyle style) {
    Job& job = *m_job;
    QImage picture;
    m_queue->DominantColors().Reset();
    // An empty picture (a JPEG that failed, a file of no picture format) is no wallpaper either: a bare background
    // would be recorded as the picture shown.
    try {
        LoadImage(path, picture);
    } catch (const std::exception& e) {
        throw Undecodable(path, e.what());
    }
    if (picture.isNull())
        throw Undecodable(path, {});
    // Plug-ins see opaque pixels: a picture with transparent parts is laid on the background colour first (the
    // dominant one from its own colours), and that one colour is also the one queued, so a random colour is drawn
    // once.
    std::optional<TColor> behind;
    if (picture.hasAlphaChannel()) {
        behind = GetSettedColor(picture);
        picture = OverColour(std::move(picture), *behind);
    }
    // A read-only mark left on the output file cannot stop the overwrite: it is replaced, not written into.
    Trace("FileSetAttr");
    Trace("bmp save");
    m_queue->Clear();
    // The queue keeps the first command of a kind, so what the plug-ins ask for wins over the host.
    RunPlugins(picture, path);
    TColor placementColor = behind ? *behind : GetSettedColor(picture);
    m_queue->Add(MURALO_COMMAND_PLACEMENT, std::to_string(placementColor), style);
    job.preparedColor = behind ? *behind : GetSettedColor(picture);
    m_queue->Add(MURALO_COMMAND_COLOR, std::to_string(MURALO_COLOR_VALUE), job.preparedColor);
    if (!job.pendingFilter.empty())
        m_queue->Add(MURALO_COMMAND_FILTER, job.pendingFilter, 0);
    return picture;
}

void WallpaperApplier::Prepare(Job& job) {
    const std::vector<platform::Monitor>& monitors = job.monitors;
    const std::string& path = job.request.path;
    const TWallpaperStyle style = job.request.style;
    QImage picture;
    if (monitors.size() > 1 && job.monitorMode != "pAcrossMonitors") {
        picture = PrepareMonitors(path, style, job.monitorMode != "pOnePerMonitor");
    } else {
        // One screen, or one picture laid out across the whole desktop: the X root window where the screen is
        // that (its work area as the window manager gives it), else the rectangle around the monitors.
        std::optional<ResetTarget> resetTarget;
        if (monitors.size() > 1) {
            const QRect desktop = DesktopRect(monitors, job.screenSize);
            job.preparedMonitors = InPicture(monitors, desktop);
            if (job.screenSize != desktop.size()) {
                resetTarget.emplace(m_target);
                m_target = Target{desktop.size(), QRect(QPoint(0, 0), desktop.size())};
            }
        }
        picture = LoadAndQueue(path, style);
        m_queue->Execute(picture);
    }
    // The output is made again by every change: replaced atomically. Where the desktop takes the pixels it is
    // written alongside the hand-over.
    if (job.needsFile)
        SaveImage(OutputFile(), picture, false);
    job.prepared = std::move(picture);
}

QImage WallpaperApplier::PrepareMonitors(const std::string& path, TWallpaperStyle style, bool sameEverywhere) {
    Job& job = *m_job;
    const std::vector<platform::Monitor>& monitors = job.monitors;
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
        for (std::size_t i = 0; i < monitors.size(); ++i) {
            std::string picturePath = i < job.monitorPaths.size() ? job.monitorPaths[i] : path;
            Trace("Monitor " + monitors[i].Id() + ": " + picturePath);
            m_target = targetOf(monitors[i]);
            try {
                parts[i] = LoadAndQueue(picturePath, style);
                m_queue->Execute(parts[i]);
            } catch (const Cancelled&) {
                throw;
            } catch (const std::exception& e) {
                // The primary monitor's failure is the change's; another monitor shows the primary's picture.
                if (i == 0 || picturePath == path)
                    throw;
                Trace("Monitor " + monitors[i].Id() + " shows " + path + " instead: " + e.what());
                picturePath = path;
                parts[i] = LoadAndQueue(path, style);
                m_queue->Execute(parts[i]);
            }
            if (i == 0)
                primaryColour = job.preparedColor;
            job.monitorPictures.push_back(picturePath);
        }
        job.preparedColor = primaryColour;
    }
    const QRect desktop = DesktopRect(monitors, job.screenSize);
    job.preparedMonitors = InPicture(monitors, desktop);
    QImage canvas = NewLargeImage(desktop.size(), QImage::Format_RGB32);
    if (canvas.isNull())
        throw ImageError("Not enough memory for a " + std::to_string(desktop.width()) + "x" +
                         std::to_string(desktop.height()) + " wallpaper");
    canvas.fill(ColorToPixel(ResolveColor(job.preparedColor)));
    QPainter painter(&canvas);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // A placed part is the monitor's size; a picture a colour command kept from placement is centred.
        const QRect rect = job.preparedMonitors[i].geometry;
        painter.setClipRect(rect);
        painter.drawImage(rect.center() - parts[i].rect().center(), parts[i]);
        Trace("Monitor " + job.preparedMonitors[i].Id() + " " + std::to_string(rect.width()) + "x" +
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

void WallpaperApplier::RememberMonitorPictures(const Job& job) {
    if (job.monitorPictures.empty())
        return;
    std::vector<IniValue> values;
    for (std::size_t i = 0; i < job.monitorPictures.size() && i < job.preparedMonitors.size(); ++i)
        if (!TIniFile::HoldsLineBreak(job.monitorPictures[i]))
            values.push_back(IniValue{keys::kMonitors, MonitorKey(job.preparedMonitors[i]), job.monitorPictures[i]});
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
    // During a change, the settings as they were when it began (the worker reads no settings).
    const std::int32_t mode = m_job ? m_job->colorMode : m_settings.ReadInteger(keys::BColorMode);
    const std::int32_t user = m_job ? m_job->colorUser : m_settings.ReadInteger(keys::BColorUser);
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
    default: {
        // Modes beyond the four the settings page writes fall back to the default source.
        const std::int64_t desktop = GetDesktopColor();
        if (desktop >= 0)
            return static_cast<TColor>(desktop);
        // A desktop that cannot tell its colour (its shell is gone) is no fault of the picture: black fills
        // the rest, and a hand-over that fails as well is told once, for what it is.
        Trace("The desktop colour cannot be read: black behind the picture");
        return 0;
    }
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
    if (m_job)
        return m_job->screenSize;
    return m_screen ? m_screen->Size() : QSize(1920, 1080);
}

TRect WallpaperApplier::WorkArea() {
    QRect r = m_target   ? m_target->workArea
              : m_job    ? m_job->workArea
              : m_screen ? m_screen->WorkArea()
                         : QRect(QPoint(0, 0), ScreenSize());
    return TRect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

PlacementSettings WallpaperApplier::Constants() {
    return m_job ? m_job->constants : m_settings.Constants();
}

void WallpaperApplier::ShowMessage(const std::string& text) {
    Trace("Message: " + text);
    if (QThread::currentThread() == thread())
        Q_EMIT message(text);
    else
        QMetaObject::invokeMethod(
            this, [this, text] { Q_EMIT message(text); }, Qt::QueuedConnection);
}

void WallpaperApplier::ApplyFilter(const std::string& name, QImage& picture) {
    if (m_filterRunner)
        m_filterRunner(name, picture);
}

TColor WallpaperApplier::RandomColor() {
    return static_cast<TColor>(m_random() % 0xFFFFFFu);
}

} // namespace muralo
