#include "platform/Clipboard.h"

#include "log/Trace.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QProcess>
#include <memory>

namespace muralo::platform {
namespace {

void ByQt(const QString& text, const std::function<void(bool)>& done) {
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        gui->clipboard()->setText(text);
    if (done)
        done(false);
}

} // namespace

void CopyText(const QString& text, const QString& helper, std::function<void(bool byHelper)> done) {
    if (helper.isEmpty()) {
        ByQt(text, done);
        return;
    }
    // The process goes once it has ended; it is owned by nothing that could wait for it on the way out.
    auto* process = new QProcess;
    process->setProgram(helper);
    // The helper's own child serves the clipboard; it must hold no pipe of ours.
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    auto settled = std::make_shared<bool>(false);
    auto finish = [process, text, done, settled](bool ok, const std::string& why) {
        if (std::exchange(*settled, true))
            return;
        process->deleteLater();
        if (ok) {
            if (done)
                done(true);
            return;
        }
        Trace("wl-copy did not take the text (" + why + "): the program's own clipboard holds it");
        ByQt(text, done);
    };
    QObject::connect(process, &QProcess::started, process, [process, text] {
        // On its standard input, not its command line: no length limit, and no other user reads it in the process
        // list.
        process->write(text.toUtf8());
        process->closeWriteChannel();
    });
    QObject::connect(process, &QProcess::finished, process, [finish](int code, QProcess::ExitStatus status) {
        finish(status == QProcess::NormalExit && code == 0,
               status == QProcess::NormalExit ? "exit code " + std::to_string(code) : std::string("it crashed"));
    });
    QObject::connect(process, &QProcess::errorOccurred, process, [finish, process](QProcess::ProcessError error) {
        // A failed start ends here; later errors are followed by finished.
        if (error == QProcess::FailedToStart)
            finish(false, process->errorString().toStdString());
    });
    process->start();
}

} // namespace muralo::platform
