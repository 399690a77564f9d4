/*
 * Qt's monitor signals (added, removed, new primary, and each screen's geometry) all end in
 * Changed. Changed restarts one single-shot timer, so the callback runs once, settleMs after the
 * last change of a burst.
 */
#include "app/shell/ScreenWatcher.h"

#include "log/Trace.h"

#include <QGuiApplication>
#include <QScreen>

namespace muralo {

ScreenWatcher::ScreenWatcher(int settleMs, std::function<void()> changed, QObject* parent)
    : QObject(parent), m_changed(std::move(changed)) {
    m_settle.setSingleShot(true);
    m_settle.setInterval(settleMs);
    connect(&m_settle, &QTimer::timeout, this, [this] { m_changed(); });
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    // A run without a GUI application watches no monitors, but the timer is still set up, so a
    // Changed call from the program still brings its one delayed call.
    if (!app)
        return;
    for (QScreen* screen : QGuiApplication::screens())
        Watch(screen);
    connect(app, &QGuiApplication::screenAdded, this, [this](QScreen* screen) {
        Trace("Monitor added: " + screen->name().toStdString());
        Watch(screen);
        Changed();
    });
    connect(app, &QGuiApplication::screenRemoved, this, [this](QScreen* screen) {
        Trace("Monitor removed: " + screen->name().toStdString());
        Changed();
    });
    connect(app, &QGuiApplication::primaryScreenChanged, this, [this] { Changed(); });
}

void ScreenWatcher::Watch(QScreen* screen) {
    connect(screen, &QScreen::geometryChanged, this, [this, screen](const QRect& geometry) {
        Trace("Monitor " + screen->name().toStdString() + " now " + std::to_string(geometry.width()) + "x" +
              std::to_string(geometry.height()) + "+" + std::to_string(geometry.x()) + "+" +
              std::to_string(geometry.y()));
        Changed();
    });
}

void ScreenWatcher::Changed() {
    // With a settle time of 500 ms, changes at 0, 100 and 300 ms give a single call at 800 ms.
    m_settle.start(); // restarted by every change of a burst
}

} // namespace muralo
