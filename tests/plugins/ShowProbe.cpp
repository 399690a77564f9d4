// The slide show with this session's real desktop services, driven line by line on stdin so that a test can
// look at the compositor in between: "state" answers "state warning=0|1 idle=SECONDS|none", "show" starts
// the show, "close" ends it, "quit" quits. Every command is answered with one line.
#include "plugins/screensaver/ScreensaverForms.h"

#include <QApplication>
#include <QLabel>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <cstdio>
#include <string>
#include <unistd.h>

using muralo::screensaver::ScreensaverCore;
using muralo::screensaver::ScreensaverServices;
using muralo::screensaver::TFormscreensaverMain;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QTemporaryDir home;
    if (!home.isValid())
        return 2;
    ScreensaverCore core(home.path().toStdString() + "/", &ScreensaverServices::ForSession, true);
    TFormscreensaverMain form(core);

    std::string pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[256];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0)
            return app.quit();
        pending.append(buffer, std::size_t(n));
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
            const std::string command = pending.substr(0, end);
            if (command == "state") {
                const auto idle = core.IdleSeconds();
                std::printf("state warning=%d idle=%s\n", form.lbIdle->isHidden() ? 0 : 1,
                            idle ? std::to_string(*idle).c_str() : "none");
            } else if (command == "show") {
                core.StartShow();
                std::printf("shown\n");
            } else if (command == "close") {
                core.CloseShow();
                std::printf("closed\n");
            } else {
                std::printf("bye\n");
                app.quit();
            }
            std::fflush(stdout);
        }
    });
    return app.exec();
}
