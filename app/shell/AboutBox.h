#pragma once

#include <QDialog>
#include <string>

namespace muralo {

// The About box: the program's picture and name, its version and the ways to reach its makers.
class TFormAbout : public QDialog {
    Q_OBJECT
public:
    // `version` is the program file's version text.
    TFormAbout(const std::string& version, QWidget* parent = nullptr);
};

} // namespace muralo
