/*
 * Supplies the session's desktop services to the core, the full-screen show window and the
 * settings page. ForSession gathers the idle reader, the screensaver inhibitor, a millisecond
 * tick, a random index source, the primary screen's geometry, the folder scan and the window
 * factory behind std::functions, so the core never touches Qt screens or timers itself. The show
 * window decodes each picture at no more than the size it needs, builds its frame lazily for the
 * current window size, paints it, and turns keys, clicks and real pointer moves into OnUserInput.
 * The settings page mirrors the core's settings and passes each user change on to it, while its
 * Activate loads values with signals blocked so loading writes nothing back.
 */
#include "plugins/screensaver/ScreensaverForms.h"

#include "base/PictureFormats.h"
#include "imaging/ImageIO.h"
#include "platform/Session.h"
#include "plugins/screensaver/PictureSource.h"
#include "plugins/screensaver/PrepareFrame.h"

#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QSpinBox>
#include <algorithm>
#include <climits>
#include <random>

Q_LOGGING_CATEGORY(lcSaver, "muralo.screensaver")

namespace muralo::screensaver {

namespace {

// Pointer motion of fewer pixels than this is no return of the user.
constexpr qreal kPointerSlack = 8;

// Converts to the local 8-bit file-name encoding, so paths keep the same bytes as they pass
// between Qt widgets and the core's std::string paths; FromLocal is its inverse.
std::string Text(const QString& s) {
    return QFile::encodeName(s).toStdString();
}

QString FromLocal(const std::string& s) {
    return QFile::decodeName(QByteArray::fromStdString(s));
}

} // namespace

ScreensaverServices ScreensaverServices::ForSession() {
    ScreensaverServices services;
    const auto session = platform::SessionInfo::FromEnvironment();
    // The reader may come back null, with the reason written into idleMissing for the settings
    // page.
    services.idle = platform::CreateIdleTime(session, &services.idleMissing);
    services.inhibitor = platform::CreateScreenSaverInhibitor(session);
    // Held by a shared_ptr so the clock lives as long as any copy of the tick function.
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    // Truncated to 32 bits on purpose: the show only ever takes differences of it.
    services.tick = [clock] { return static_cast<std::uint32_t>(clock->elapsed()); };
    auto engine = std::make_shared<std::mt19937_64>(std::random_device{}());
    services.random = [engine](std::size_t count) {
        // The distribution's bounds are inclusive, hence count - 1: a count of 10 gives indices 0
        // to 9.
        return std::uniform_int_distribution<std::size_t>(0, count - 1)(*engine);
    };
    services.screen = [] {
        const QScreen* primary = QGuiApplication::primaryScreen();
        // Without a primary screen the show still gets a usable 1024x768 area.
        return primary ? primary->geometry() : QRect(0, 0, 1024, 768);
    };
    services.scanFolder = [](const std::string& folder, bool subFolders, std::vector<std::string>& files,
                             const tasks::CancelToken& cancelled) {
        // The token is passed by address so a cancelled scan can stop early.
        return ScanFolderPictures(folder, subFolders, files, &cancelled);
    };
    services.makeShow = [] { return std::make_unique<TFormscreensaverShow>(); };
    return services;
}

// ---- show window --------------------------------------------------------------------------------

TFormscreensaverShow::TFormscreensaverShow()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("FormscreensaverShow"));
    setWindowTitle(QStringLiteral("Muralo slide show"));
    // paintEvent covers the whole rectangle itself, with the frame or a black fill, so Qt need not
    // clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setCursor(Qt::BlankCursor);
    // Motion ends the show on every desktop, also where no idle time can be read (Wayland).
    setMouseTracking(true);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    setFocusPolicy(Qt::StrongFocus);
}

void TFormscreensaverShow::Present(const QRect& geometry) {
    setGeometry(geometry);
    // Must come before showFullScreen: the first move event the new window gets then only records
    // where the pointer is, and does not end the show at once.
    WatchPointer();
    showFullScreen();
    // Raised and activated so key presses reach this window, which takes strong focus.
    raise();
    activateWindow();
}

void TFormscreensaverShow::ShowPicture(const std::string& path) {
    LoadImage(path);
    update();
}

void TFormscreensaverShow::Dismiss() {
    hide();
    ClearImage();
}

void TFormscreensaverShow::LoadImage(const std::string& path) {
    // Cleared first, so a failure partway leaves no earlier picture behind and the frame is
    // rebuilt.
    ClearImage();
    try {
        const QSize trueSize = ReadImageSize(path);
        if (!trueSize.isValid() || trueSize.isEmpty())
            throw std::runtime_error("not a picture the show can read");
        const TRect t = PrepareFrameRect(width(), height(), trueSize.width(), trueSize.height());
        // Clamped to at least 1 pixel so the divisibility test below never compares against an
        // empty place.
        const QSize place(std::max(1, t.Right - t.Left), std::max(1, t.Bottom - t.Top));
        // A JPEG decodes fast at 1/2, 1/4 or 1/8 of its size; the other eighths are slower than the full
        // decode, so the smallest of those three that still covers the picture's place, else the full size.
        int k = 1;
        // Example: a 4000x3000 picture with a 1000x750 place fails at 8 (500x375) but passes at 4
        // (1000x750), so k = 4.
        for (int f : {8, 4, 2})
            if (trueSize.width() / f >= place.width() && trueSize.height() / f >= place.height()) {
                k = f;
                break;
            }
        if (k > 1 && FormatOfName(path) == PictureFormat::Jpeg) {
            // Rounded up, so the requested size never falls below the exact fraction: a width of
            // 4001 at k = 4 asks for 1001.
            ImageBitmap = LoadImagePreview(path, QSize((trueSize.width() + k - 1) / k, (trueSize.height() + k - 1) / k),
                                           &ImageTrueSize);
        } else {
            // Non-JPEG files, and JPEGs where no fraction covers the place, are decoded at full
            // size.
            muralo::LoadImage(path, ImageBitmap);
            ImageTrueSize = ImageBitmap.size();
        }
        if (ImageBitmap.isNull())
            throw std::runtime_error("decoded to nothing");
    } catch (const std::exception& e) {
        qCWarning(lcSaver, "Slide show: %s cannot be shown (%s); the frame stays black", path.c_str(), e.what());
        ClearImage();
    }
    // Runs after a failure too, so the frame is rebuilt for the cleared image.
    PrepareFrame();
}

void TFormscreensaverShow::ClearImage() {
    ImageBitmap = QImage();
    ImageTrueSize = QSize();
    m_frameValid = false;
}

const QImage& TFormscreensaverShow::PrepareFrame() {
    // Rebuilt only after a new image or when the window's size differs from the cached frame, for
    // example once showFullScreen has resized it; otherwise the cached frame is reused.
    if (!m_frameValid || FrameBitmap.size() != size()) {
        FrameBitmap = screensaver::PrepareFrame(ImageBitmap, ImageTrueSize, size());
        m_frameValid = true;
    }
    return FrameBitmap;
}

void TFormscreensaverShow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QImage& frame = PrepareFrame();
    if (frame.isNull())
        painter.fillRect(rect(), Qt::black);
    else
        painter.drawImage(QPoint(0, 0), frame);
}

void TFormscreensaverShow::keyPressEvent(QKeyEvent*) {
    if (OnUserInput)
        OnUserInput();
}

void TFormscreensaverShow::mousePressEvent(QMouseEvent*) {
    if (OnUserInput)
        OnUserInput();
}

void TFormscreensaverShow::mouseMoveEvent(QMouseEvent* event) {
    // A window that comes up under the pointer is told where it is: only a move away from there counts.
    const QPointF at = event->globalPosition();
    // Example: first seen at (100,100), a move to (105,104) is 9 pixels and counts as input, while
    // (103,104) is 7 and does not.
    if (!m_pointerSeen)
        m_pointerSeen = at;
    else if ((at - *m_pointerSeen).manhattanLength() > kPointerSlack && OnUserInput)
        OnUserInput();
}

// ---- settings page ------------------------------------------------------------------------------

TFormscreensaverMain::TFormscreensaverMain(ScreensaverCore& core)
    : QWidget(nullptr, Qt::FramelessWindowHint), m_core(core) {
    setObjectName(QStringLiteral("FormscreensaverMain"));
    resize(kWidth, kHeight);

    ChbActive = new QCheckBox(QStringLiteral("active"), this);
    ChbActive->setObjectName(QStringLiteral("ChbActive"));
    ChbActive->setGeometry(16, 12, 200, 20);

    auto* lbTime = new QLabel(QStringLiteral("Activation time:"), this);
    lbTime->setGeometry(16, 44, 120, 22);
    seTime = new QSpinBox(this);
    seTime->setObjectName(QStringLiteral("seTime"));
    // The full int range keeps setValue from clamping a stored value; the core decides how to
    // treat it.
    seTime->setRange(INT_MIN, INT_MAX);
    seTime->setGeometry(140, 42, 90, 24);
    (new QLabel(QStringLiteral("seconds"), this))->setGeometry(238, 44, 80, 22);

    auto* lbInterval = new QLabel(QStringLiteral("Change interval:"), this);
    lbInterval->setGeometry(16, 76, 120, 22);
    seInterval = new QSpinBox(this);
    seInterval->setObjectName(QStringLiteral("seInterval"));
    seInterval->setRange(INT_MIN, INT_MAX);
    seInterval->setGeometry(140, 74, 90, 24);
    (new QLabel(QStringLiteral("seconds"), this))->setGeometry(238, 76, 80, 22);

    Button1 = new QPushButton(QStringLiteral("Preview"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(440, 12, 100, 28);

    lbIdle = new QLabel(this);
    lbIdle->setObjectName(QStringLiteral("lbIdle"));
    lbIdle->setWordWrap(true);
    lbIdle->setStyleSheet(QStringLiteral("color: #800000; font-weight: bold"));
    lbIdle->setGeometry(16, 104, 528, 50);
    lbIdle->hide();

    GroupBox1 = new QGroupBox(QStringLiteral("Pictures source"), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    // Sits at the bottom of the page: y = 323 - 161 - 4 = 158.
    GroupBox1->setGeometry(8, kHeight - 161 - 4, kWidth - 16, 161);
    radioSel = new QRadioButton(QStringLiteral("Take pictures from a selected in Muralo folder"), GroupBox1);
    radioSel->setObjectName(QStringLiteral("radioSel"));
    radioSel->setGeometry(12, 24, 500, 20);
    radioSel->setChecked(true);
    radioSpec = new QRadioButton(QStringLiteral("Take pictures from a specified folder"), GroupBox1);
    radioSpec->setObjectName(QStringLiteral("radioSpec"));
    radioSpec->setGeometry(12, 50, 500, 20);
    DEd = new QLineEdit(GroupBox1);
    DEd->setObjectName(QStringLiteral("DEd"));
    DEd->setGeometry(32, 78, 420, 24);
    DEd->hide();
    DEdBrowse = new QPushButton(QStringLiteral("..."), GroupBox1);
    DEdBrowse->setObjectName(QStringLiteral("DEdBrowse"));
    DEdBrowse->setGeometry(456, 78, 32, 24);
    DEdBrowse->hide();
    lbInfo = new QLabel(QStringLiteral("Invalid folder path!"), GroupBox1);
    lbInfo->setObjectName(QStringLiteral("lbInfo"));
    lbInfo->setStyleSheet(QStringLiteral("color: #800000; font-weight: bold"));
    lbInfo->setGeometry(32, 104, 300, 20);
    lbInfo->hide();
    ChbSubfolders = new QCheckBox(QStringLiteral("Include subfolders"), GroupBox1);
    ChbSubfolders->setObjectName(QStringLiteral("ChbSubfolders"));
    ChbSubfolders->setGeometry(32, 128, 300, 20);
    ChbSubfolders->setChecked(true);
    ChbSubfolders->hide();

    // The page is made when it is first shown: the desktop's idle service is asked now at the latest.
    m_core.Services();
    // A reason already found while the services were made is shown now; later ones arrive through
    // OnIdleMissing.
    if (m_core.IdleMissing())
        ShowIdleMissing(*m_core.IdleMissing());
    // The core can outlive the page, which the host may destroy with its dialog; the QPointer
    // makes the callback do nothing once the page is gone.
    m_core.OnIdleMissing = [page = QPointer<TFormscreensaverMain>(this)](const std::string& why) {
        if (page)
            page->ShowIdleMissing(why);
    };

    // clicked, unlike toggled, is not emitted by setChecked, so the plug-in's SetActive can tick
    // the box without a second write.
    connect(ChbActive, &QCheckBox::clicked, this, [this](bool on) { m_core.SetActive(on); });
    connect(ChbSubfolders, &QCheckBox::clicked, this, [this](bool on) { m_core.SetSubFolders(on); });
    // Both radios share this handler; the settings value and the visibility of the folder controls
    // follow whichever is now checked.
    const auto source = [this] {
        m_core.SetSelFromCurrentFolder(radioSel->isChecked());
        ShowSource(radioSpec->isChecked());
    };
    connect(radioSel, &QRadioButton::clicked, this, source);
    connect(radioSpec, &QRadioButton::clicked, this, source);
    // Every value the spin box passes through, for example each arrow step, is written to the
    // settings file.
    connect(seTime, &QSpinBox::valueChanged, this, [this](int value) { m_core.SetActivTime(value); });
    connect(seInterval, &QSpinBox::valueChanged, this, [this](int value) { m_core.SetInterval(value); });
    // A folder is scanned when its text is confirmed, not at each key: typing "/" must not walk the disk.
    connect(DEd, &QLineEdit::editingFinished, this, [this] { DEdChange(); });
    connect(DEd, &QLineEdit::textChanged, this,
            [this](const QString& text) { lbInfo->setVisible(!text.isEmpty() && !QFileInfo(text).isDir()); });
    connect(DEdBrowse, &QPushButton::clicked, this, [this] {
        const QString folder = QFileDialog::getExistingDirectory(this, QStringLiteral("Pictures folder"), DEd->text());
        // An empty result means the dialog was cancelled, so the folder is left as it was.
        if (!folder.isEmpty()) {
            DEd->setText(folder);
            DEdChange();
        }
    });
    // Whether "active" is ticked or not; input ends it as any show.
    connect(Button1, &QPushButton::clicked, this, [this] { m_core.StartShow(); });
    // The controls take the stored settings; the page stays hidden until the host shows it.
    Activate();
    move(0, 0);
    hide();
}

void TFormscreensaverMain::ShowIdleMissing(const std::string& why) {
    lbIdle->setText(QStringLiteral("The idle time cannot be read on this desktop (%1), so the show does not "
                                   "start by itself; \"Preview\" still shows it.")
                        .arg(QString::fromStdString(why)));
    lbIdle->show();
}

void TFormscreensaverMain::ShowSource(bool ownFolder) {
    DEd->setVisible(ownFolder);
    DEdBrowse->setVisible(ownFolder);
    ChbSubfolders->setVisible(ownFolder);
}

void TFormscreensaverMain::Activate() {
    const ScreensaverSettings& s = m_core.Settings();
    // All the connected controls are blocked, so loading values does not call back into the core
    // and rewrite the file; DEd's textChanged is blocked too, which is why lbInfo is set by hand
    // below.
    const QSignalBlocker b1(ChbActive), b2(ChbSubfolders), b3(radioSel), b4(radioSpec), b5(seTime), b6(seInterval),
        b7(DEd);
    ChbActive->setChecked(s.active);
    ChbSubfolders->setChecked(s.subFolders);
    radioSel->setChecked(s.selFromCurrentFolder);
    radioSpec->setChecked(!s.selFromCurrentFolder);
    ShowSource(!s.selFromCurrentFolder);
    seTime->setValue(s.activTime);
    seInterval->setValue(s.interval);
    DEd->setText(FromLocal(s.folder));
    lbInfo->setVisible(!DEd->text().isEmpty() && !QFileInfo(DEd->text()).isDir());
}

void TFormscreensaverMain::DEdChange() {
    // The warning follows the core's answer: shown when the text is not a folder and nothing
    // changed.
    lbInfo->setVisible(!m_core.SetFolder(Text(DEd->text())));
}

} // namespace muralo::screensaver
