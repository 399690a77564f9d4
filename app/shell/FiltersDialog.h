#pragma once

#include "app/host/FilterManager.h"

#include <QDialog>
#include <functional>
#include <string>
#include <vector>

class QMenu;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace muralo {

class WallpaperApplier;
class History;

// The filters dialog "Installed filters": loads the filter modules at its creation, lists them, and applies
// one to the current wallpaper. Closing it only hides it.
class TFormFilters : public QDialog {
    Q_OBJECT
public:
    TFormFilters(host::FilterManager& filters, WallpaperApplier& applier, History& history, QWidget* parent = nullptr);
    ~TFormFilters() override;

    // FormCreate: every ".muf" module of the folders, in listing order.
    void LoadFilters(const std::vector<std::string>& folders);
    // "Apply" is enabled exactly when a filter (not the root) is selected.
    void tvChange();
    // The selected filter on the most recent wallpaper of the history, without a new history entry.
    void btnApplyClick();
    // The filter of a tray item on the current wallpaper, without a new history entry.
    void pMenuFilterClick(const host::TFilter& filter);
    // pFiltersConfigClick: the dialog, modal.
    void pFiltersConfigClick();
    // Rebuilds the filter items after the submenu's two fixed items.
    void FillFiltersPopupList(QMenu& pFilters);
    // Releases the filters, last loaded first.
    void FreeFilters();

    // The filter of the next wallpaper preparation only; null otherwise.
    const host::TFilter* PendingFilter() const { return m_pendingFilter; }

    QTreeWidget* tv() const { return m_tv; }
    QPushButton* btnApply() const { return m_btnApply; }

private:
    // Sets the wallpaper again from path with the filter queued after every other command.
    void ApplyTo(const host::TFilter& filter, const std::string& path);

    host::FilterManager& m_filters;
    WallpaperApplier& m_applier;
    History& m_history;
    QTreeWidget* m_tv;
    QTreeWidgetItem* m_root;
    QPushButton* m_btnApply;
    const host::TFilter* m_pendingFilter = nullptr;
};

} // namespace muralo
