#pragma once

class QDialog;
class QWidget;

namespace muralo {

class TrayMenu;

// The screen modes of the tray's "Set desktop resolution" in a small window of their own, for a desktop
// without a display settings program. A fixed-size dialog: tiling compositors float it, where a pop-up
// menu with no window of its parent would become a tiled window as large as the workspace. Choosing a
// mode reports it as the submenu does and closes the window. `parent` only when it is on the screen.
QDialog* ShowModesWindow(TrayMenu& menu, QWidget* parent);

} // namespace muralo
