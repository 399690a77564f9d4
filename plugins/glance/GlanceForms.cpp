/*
 * Builds the Glance preview window, wires it to GlanceCore, and provides the settings page and the
 * session's clock and screen services. TFormGlanceShow paints the picture stretched, opens its
 * menu on a right click, and treats two left presses within 180 ms as a toggle between maximised
 * and normal, a single one as a move. GlanceWindow routes the menu to SetActive and SetBlend,
 * which change the window and write the setting, then call OnChanged so the settings page can
 * Sync.
 */
#include "plugins/glance/GlanceForms.h"

#include "imaging/ImageIO.h"
#include "platform/Idle.h"

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QSignalBlocker>
#include <QSlider>
#include <QWindow>
#include <algorithm>
#include <utility>

namespace muralo::glance {

namespace {

// Two left presses closer than this toggle maximised; a farther one starts a move.
constexpr std::uint32_t kDoublePressMs = 180;
} // namespace

GlanceServices GlanceServices::ForSession() {
    GlanceServices services;
    // Shared by every copy of the tick function, so all count from this one start.
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    // Truncated to 32 bits on purpose: only differences of it are taken.
    services.tick = [clock] { return static_cast<std::uint32_t>(clock->elapsed()); };
    services.primaryScreen = [] {
        const QScreen* screen = QGuiApplication::primaryScreen();
        // With no primary screen Qt returns null, and the rectangle 1024 x 768 at the origin is
        // used.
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
        // False when the widget has no native window yet or the platform refuses the move; the
        // caller then drags by hand.
        return window->windowHandle() && window->windowHandle()->startSystemMove();
    };
    return services;
}

// ---- preview window -----------------------------------------------------------------------------

TFormGlanceShow::TFormGlanceShow(GlanceServices& services)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), m_services(services) {
    setObjectName(QStringLiteral("FormGlanceShow"));
    setWindowTitle(QStringLiteral("Glance"));
    // The paint event covers every pixel, with white or with the picture scaled to the full size,
    // so Qt need not clear the background first.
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
    // The tick is brought up to date from the current blend each time the menu opens.
    connect(PopupMenu1, &QMenu::aboutToShow, this, [this] { PopupMenu1Popup(); });
}

QRect TFormGlanceShow::NormalPlace() const {
    // While maximised the geometry is the screen's, so the place saved before maximising is
    // returned.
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
        // The screen under the window's centre is filled, or the primary screen when the centre
        // lies on none.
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
    // After a press at 900 ms, one at 1000 gives 100 <= 180 and toggles maximised; one at 1300
    // gives 400 and starts a move, or does nothing but take the tick while maximised.
    if (platform::TickDifference(now, LastPressTick) > kDoublePressMs) {
        if (!m_maximized) {
            m_moving = true;
            // The window manager is asked first; only when it declines is the move followed here
            // through mouseMoveEvent, keeping the cursor's offset from the window's corner.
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
    // Keeps the width: 400 wide gives 400 / 1.3333 = 300.007, so 300 high.
    resize(width(), ScreenAspectHeight(width()));
}

void TFormGlanceShow::PopupMenu1Popup() {
    // At the slider's lowest position no item matches and the earlier tick stays.
    const int item = BlendPosition ? TransparencyItemFor(BlendPosition()) : -1;
    // An unset BlendPosition also leaves the earlier tick.
    if (item >= 0)
        Transparency[std::size_t(item)]->setChecked(true);
}

void TFormGlanceShow::mousePressEvent(QMouseEvent* event) {
    Image1MouseDown(event->button());
}

void TFormGlanceShow::mouseMoveEvent(QMouseEvent* event) {
    // Only a drag by hand moves the window here; a system move is left to the window manager.
    if (m_dragging)
        move(event->globalPosition().toPoint() - m_dragOffset);
}

void TFormGlanceShow::mouseReleaseEvent(QMouseEvent*) {
    m_dragging = false;
    // std::exchange clears the flag and reports whether it was set, so a press that toggled keeps
    // the tick it took.
    if (std::exchange(m_moving, false))
        LastPressTick = m_services.tick();
}

void TFormGlanceShow::contextMenuEvent(QContextMenuEvent* event) {
    PopupMenu1->popup(event->globalPos());
}

void TFormGlanceShow::SetPicture(QImage picture) {
    Picture = std::move(picture);
    // Dropping the scaled copy makes the next paint scale the new picture.
    m_scaled = QImage();
    update();
}

void TFormGlanceShow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (Picture.isNull()) {
        painter.fillRect(rect(), Qt::white);
        return;
    }
    // Scaled again only when the window's size changed since the last paint, stretched without
    // keeping the aspect ratio.
    if (m_scaled.size() != size() || m_scaled.isNull())
        m_scaled = Picture.scaled(size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    painter.drawImage(QPoint(0, 0), m_scaled);
}

// ---- the window's wiring -----------------------------------------------------------------------

GlanceWindow::GlanceWindow(GlanceCore& core) : Show(new TFormGlanceShow(core.Services())), m_core(core) {
    // Blend maps onto opacity by dividing by 255: the default 200 gives about 0.78.
    Show->setWindowOpacity(core.Settings().blend / 255.0);
    Show->BlendPosition = [this] { return m_core.Settings().blend; };
    // These hooks let the core ask whether to read a new file now and hand it the picture.
    m_core.Visible = [this] { return Show->isVisible(); };
    m_core.OnPicture = [this](QImage picture) { Show->SetPicture(std::move(picture)); };
    // Show is the context of each connection, so they end when the destructor deletes it.
    QObject::connect(Show->Pluginsettings1, &QAction::triggered, Show, [this] {
        if (OnPluginSettings)
            OnPluginSettings();
    });
    for (std::size_t i = 0; i < kTransparencyItems.size(); ++i)
        QObject::connect(Show->Transparency[i], &QAction::triggered, Show,
                         [this, i] { SetBlend(kTransparencyItems[i].position); });
    QObject::connect(Show->Disable1, &QAction::triggered, Show, [this] { SetActive(false); });
    m_core.WatchWallpaper();
}

GlanceWindow::~GlanceWindow() {
    // Cleared before Show is deleted so a read ending later, or a visibility check, does not reach
    // the destroyed window.
    m_core.Visible = nullptr;
    m_core.OnPicture = nullptr;
    delete Show;
}

void GlanceWindow::Activate() {
    m_core.Activate();
    const GlanceSettings& s = m_core.Settings();
    Show->setWindowOpacity(s.blend / 255.0);
    // Placed before it is shown, so it does not appear at its design place first.
    Show->setGeometry(s.place);
    Show->setVisible(s.active);
    if (s.active)
        Show->raise();
    // Forced, so the picture is read even while the window is hidden or the file is the one
    // already noted.
    m_core.CheckWallpaperFile(true);
    if (OnChanged)
        OnChanged();
}

void GlanceWindow::SetActive(bool active) {
    // Made visible before Shown, so the core's Visible() is already true and a file changed while
    // hidden is read rather than marked stale again.
    Show->setVisible(active);
    if (active) {
        Show->raise();
        m_core.Shown();
    }
    m_core.SetActive(active);
    if (OnChanged)
        OnChanged();
}

void GlanceWindow::SetBlend(int position) {
    Show->setWindowOpacity(position / 255.0);
    m_core.SetBlend(position);
    if (OnChanged)
        OnChanged();
}

void GlanceWindow::SavePos() {
    m_core.SavePlace(Show->NormalPlace());
}

// ---- settings page ------------------------------------------------------------------------------

TFormGlanceMain::TFormGlanceMain(GlanceWindow& window, GlanceCore& core)
    : QWidget(nullptr, Qt::FramelessWindowHint), m_window(window), m_core(core) {
    setObjectName(QStringLiteral("FormGlanceMain"));
    resize(560, 222);
    chBActive = new QCheckBox(QStringLiteral("active"), this);
    chBActive->setObjectName(QStringLiteral("chBActive"));
    chBActive->setGeometry(16, 12, 200, 20);
    (new QLabel(QStringLiteral("Transparency:"), this))->setGeometry(16, 48, 120, 20);
    tbTransp = new QSlider(Qt::Horizontal, this);
    tbTransp->setObjectName(QStringLiteral("tbTransp"));
    // The same 20..255 range as the blend setting, so each slider position is a valid opacity.
    tbTransp->setRange(kMinBlend, kMaxBlend);
    tbTransp->setTickPosition(QSlider::NoTicks);
    tbTransp->setGeometry(130, 46, 260, 24);
    (new QLabel(QStringLiteral("Transparent"), this))->setGeometry(130, 72, 100, 18);
    auto* visible = new QLabel(QStringLiteral("Visible"), this);
    visible->setAlignment(Qt::AlignRight);
    visible->setGeometry(290, 72, 100, 18);
    Sync();

    // clicked fires only on the user's click, not on setChecked from Sync.
    connect(chBActive, &QCheckBox::clicked, this, [this](bool on) { m_window.SetActive(on); });
    // valueChanged fires on every step of a drag, and each step writes the setting.
    connect(tbTransp, &QSlider::valueChanged, this, [this](int position) { m_window.SetBlend(position); });
    // The page may be deleted before the window; the QPointer then makes the hook do nothing.
    m_window.OnChanged = [page = QPointer<TFormGlanceMain>(this)] {
        if (page)
            page->Sync();
    };
    move(0, 0);
    hide();
}

void TFormGlanceMain::Sync() {
    // Without the blockers, setting the controls would call SetActive and SetBlend, which write
    // the settings and call OnChanged, which calls Sync again.
    const QSignalBlocker b1(chBActive), b2(tbTransp);
    chBActive->setChecked(m_core.Settings().active);
    tbTransp->setValue(m_core.Settings().blend);
}

} // namespace muralo::glance
