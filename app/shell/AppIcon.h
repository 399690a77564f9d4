#pragma once

#include <QIcon>
#include <QImage>

namespace muralo {

// The program's picture: a framed landscape, drawn at any size so that it is sharp in the tray, the
// About box and the icon theme alike.
QImage DrawAppIcon(int size);
QIcon AppIcon();

} // namespace muralo
