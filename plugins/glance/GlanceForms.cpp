#include "plugins/glance/GlanceForms.h"

#include "imaging/ImageIO.h"
#include "platform/Idle.h"

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFileSystemWatcher>
#include <QGuiApplication>
#include <QLabel>
#include <QLoggingCategory>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <sys/stat.h>
#include <utility>

Q_LOGGING_CATEGORY(lcGlance, "muralo.glance")

namespace muralo::glance {

namespace {

constexpr std::uint32_t kDoublePressMs = 180;
constexpr int kMinVisible = 40;
constexpr int kDefaultWidth = 320;
constexpr int kDefaultHeight = 240;
constexpr int kMinBlend = 20;
constexpr int kMaxBlend = 255;

bool Identify(const std::string& path, FileIdentity& identity) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    identity = {st.st_dev, st.st_ino, st.st_size, std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
    return true;
}

} // namespace

GlanceServices GlanceServices::ForSession() {
    GlanceServices services;
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    // Truncated to 32 bits on purpose: only differences of it are taken.
    services.tick = [clock] { return static_cast<std::uint32_t>(clock->elapsed()); };
    services.primaryScreen = [] {
        const QScreen* screen = QGuiApplication::primaryScreen();
        return screen ? screen->geometry() : QRect(0, 0, 1024, 768);
    };
    services.primaryWorkArea = [] {
        const QScreen* screen = QGuiApplication::primaryScreen();
        return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    };
    services.screens = [] {
        std::vector<QRect> rects;
        for (const QScreen* screen : QGuiApplication::screens())
            rects.push_back(screen->geometry());
        return rects;
    };
    services.startSystemMove = [](QWidget* window) {
        return window->windowHandle() && window->windowHandle()->startSystemMove();
    };
    return services;
}

int TransparencyItemFor(int p) {
    for (std::size_t i = 0; i < kTransparencyItems.size(); ++i) {
        const int below = i + 1 < kTransparencyItems.size() ? kTransparencyItems[i + 1].position : kMinBlend;
        if (below < p && p <= kTransparencyItems[i].position)
            return int(i);
    }
    return -1;
}

int ScreenAspectHeight(int width) {
    return static_cast<int>(width / 1.3333);
}

QRect BringOnScreen(const QRect& place, const std::vector<QRect>& screens, const QRect& primary) {
    for (const QRect& screen : screens) {
        const QRect seen = screen.intersected(place);
        if (seen.width() >= kMinVisible && seen.height() >= kMinVisible)
            return place;
    }
    const QSize size = place.size().boundedTo(primary.size()).expandedTo(QSize(kMinVisible, kMinVisible));
    return QRect(QPoint(primary.right() + 1 - size.width(), primary.top()), size);
}

QRect DefaultPlace(const QRect& workArea) {
    // Inside the work area: a tray at the top right stays clickable, and a screen left of the
    // primary one does not shift the window onto it.
    return BringOnScreen(QRect(0, 0, kDefaultWidth, kDefaultHeight), {}, workArea);
}

// ---- preview window -----------------------------------------------------------------------------

TFormGlanceShow::TFormGlanceShow(GlanceServices& services)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), m_services(services) {
    setObjectName(QStringLiteral("FormGlanceShow"));
    setWindowTitle(QStringLiteral("Glance"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(356, 263);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    Fullscreen1 = PopupMenu1->addAction(QStringLiteral("Full screen (double click)"));
    Fullscreen1->setObjectName(QStringLiteral("Fullscreen1"));
    Setscreenaspectratio1 = PopupMenu1->addAction(QStringLiteral("Set screen aspect ratio"));
    Setscreenaspectratio1->setObjectName(QStringLiteral("Setscreenaspectratio1"));
    PopupMenu1->addSeparator();
    Pluginsettings1 = PopupMenu1->addAction(QStringLiteral("Plugin settings"));
    Pluginsettings1->setObjectName(QStringLiteral("Pluginsettings1"));
    QMenu* transparency = PopupMenu1->addMenu(QStringLiteral("Transparency"));
    transparency->setObjectName(QStringLiteral("Transparency1"));
    TransparencyGroup = new QActionGroup(this);
    TransparencyGroup->setExclusive(true);
    for (std::size_t i = 0; i < kTransparencyItems.size(); ++i) {
        Transparency[i] = transparency->addAction(QString::fromLatin1(kTransparencyItems[i].caption));
        Transparency[i]->setObjectName(QString::fromLatin1(kTransparencyItems[i].name));
        Transparency[i]->setCheckable(true);
        TransparencyGroup->addAction(Transparency[i]);
    }
    PopupMenu1->addSeparator();
    Disable1 = PopupMenu1->addAction(QStringLiteral("Disable"));
    Disable1->setObjectName(QStringLiteral("Disable1"));
    connect(Fullscreen1, &QAction::triggered, this, [this] { Fullscreen1Click(); });
    connect(Setscreenaspectratio1, &QAction::triggered, this, [this] { Setscreenaspectratio1Click(); });
    connect(PopupMenu1, &QMenu::aboutToShow, this, [this] { PopupMenu1Popup(); });
}

QRect TFormGlanceShow::NormalPlace() const {
    return m_maximized ? m_normalPlace : geometry();
}

void TFormGlanceShow::ToggleMaximized() {
    // Done by hand: a frameless tool window gets no maximise from a bare X server or some window managers.
    if (m_maximized) {
        m_maximized = false;
        setGeometry(m_normalPlace);
    } else {
        m_normalPlace = geometry();
        m_maximized = true;
        QScreen* screen = QGuiApplication::screenAt(geometry().center());
        setGeometry(screen ? screen->geometry() : m_services.primaryScreen());
    }
}

void TFormGlanceShow::Image1MouseDown(Qt::MouseButton button) {
    raise();
    if (button != Qt::LeftButton)
        return; // the right button opens the menu and moves nothing
    const std::uint32_t now = m_services.tick();
    m_moving = false;
    if (platform::TickDifference(now, LastPressTick) > kDoublePressMs) {
        if (!m_maximized) {
            m_moving = true;
            if (!m_services.startSystemMove(this)) {
                m_dragging = true;
                m_dragOffset = QCursor::pos() - pos();
            }
        }
    } else {
        ToggleMaximized();
    }
    // Taken again when a move ends (the release), so the next press counts from there.
    LastPressTick = now;
}

void TFormGlanceShow::Fullscreen1Click() {
    ToggleMaximized();
}

void TFormGlanceShow::Setscreenaspectratio1Click() {
    resize(width(), ScreenAspectHeight(width()));
}

void TFormGlanceShow::PopupMenu1Popup() {
    // At the slider's lowest position no item matches and the earlier tick stays.
    const int item = BlendPosition ? TransparencyItemFor(BlendPosition()) : -1;
    if (item >= 0)
        Transparency[std::size_t(item)]->setChecked(true);
}

void TFormGlanceShow::mousePressEvent(QMouseEvent* event) {
    Image1MouseDown(event->button());
}

void TFormGlanceShow::mouseMoveEvent(QMouseEvent* event) {
    if (m_dragging)
        move(event->globalPosition().toPoint() - m_dragOffset);
}

void TFormGlanceShow::mouseReleaseEvent(QMouseEvent*) {
    m_dragging = false;
    if (std::exchange(m_moving, false))
        LastPressTick = m_services.tick();
}

void TFormGlanceShow::contextMenuEvent(QContextMenuEvent* event) {
    PopupMenu1->popup(event->globalPos());
}

void TFormGlanceShow::SetPicture(QImage picture) {
    Picture = std::move(picture);
    m_scaled = QImage();
    update();
}

void TFormGlanceShow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (Picture.isNull()) {
        painter.fillRect(rect(), Qt::white);
        return;
    }
    if (m_scaled.size() != size() || m_scaled.isNull())
        m_scaled = Picture.scaled(size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    painter.drawImage(QPoint(0, 0), m_scaled);
}

// ---- settings page ------------------------------------------------------------------------------

TFormGlanceMain::TFormGlanceMain(std::string installPath, GlanceServices services)
    : QWidget(nullptr, Qt::FramelessWindowHint), m_installPath(std::move(installPath)),
      m_ini(m_installPath + "muralo.ini"), m_services(std::move(services)) {
    setObjectName(QStringLiteral("FormGlanceMain"));
    resize(560, 222);
    chBActive = new QCheckBox(QStringLiteral("active"), this);
    chBActive->setObjectName(QStringLiteral("chBActive"));
    chBActive->setGeometry(16, 12, 200, 20);
    (new QLabel(QStringLiteral("Transparency:"), this))->setGeometry(16, 48, 120, 20);
    tbTransp = new QSlider(Qt::Horizontal, this);
    tbTransp->setObjectName(QStringLiteral("tbTransp"));
    tbTransp->setRange(kMinBlend, kMaxBlend);
    tbTransp->setTickPosition(QSlider::NoTicks);
    tbTransp->setGeometry(130, 46, 260, 24);
    (new QLabel(QStringLiteral("Transparent"), this))->setGeometry(130, 72, 100, 18);
    auto* visible = new QLabel(QStringLiteral("Visible"), this);
    visible->setAlignment(Qt::AlignRight);
    visible->setGeometry(290, 72, 100, 18);

    Show = new TFormGlanceShow(m_services);
    Show->setWindowOpacity(200 / 255.0);
    Show->BlendPosition = [this] { return tbTransp->value(); };

    connect(chBActive, &QCheckBox::clicked, this, [this] { chBActiveClick(); });
    connect(tbTransp, &QSlider::valueChanged, this, [this] { tbTranspChange(); });
    connect(Show->Pluginsettings1, &QAction::triggered, this, [this] {
        if (OnPluginSettings)
            OnPluginSettings();
    });
    for (std::size_t i = 0; i < kTransparencyItems.size(); ++i)
        connect(Show->Transparency[i], &QAction::triggered, this,
                [this, i] { tbTransp->setValue(kTransparencyItems[i].position); });
    connect(Show->Disable1, &QAction::triggered, this, [this] {
        chBActive->setChecked(false);
        chBActiveClick();
    });

    // The program replaces its wallpaper file by rename, which the folder watch sees; the file's own watch
    // would end with the old file.
    m_watcher = new QFileSystemWatcher(this);
    const QString folder = QFile::decodeName(QByteArray::fromStdString(m_installPath));
    if (m_installPath.empty() || !m_watcher->addPath(folder))
        qCWarning(lcGlance, "Glance: the folder %s cannot be watched; the window follows the program's changes only",
                  m_installPath.c_str());
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] { CheckWallpaperFile(); });
    move(0, 0);
    hide();
}

TFormGlanceMain::~TFormGlanceMain() {
    delete Show;
}

void TFormGlanceMain::Write(const std::vector<IniValue>& values) {
    if (m_loading)
        return;
    try {
        m_ini.WriteValues(values);
    } catch (const std::exception& e) {
        qCWarning(lcGlance, "Glance: settings not saved: %s", e.what());
    }
}

QRect TFormGlanceMain::WorkArea() const {
    return m_services.primaryWorkArea ? m_services.primaryWorkArea() : m_services.primaryScreen();
}

QRect TFormGlanceMain::StoredPlace() {
    const QRect place = DefaultPlace(WorkArea());
    return QRect(m_ini.ReadInteger(kSection, "Left", place.x()), m_ini.ReadInteger(kSection, "Top", place.y()),
                 m_ini.ReadInteger(kSection, "Width", place.width()),
                 m_ini.ReadInteger(kSection, "Height", place.height()));
}

void TFormGlanceMain::Activate() {
    m_loading = true;
    {
        const QSignalBlocker b1(chBActive), b2(tbTransp);
        chBActive->setChecked(m_ini.ReadBool(kSection, "Active", false));
        tbTransp->setValue(m_ini.ReadInteger(kSection, "BlendValue", 200));
    }
    tbTranspChange();
    QRect place = StoredPlace();
    if (place.width() < kMinVisible || place.height() < kMinVisible) {
        qCWarning(lcGlance, "Glance: a window of %d x %d is too small to see, it gets %d x %d", place.width(),
                  place.height(), kDefaultWidth, kDefaultHeight);
        place.setSize(QSize(kDefaultWidth, kDefaultHeight));
    }
    const QRect onScreen = BringOnScreen(place, m_services.screens(), WorkArea());
    if (onScreen != place)
        qCWarning(lcGlance, "Glance: the saved place %d,%d is on no screen; the window comes back to the top right",
                  place.x(), place.y());
    // Placed before it is shown, so it does not appear at its design place first.
    Show->setGeometry(onScreen);
    m_activated = true;
    chBActiveClick();
    CheckWallpaperFile(true);
    m_loading = false;
}

void TFormGlanceMain::chBActiveClick() {
    const bool active = chBActive->isChecked();
    Show->setVisible(active);
    if (active) {
        Show->raise();
        if (m_stale)
            CheckWallpaperFile();
    }
    Write({{kSection, "Active", TIniFile::BoolText(active)}});
}

void TFormGlanceMain::tbTranspChange() {
    const int p = tbTransp->value();
    Show->setWindowOpacity(p / 255.0);
    Write({{kSection, "BlendValue", std::to_string(p)}});
}

void TFormGlanceMain::SavePos() {
    if (!m_activated)
        return;
    const QRect place = Show->NormalPlace();
    // An unchanged place (the defaults included) is not written: the shared file is left alone.
    if (place == StoredPlace())
        return;
    Write({{kSection, "Left", std::to_string(place.x())},
           {kSection, "Top", std::to_string(place.y())},
           {kSection, "Width", std::to_string(place.width())},
           {kSection, "Height", std::to_string(place.height())}});
}

void TFormGlanceMain::WallpaperComing() {
    QTimer::singleShot(0, this, [this] { CheckWallpaperFile(); });
}

void TFormGlanceMain::CheckWallpaperFile(bool force) {
    FileIdentity now;
    if (!Identify(WallpaperPath(), now))
        return; // not written yet: the window keeps what it shows
    if (!force && now == m_shown)
        return;
    if (!force && !Show->isVisible()) {
        m_stale = true; // read when the window comes up
        return;
    }
    m_stale = false;
    m_shown = now;
    QImage picture;
    try {
        muralo::LoadImage(WallpaperPath(), picture);
    } catch (const std::exception& e) {
        qCWarning(lcGlance, "Glance: %s cannot be read: %s", WallpaperPath().c_str(), e.what());
        return;
    }
    if (picture.isNull())
        return;
    ++Loads;
    Show->SetPicture(std::move(picture));
}

} // namespace muralo::glance
