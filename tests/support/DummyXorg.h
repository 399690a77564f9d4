#pragma once

// Xorg with the dummy driver, for tests of what Xvfb cannot do: several modes to switch between (Xvfb has
// one). It runs only as root without a seat, and leaves the machine's console as it is.

#include <QByteArray>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <fstream>
#include <string>

namespace muralo::test {

// Two sizes, 800x600 at two rates.
inline constexpr const char* kDummyXorgConfig = R"(Section "ServerFlags"
  Option "AutoAddDevices" "false"
  Option "AllowEmptyInput" "true"
EndSection
Section "Device"
  Identifier "card"
  Driver "dummy"
  VideoRam 65536
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0-1000.0
  VertRefresh 5.0-200.0
  Modeline "1024x768" 65.00 1024 1048 1184 1344 768 771 777 806 -hsync -vsync
  Modeline "800x600" 40.00 800 840 968 1056 600 601 605 628 +hsync +vsync
  Modeline "800x600" 49.50 800 816 896 1056 600 601 604 625 +hsync +vsync
EndSection
Section "Screen"
  Identifier "screen"
  Device "card"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Modes "1024x768" "800x600"
    Virtual 1024 768
  EndSubSection
EndSection
)";

// The path of Xorg when it and the dummy driver are installed, else "".
inline QString DummyXorgPath() {
    const QString xorg = QStandardPaths::findExecutable(QStringLiteral("Xorg"));
    return !xorg.isEmpty() &&
                   QDir(QStringLiteral("/usr/lib/xorg/modules/drivers")).exists(QStringLiteral("dummy_drv.so"))
               ? xorg
               : QString();
}

// Starts the server with its configuration and log in `dir`; returns its display (":N"), "" when it did
// not come up.
inline std::string StartDummyXorg(QProcess& server, const std::string& dir) {
    const std::string config = dir + "/dummy.conf";
    std::ofstream(config, std::ios::binary) << kDummyXorgConfig;
    server.start(DummyXorgPath(),
                 {QStringLiteral("-config"), QString::fromStdString(config), QStringLiteral("-logfile"),
                  QString::fromStdString(dir + "/Xorg.log"), QStringLiteral("-displayfd"), QStringLiteral("1"),
                  QStringLiteral("-noreset"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                  QStringLiteral("-sharevts"), QStringLiteral("-novtswitch"), QStringLiteral("-keeptty")});
    if (!server.waitForStarted())
        return {};
    QByteArray number;
    while (!number.contains('\n') && server.waitForReadyRead(30000))
        number += server.readAllStandardOutput();
    return number.contains('\n') ? ":" + number.trimmed().toStdString() : std::string();
}

} // namespace muralo::test
