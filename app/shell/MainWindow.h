#pragma once

#include <QMainWindow>

class QMenu;

namespace muralo {

// The main window: the browser window. It is never shown at start; the program lives in the tray, and
// the close box only hides the window.
class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    TForm1();
    void InstanceAction();
    // actShowExecute: shown, raised and given the focus.
    void actShowExecute();
    // Where the desktop has no notification area, the window carries the tray menu's commands.
    void OfferMenu(QMenu* menu);
    // Lets the next close really close (the session ends).
    void AllowClose() { m_closing = true; }

    // Where plug-ins put their forms: PanPlugContainer, docked at the top; the "Picture lists" page for a
    // form named "MyFavManageForm"; else the source pages start on the explorer page.
    void DockPluginForm(QWidget* form);
    void PlaceInPictureLists(QWidget* form);
    void ShowExplorerPage();
    QWidget* PanPlugContainer() const { return m_panPlugContainer; }

Q_SIGNALS:
    // The close box, Alt+F4 or the window menu's "Close": the window hides, the program goes on.
    void hideRequested();

protected:
    void closeEvent(QCloseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    bool m_closing = false;
    QWidget* m_panPlugContainer = nullptr;
};

} // namespace muralo
