#pragma once

#include <QApplication>

namespace muralo {

// The program's application object: any error that no handler takes is logged and the
// program goes on.
class MuraloApplication : public QApplication {
public:
    MuraloApplication(int& argc, char** argv) : QApplication(argc, argv) {}
    bool notify(QObject* receiver, QEvent* event) override;
};

void ApplicationEvents1Exception(const char* message);

} // namespace muralo
