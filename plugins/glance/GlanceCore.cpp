/*
 * Keeps the Glance settings in muralo.ini and follows the wallpaper file the program writes into
 * the install folder. Activate reads the settings and corrects the window's place; the setters
 * write each change straight back. WatchWallpaper, WallpaperComing and Shown all lead to
 * CheckWallpaperFile, which compares the file's identity with the one last shown, defers the read
 * while the window is hidden, and otherwise decodes the file on a worker. The picture returns on
 * the GUI thread, where a generation number drops any read overtaken by a newer one.
 */
#include "plugins/glance/GlanceCore.h"

#include "imaging/ImageIO.h"
#include "plugins/Worker.h"

#include <QFile>
#include <QFileSystemWatcher>
#include <QLoggingCategory>
#include <QTimer>
#include <sys/stat.h>

Q_LOGGING_CATEGORY(lcGlanceCore, "muralo.glance")

namespace muralo::glance {

namespace {

// A window must show at least this many pixels each way, both on some screen and in its own size.
constexpr int kMinVisible = 40;
constexpr int kDefaultWidth = 320;
constexpr int kDefaultHeight = 240;

bool Identify(const std::string& path, FileIdentity& identity) {
    struct stat st {};
    // False for a missing path or one that is not a regular file.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    // The modification time is folded into nanoseconds, so two writes within one second still
    // differ.
    identity = {st.st_dev, st.st_ino, st.st_size, std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
    return true;
}

} // namespace

int TransparencyItemFor(int p) {
    for (std::size_t i = 0; i < kTransparencyItems.size(); ++i) {
        // Each item covers the next item's position (exclusive) up to its own, the last reaching
        // down to kMinBlend. For p = 210: item 0 needs 225 < p, no; item 1 has 200 < 210 <= 225,
        // so 1 (10%).
        const int below = i + 1 < kTransparencyItems.size() ? kTransparencyItems[i + 1].position : kMinBlend;
        if (below < p && p <= kTransparencyItems[i].position)
            return int(i);
    }
    return -1;
}

int ScreenAspectHeight(int width) {
    // Truncation toward zero: 320 / 1.3333 is 240.006, giving 240.
    return static_cast<int>(width / 1.3333);
}

QRect BringOnScreen(const QRect& place, const std::vector<QRect>& screens, const QRect& primary) {
    for (const QRect& screen : screens) {
        const QRect seen = screen.intersected(place);
        if (seen.width() >= kMinVisible && seen.height() >= kMinVisible)
            return place;
    }
    // The size is capped at the primary's and raised to at least 40 x 40, then set flush with the
    // primary's right edge. For a primary of 1920 x 1080 at 0,0 and 320 x 240, right() is 1919, so
    // the place becomes 1600,0.
    const QSize size = place.size().boundedTo(primary.size()).expandedTo(QSize(kMinVisible, kMinVisible));
    return QRect(QPoint(primary.right() + 1 - size.width(), primary.top()), size);
}

// No screens are passed, so BringOnScreen always takes its corner branch.
QRect DefaultPlace(const QRect& workArea) {
    // Inside the work area: a tray at the top right stays clickable, and a screen left of the
    // primary one does not shift the window onto it.
    return BringOnScreen(QRect(0, 0, kDefaultWidth, kDefaultHeight), {}, workArea);
}

// The file names are appended to the install path with no separator added.
GlanceCore::GlanceCore(std::string installPath, GlanceServices services)
    : m_installPath(std::move(installPath)), m_ini(m_installPath + "muralo.ini"), m_services(std::move(services)),
      m_delivery(tasks::Mailbox::For(&m_context)) {}

GlanceCore::~GlanceCore() {
    m_delivery->Close();
    // m_reads counts reads ended and m_generation reads started, so fewer ends than starts means a
    // worker may still run this module's code; the module is then kept mapped. For 3 started and 2
    // ended, it is kept.
    if (std::uint64_t(m_reads) < m_generation)
        plugins::KeepModuleLoaded();
}

void GlanceCore::Write(const std::vector<IniValue>& values) {
    try {
        // A failed write is only logged; m_settings already holds the change, so it lasts for this
        // run only.
        m_ini.WriteValues(values);
    } catch (const std::exception& e) {
        qCWarning(lcGlanceCore, "Glance: settings not saved: %s", e.what());
    }
}

QRect GlanceCore::WorkArea() const {
    return m_services.primaryWorkArea ? m_services.primaryWorkArea() : m_services.primaryScreen();
}

QRect GlanceCore::StoredPlace() {
    const QRect place = DefaultPlace(WorkArea());
    // Each missing key falls back separately to the matching part of the default place.
    return QRect(m_ini.ReadInteger(kSection, "Left", place.x()), m_ini.ReadInteger(kSection, "Top", place.y()),
                 m_ini.ReadInteger(kSection, "Width", place.width()),
                 m_ini.ReadInteger(kSection, "Height", place.height()));
}

void GlanceCore::Activate() {
    m_settings.active = m_ini.ReadBool(kSection, "Active", false);
    m_settings.blend = m_ini.ReadInteger(kSection, "BlendValue", 200);
    QRect place = StoredPlace();
    // Either side under 40 replaces both with the default size; the position is kept and checked
    // next.
    if (place.width() < kMinVisible || place.height() < kMinVisible) {
        qCWarning(lcGlanceCore, "Glance: a window of %d x %d is too small to see, it gets %d x %d", place.width(),
                  place.height(), kDefaultWidth, kDefaultHeight);
        place.setSize(QSize(kDefaultWidth, kDefaultHeight));
    }
    m_settings.place = BringOnScreen(place, m_services.screens(), WorkArea());
    if (m_settings.place != place)
        qCWarning(lcGlanceCore, "Glance: the saved place %d,%d is on no screen; the window comes back to the top right",
                  place.x(), place.y());
    m_activated = true;
}

void GlanceCore::SetActive(bool active) {
    m_settings.active = active;
    Write({{kSection, "Active", TIniFile::BoolText(active)}});
}

void GlanceCore::SetBlend(int position) {
    m_settings.blend = position;
    Write({{kSection, "BlendValue", std::to_string(position)}});
}

void GlanceCore::SavePlace(const QRect& place) {
    // Compared with the raw stored keys, so a window at the default place with no keys stored
    // writes nothing.
    if (!m_activated || place == StoredPlace())
        return;
    Write({{kSection, "Left", std::to_string(place.x())},
           {kSection, "Top", std::to_string(place.y())},
           {kSection, "Width", std::to_string(place.width())},
           {kSection, "Height", std::to_string(place.height())}});
}

void GlanceCore::WatchWallpaper() {
    if (m_watcher)
        return;
    // The program replaces its wallpaper file by rename, which the folder watch sees; the file's own watch
    // would end with the old file.
    m_watcher = new QFileSystemWatcher(&m_context);
    const QString folder = QFile::decodeName(QByteArray::fromStdString(m_installPath));
    if (m_installPath.empty() || !m_watcher->addPath(folder))
        qCWarning(lcGlanceCore,
                  "Glance: the folder %s cannot be watched; the window follows the program's changes only",
                  m_installPath.c_str());
    QObject::connect(m_watcher, &QFileSystemWatcher::directoryChanged, &m_context, [this] { CheckWallpaperFile(); });
}

void GlanceCore::WallpaperComing() {
    // With m_context as receiver, the deferred check is dropped if the core is destroyed first.
    QTimer::singleShot(0, &m_context, [this] { CheckWallpaperFile(); });
}

void GlanceCore::Shown() {
    if (m_stale)
        CheckWallpaperFile();
}

void GlanceCore::CheckWallpaperFile(bool force) {
    FileIdentity now;
    if (!Identify(WallpaperPath(), now))
        return; // not written yet: the window keeps what it shows
    if (!force && now == m_shown)
        return;
    // An unset Visible counts as hidden; force skips both this test and the identity test.
    if (!force && !(Visible && Visible())) {
        m_stale = true; // read when the window comes up
        return;
    }
    m_stale = false;
    // Taken before the read, so a file that fails to decode is not tried again until it changes or
    // a check is forced.
    m_shown = now;
    const std::uint64_t generation = ++m_generation;
    // A screen-sized bitmap: decoded on a worker, the window keeps its picture until the new one is there.
    tasks::Run([this, path = WallpaperPath(), generation, delivery = m_delivery] {
        // Held by a shared pointer so the non-mutable posted lambda can still move the image out
        // to OnPicture.
        auto picture = std::make_shared<QImage>();
        try {
            muralo::LoadImage(path, *picture);
        } catch (const std::exception& e) {
            qCWarning(lcGlanceCore, "Glance: %s cannot be read: %s", path.c_str(), e.what());
            *picture = QImage();
        }
        delivery->Post([this, generation, picture] {
            // Counted before the tests, so every read that ends, dropped or not, balances its
            // start for the destructor's check.
            ++m_reads;
            if (generation != m_generation || picture->isNull())
                return;
            ++m_loads;
            if (OnPicture)
                OnPicture(std::move(*picture));
        });
    });
}

} // namespace muralo::glance
