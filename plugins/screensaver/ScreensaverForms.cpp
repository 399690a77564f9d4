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
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTimer>
#include <algorithm>
#include <climits>
#include <dlfcn.h>
#include <mutex>
#include <random>
#include <sys/stat.h>
#include <thread>

Q_LOGGING_CATEGORY(lcSaver, "muralo.screensaver")

namespace muralo::screensaver {

namespace {

constexpr int kActivateMs = 500;
// A zero or negative interval would spin the GUI thread; the show changes at most once a second.
constexpr std::int64_t kMinIntervalMs = 1000;
// Pointer motion of fewer pixels than this is no return of the user.
constexpr qreal kPointerSlack = 8;

std::string Text(const QString& s) {
    return QFile::encodeName(s).toStdString();
}

QString FromLocal(const std::string& s) {
    return QFile::decodeName(QByteArray::fromStdString(s));
}

// Size and change time, to see whether a file changed since it was read; "" when it is missing.
std::string FileStamp(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return {};
    return std::to_string(st.st_size) + "/" + std::to_string(st.st_mtim.tv_sec) + "." +
           std::to_string(st.st_mtim.tv_nsec);
}

// A scan still running when its form goes runs code of this module: the module then stays mapped
// after it is unloaded, so the worker can end at its next entry without the program waiting for it.
void KeepModuleLoaded() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&KeepModuleLoaded), &info) && info.dli_fname)
        ::dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

} // namespace

ScreensaverServices ScreensaverServices::ForSession() {
    ScreensaverServices services;
    const auto session = platform::SessionInfo::FromEnvironment();
    services.idle = platform::CreateIdleTime(session, &services.idleMissing);
    services.inhibitor = platform::CreateScreenSaverInhibitor(session);
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    // Truncated to 32 bits on purpose: the show only ever takes differences of it.
    services.tick = [clock] { return static_cast<std::uint32_t>(clock->elapsed()); };
    auto engine = std::make_shared<std::mt19937_64>(std::random_device{}());
    services.random = [engine](std::size_t count) {
        return std::uniform_int_distribution<std::size_t>(0, count - 1)(*engine);
    };
    services.screen = [] {
        const QScreen* screen = QGuiApplication::primaryScreen();
        return screen ? screen->geometry() : QRect(0, 0, 1024, 768);
    };
    services.scanFolder = ScanFolderPictures;
    return services;
}

// ---- show window --------------------------------------------------------------------------------

TFormscreensaverShow::TFormscreensaverShow()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("FormscreensaverShow"));
    setWindowTitle(QStringLiteral("Muralo slide show"));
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

void TFormscreensaverShow::LoadImage(const std::string& path) {
    ClearImage();
    try {
        const QSize trueSize = ReadImageSize(path);
        if (!trueSize.isValid() || trueSize.isEmpty())
            throw std::runtime_error("not a picture the show can read");
        const TRect t = PrepareFrameRect(width(), height(), trueSize.width(), trueSize.height());
        const QSize place(std::max(1, t.Right - t.Left), std::max(1, t.Bottom - t.Top));
        // A JPEG decodes fast at 1/2, 1/4 or 1/8 of its size; the other eighths are slower than the full
        // decode, so the smallest of those three that still covers the picture's place, else the full size.
        int k = 1;
        for (int f : {8, 4, 2})
            if (trueSize.width() / f >= place.width() && trueSize.height() / f >= place.height()) {
                k = f;
                break;
            }
        if (k > 1 && FormatOfName(path) == PictureFormat::Jpeg) {
            ImageBitmap = LoadImagePreview(path, QSize((trueSize.width() + k - 1) / k, (trueSize.height() + k - 1) / k),
                                           &ImageTrueSize);
        } else {
            muralo::LoadImage(path, ImageBitmap);
            ImageTrueSize = ImageBitmap.size();
        }
        if (ImageBitmap.isNull())
            throw std::runtime_error("decoded to nothing");
    } catch (const std::exception& e) {
        qCWarning(lcSaver, "Slide show: %s cannot be shown (%s); the frame stays black", path.c_str(), e.what());
        ClearImage();
    }
    PrepareFrame();
}

void TFormscreensaverShow::ClearImage() {
    ImageBitmap = QImage();
    ImageTrueSize = QSize();
    m_frameValid = false;
}

const QImage& TFormscreensaverShow::PrepareFrame() {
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
    if (!m_pointerSeen)
        m_pointerSeen = at;
    else if ((at - *m_pointerSeen).manhattanLength() > kPointerSlack && OnUserInput)
        OnUserInput();
}

// Shared by the form and its scan worker. The worker hands its list over only under the lock and only
// while the form still wants it, so a form that is gone is never reached.
struct TFormscreensaverMain::Scan {
    std::mutex lock;
    std::atomic<bool> cancelled{false};
    bool done = false;
};

// ---- settings page ------------------------------------------------------------------------------

TFormscreensaverMain::TFormscreensaverMain(std::string installPath, ScreensaverServices services)
    : QWidget(nullptr, Qt::FramelessWindowHint), m_installPath(std::move(installPath)),
      m_ini(m_installPath + "muralo.ini"), m_services(std::move(services)) {
    setObjectName(QStringLiteral("FormscreensaverMain"));
    resize(kWidth, kHeight);

    ChbActive = new QCheckBox(QStringLiteral("active"), this);
    ChbActive->setObjectName(QStringLiteral("ChbActive"));
    ChbActive->setGeometry(16, 12, 200, 20);

    auto* lbTime = new QLabel(QStringLiteral("Activation time:"), this);
    lbTime->setGeometry(16, 44, 120, 22);
    seTime = new QSpinBox(this);
    seTime->setObjectName(QStringLiteral("seTime"));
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
    if (!m_services.idle)
        ShowIdleMissing(m_services.idleMissing);
    else
        m_services.idle->WhenMissing([this](const std::string& why) { ShowIdleMissing(why); });

    GroupBox1 = new QGroupBox(QStringLiteral("Pictures source"), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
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

    TimActivate = new QTimer(this);
    TimActivate->setObjectName(QStringLiteral("TimActivate"));
    TimActivate->setInterval(kActivateMs);
    TimInterval = new QTimer(this);
    TimInterval->setObjectName(QStringLiteral("TimInterval"));
    TimInterval->setInterval(5000);

    Show = std::make_unique<TFormscreensaverShow>();
    Show->OnUserInput = [this] {
        if (Showing)
            CloseShow();
    };

    connect(ChbActive, &QCheckBox::clicked, this, [this] { ChbActiveClick(); });
    connect(ChbSubfolders, &QCheckBox::clicked, this, [this] { ChbSubfoldersClick(); });
    connect(radioSel, &QRadioButton::clicked, this, [this] { radioSelClick(); });
    connect(radioSpec, &QRadioButton::clicked, this, [this] { radioSelClick(); });
    connect(seTime, &QSpinBox::valueChanged, this, [this] { seTimeChange(); });
    connect(seInterval, &QSpinBox::valueChanged, this, [this] { seIntervalChange(); });
    // A folder is scanned when its text is confirmed, not at each key: typing "/" must not walk the disk.
    connect(DEd, &QLineEdit::editingFinished, this, [this] { DEdChange(); });
    connect(DEd, &QLineEdit::textChanged, this,
            [this](const QString& text) { lbInfo->setVisible(!text.isEmpty() && !QFileInfo(text).isDir()); });
    connect(DEdBrowse, &QPushButton::clicked, this, [this] {
        const QString folder = QFileDialog::getExistingDirectory(this, QStringLiteral("Pictures folder"), DEd->text());
        if (!folder.isEmpty()) {
            DEd->setText(folder);
            DEdChange();
        }
    });
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(TimActivate, &QTimer::timeout, this, [this] { TimActivateTimer(); });
    connect(TimInterval, &QTimer::timeout, this, [this] { TimIntervalTimer(); });
    move(0, 0);
    hide();
}

TFormscreensaverMain::~TFormscreensaverMain() {
    if (Showing)
        CloseShow();
    // The desktop's answers to the hold and its release may still be on their way, and run this module's code.
    if (m_heldOnce)
        KeepModuleLoaded();
    if (m_scan) {
        const std::shared_ptr<Scan> scan = m_scan;
        CancelScan();
        const std::lock_guard hold(scan->lock);
        if (!scan->done)
            KeepModuleLoaded();
    }
}

void TFormscreensaverMain::ShowIdleMissing(const std::string& why) {
    lbIdle->setText(QStringLiteral("The idle time cannot be read on this desktop (%1), so the show does not "
                                   "start by itself; \"Preview\" still shows it.")
                        .arg(QString::fromStdString(why)));
    lbIdle->show();
    qCWarning(lcSaver, "Screensaver: no idle time on this desktop: %s", why.c_str());
}

void TFormscreensaverMain::StartScan(const std::string& folder) {
    CancelScan();
    auto scan = std::make_shared<Scan>();
    m_scan = scan;
    auto run = m_services.scanFolder ? m_services.scanFolder : ScanFolderPictures;
    const bool subFolders = ChbSubfolders->isChecked();
    // A thread of its own, not a pool's: the end of the program never waits for a walk of "/" or a dead mount.
    std::thread([this, scan, run, folder, subFolders] {
        auto files = std::make_shared<std::vector<std::string>>();
        run(folder, subFolders, *files, &scan->cancelled);
        const std::lock_guard hold(scan->lock);
        scan->done = true;
        if (scan->cancelled)
            return;
        QMetaObject::invokeMethod(
            this,
            [this, scan, files] {
                if (m_scan != scan)
                    return;
                m_scan.reset();
                FileList = std::move(*files);
            },
            Qt::QueuedConnection);
    }).detach();
}

void TFormscreensaverMain::CancelScan() {
    if (!m_scan)
        return;
    {
        const std::lock_guard hold(m_scan->lock);
        m_scan->cancelled = true;
    }
    m_scan.reset();
}

void TFormscreensaverMain::RefreshPictures(bool rescanFolder) {
    if (radioSel->isChecked()) {
        if (FileStamp(PictureListPath()) != m_listStamp)
            LoadPictureList(PictureListPath());
    } else if (rescanFolder && !m_scannedFolder.empty() && !Scanning()) {
        StartScan(m_scannedFolder);
    }
}

std::string TFormscreensaverMain::PictureListPath() const {
    return m_installPath + "picturelist.lst";
}

void TFormscreensaverMain::Write(const char* key, const std::string& value) {
    if (m_loading)
        return;
    try {
        m_ini.WriteString(kSection, key, value);
    } catch (const std::exception& e) {
        qCWarning(lcSaver, "Screensaver: setting %s not saved: %s", key, e.what());
    }
}

void TFormscreensaverMain::WriteBool(const char* key, bool value) {
    Write(key, TIniFile::BoolText(value));
}

void TFormscreensaverMain::WriteInteger(const char* key, int value) {
    Write(key, std::to_string(value));
}

void TFormscreensaverMain::Activate() {
    m_loading = true;
    {
        const QSignalBlocker b1(ChbActive), b2(ChbSubfolders), b3(radioSel), b4(radioSpec), b5(seTime), b6(seInterval),
            b7(DEd);
        ChbActive->setChecked(m_ini.ReadBool(kSection, "Active", false));
        ChbActiveClick();
        ChbSubfolders->setChecked(m_ini.ReadBool(kSection, "Subfolders", true));
        ChbSubfoldersClick();
        const bool sel = m_ini.ReadBool(kSection, "SelFromCurrentFolder", true);
        radioSel->setChecked(sel);
        radioSpec->setChecked(!sel);
        DEd->setVisible(!sel);
        DEdBrowse->setVisible(!sel);
        ChbSubfolders->setVisible(!sel);
        seTime->setValue(m_ini.ReadInteger(kSection, "ActivTime", 60));
        seTimeChange();
        seInterval->setValue(m_ini.ReadInteger(kSection, "Interval", 5));
        seIntervalChange();
        DEd->setText(FromLocal(m_ini.ReadString(kSection, "Folder", "")));
    }
    // With the program's list as the source the list below replaces a scan at once: skip the walk.
    if (radioSpec->isChecked())
        DEdChange();
    else
        lbInfo->setVisible(!DEd->text().isEmpty() && !QFileInfo(DEd->text()).isDir());
    if (radioSel->isChecked())
        LoadPictureList(PictureListPath());
    m_loading = false;
}

void TFormscreensaverMain::ChbActiveClick() {
    if (ChbActive->isChecked()) {
        TimActivate->start();
    } else {
        TimActivate->stop();
        if (Showing)
            CloseShow();
    }
    WriteBool("Active", ChbActive->isChecked());
}

void TFormscreensaverMain::ChbSubfoldersClick() {
    WriteBool("Subfolders", ChbSubfolders->isChecked());
}

void TFormscreensaverMain::radioSelClick() {
    if (radioSel->isChecked()) {
        CancelScan();
        LoadPictureList(PictureListPath());
    }
    const bool ownFolder = radioSpec->isChecked();
    DEd->setVisible(ownFolder);
    DEdBrowse->setVisible(ownFolder);
    ChbSubfolders->setVisible(ownFolder);
    WriteBool("SelFromCurrentFolder", radioSel->isChecked());
}

void TFormscreensaverMain::seTimeChange() {
    WriteInteger("ActivTime", seTime->value());
}

void TFormscreensaverMain::seIntervalChange() {
    const std::int64_t ms = std::int64_t(seInterval->value()) * 1000;
    if (ms < kMinIntervalMs)
        qCWarning(lcSaver, "Screensaver: change interval %d s is too short, the show uses 1 s", seInterval->value());
    TimInterval->setInterval(int(std::clamp<std::int64_t>(ms, kMinIntervalMs, INT_MAX)));
    WriteInteger("Interval", seInterval->value());
}

void TFormscreensaverMain::DEdChange() {
    const QString text = DEd->text();
    if (text.isEmpty())
        return;
    if (!QFileInfo(text).isDir()) {
        lbInfo->show();
        qCWarning(lcSaver, "Screensaver: %s is no folder; the pictures stay as they were", Text(text).c_str());
        return;
    }
    lbInfo->hide();
    if (Text(text) == m_scannedFolder)
        return;
    // "/" with its subfolders takes seconds: walked on a worker, the list arrives when done.
    StartScan(Text(text));
    m_scannedFolder = Text(text);
    Write("Folder", Text(text));
}

void TFormscreensaverMain::Button1Click() {
    // Whether "active" is ticked or not; input ends it as any show.
    if (!Showing)
        StartShow();
}

void TFormscreensaverMain::LoadPictureList(const std::string& path) {
    if (path == PictureListPath())
        m_listStamp = FileStamp(path);
    screensaver::LoadPictureList(path, FileList);
}

std::optional<std::int64_t> TFormscreensaverMain::IdleSeconds() {
    if (!m_services.idle)
        return std::nullopt;
    const auto ms = m_services.idle->IdleMilliseconds();
    if (!ms)
        return std::nullopt;
    return static_cast<std::int64_t>(std::min<std::uint64_t>(*ms / 1000, INT64_MAX));
}

void TFormscreensaverMain::TimActivateTimer() {
    const std::optional<std::uint64_t> idleMs =
        m_services.idle ? m_services.idle->IdleMilliseconds() : std::optional<std::uint64_t>();
    const std::optional<std::int64_t> idle =
        idleMs ? std::optional<std::int64_t>(std::int64_t(std::min<std::uint64_t>(*idleMs / 1000, INT64_MAX)))
               : std::nullopt;
    if (idle && *idle >= std::int64_t(seTime->value()) && !Showing) {
        // Pictures added to the list since it was read take part.
        RefreshPictures(false);
        if (!FileList.empty()) {
            StartShow();
            return;
        }
    }
    // Input within the last second, and after the show came up: a press of "Preview" is not a return.
    if (Showing && idle && *idle == 0 && *idleMs < platform::TickDifference(m_services.tick(), m_showStartTick))
        CloseShow();
}

void TFormscreensaverMain::StartShow() {
    RefreshPictures(true);
    Show->setGeometry(m_services.screen());
    Show->WatchPointer();
    Showing = true;
    m_showStartTick = m_services.tick();
    TimIntervalTimer();
    Show->showFullScreen();
    Show->raise();
    Show->activateWindow();
    TimInterval->start();
    // Also for a preview while "active" is unticked: the idle time tells when the user is back.
    TimActivate->start();
    if (m_services.idle)
        m_services.idle->HeldOff(true);
    m_heldOnce = m_heldOnce || m_services.inhibitor;
    if (m_services.inhibitor && !m_services.inhibitor->Inhibit("Muralo slide show", Show->windowHandle()))
        qCWarning(lcSaver, "Screensaver: the desktop's own screensaver could not be held off");
}

void TFormscreensaverMain::CloseShow() {
    Showing = false;
    TimInterval->stop();
    Show->hide();
    Show->ClearImage();
    if (!ChbActive->isChecked())
        TimActivate->stop();
    if (m_services.inhibitor)
        m_services.inhibitor->Release();
    if (m_services.idle)
        m_services.idle->HeldOff(false);
}

void TFormscreensaverMain::TimIntervalTimer() {
    if (FileList.empty() || !Showing)
        return;
    const std::size_t index = m_services.random(FileList.size());
    Show->LoadImage(FileList[index]);
    Show->update();
}

} // namespace muralo::screensaver
