#pragma once

#include <QIcon>
#include <QImage>

namespace muralo {

// The program's picture: a framed landscape, drawn at any size so that it is sharp in the About box.
// The icon theme's files in data/icons are this picture too.
QImage DrawAppIcon(int size);
// The icon of the tray and the windows: the theme's "org.muralo.Muralo", else the drawn picture.
QIcon AppIcon();

} // namespace muralo
