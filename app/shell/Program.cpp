#include "app/shell/Program.h"

#include "app/shell/Guard.h"
#include "app/shell/MainWindow.h"
#include "app/shell/SignalWatcher.h"
#include "log/Trace.h"
#include "platform/InstanceChannel.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdio>

namespace muralo {
namespace {

// Without a screen to show a box on, the message goes to the terminal only.
bool Headless() {
    return !qobject_cast<QApplication*>(QCoreApplication::instance()) ||
           QGuiApplication::platformName() == QStringLiteral("offscreen");
}

// A message names paths that may be absurdly long; laying out megabytes of text would hang the
// program, so the middle of such a text is left out.
std::string Shortened(const std::string& text) {
    constexpr std::size_t kMax = 2000;
    if (text.size() <= kMax)
        return text;
    return text.substr(0, kMax / 2) + " … " + text.substr(text.size() - kMax / 2);
}

} // namespace

Program::Program(CoreDeps deps, platform::InstanceChannel* channel)
    : m_core(std::make_unique<Core>(std::move(deps))), m_channel(channel) {
    // A run without widgets (one that ends right after start-up) has no window to make.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        m_form = std::make_unique<TForm1>();
}

Program::~Program() {
    Shutdown();
}

void Program::Create() {
    connect(m_core.get(), &Core::message, this, Guarded([this](const std::string& text) { ShowMessage(text); }));
    if (m_form)
        connect(m_form.get(), &TForm1::closeRequested, this, Guarded([this] { CloseMainWindow(); }));

    m_core->FormCreate();
    ChangeScheduler& scheduler = m_core->scheduler();
    connect(&scheduler, &ChangeScheduler::exitRequested, this, Guarded([this] { ExitWhenMessagesRead(); }));
    if (m_form)
        m_form->InstanceAction();

    if (m_channel) {
        m_channel->SetHandler([this](const std::string& text, const std::string& workingDir) -> std::string {
            try {
                return m_core->commandLine().WMCOPYDATA(text, workingDir);
            } catch (const std::exception& e) {
                ApplicationEvents1Exception(e.what());
                return e.what();
            }
        });
    }
    m_signals = std::make_unique<SignalWatcher>([this](int) {
        Trace("Session end requested");
        CloseMainWindow();
    });
    // The session manager may save and then cancel the logout: save, but keep running.
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(gui, &QGuiApplication::commitDataRequest, this,
                Guarded([this](QSessionManager&) { m_core->SaveState(); }));
}

void Program::Init() {
    try {
        m_core->Init();
    } catch (const std::exception& e) {
        ApplicationEvents1Exception(e.what());
    }
    if (!m_core->StartFailure().empty()) {
        // Said once: a failure the core already reported as a message is not repeated.
        if (Shortened(m_core->StartFailure()) != m_lastPrinted)
            std::fprintf(stderr, "muralo: %s\n", m_core->StartFailure().c_str());
        m_exitCode = 1;
    }
}

void Program::ShowMessage(const std::string& message) {
    const std::string text = Shortened(message);
    std::fprintf(stderr, "muralo: %s\n", text.c_str());
    m_lastPrinted = text;
    if (Headless())
        return;
    // Not modal: the program keeps running (timers, hand-overs) while the box is open.
    auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("Muralo"), QString::fromStdString(text),
                                QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    ++m_openMessages;
    connect(box, &QObject::destroyed, this, [this] {
        if (--m_openMessages == 0 && m_exitWaiting)
            CloseMainWindow();
    });
    box->show();
}

void Program::ExitWhenMessagesRead() {
    if (m_openMessages > 0) {
        Trace("Exit waits for the open messages");
        m_exitWaiting = true;
        return;
    }
    CloseMainWindow();
}

void Program::CloseMainWindow() {
    Shutdown();
    // exit(), not quit(): the end must not wait for windows to agree to close.
    QCoreApplication::exit(m_exitCode);
}

void Program::Shutdown() {
    if (m_shutDown)
        return;
    m_shutDown = true;
    // Hand-overs that wait or come now are refused, never run on a closing program.
    if (m_channel)
        m_channel->StopAccepting("Muralo is shutting down");
    m_core->FormCloseQuery();
}

} // namespace muralo
