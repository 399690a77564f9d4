/*
 * Lists the filters that the filter manager loads as children of one root item and applies a
 * chosen one to a wallpaper, either from the dialog or from a tray menu item. LoadFilters stores a
 * raw pointer to each TFilter in its tree item, and FillFiltersPopupList captures the same
 * pointers in menu handlers, so both are usable only until FreeFilters lets the manager release
 * them. Both apply paths meet in ApplyTo, which marks the filter as pending for exactly one
 * SetWallpaper call.
 */
#include "app/shell/FiltersDialog.h"

#include "app/core/History.h"
#include "app/core/WallpaperApplier.h"
#include "app/shell/Guard.h"
#include "app/shell/TrayMenu.h"
#include "log/Trace.h"

#include <QGuiApplication>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTreeWidget>

namespace muralo {
namespace {
constexpr const char* kRootCaption = "Installed filters";
} // namespace

TFormFilters::TFormFilters(host::FilterManager& filters, WallpaperApplier& applier, History& history, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_filters(filters), m_applier(applier), m_history(history) {
    setObjectName(QStringLiteral("FormFilters"));
    setWindowTitle(QStringLiteral("Installed filters"));
    // The tree takes the left 421 pixels and the buttons sit at x 434. The tree reads height()
    // below, which is 306 only because the fixed size is set first.
    setFixedSize(521, 306);

    m_tv = new QTreeWidget(this);
    m_tv->setObjectName(QStringLiteral("tv"));
    m_tv->setGeometry(0, 0, 421, height());
    m_tv->setHeaderHidden(true);
    m_tv->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The root is never removed: FreeFilters deletes only its children, and tvChange and
    // btnApplyClick tell the root apart by pointer.
    m_root = new QTreeWidgetItem(m_tv, QStringList{QString::fromLatin1(kRootCaption)});

    m_btnApply = new QPushButton(QStringLiteral("Apply"), this);
    m_btnApply->setObjectName(QStringLiteral("btnApply"));
    m_btnApply->setGeometry(434, 16, 75, 25);
    m_btnApply->setEnabled(false);
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("BtnClose"));
    close->setGeometry(434, 48, 75, 25);

    // Guarded logs an exception thrown by the slot instead of letting it unwind through Qt.
    connect(m_tv, &QTreeWidget::currentItemChanged, this,
            Guarded([this](QTreeWidgetItem*, QTreeWidgetItem*) { tvChange(); }));
    connect(m_btnApply, &QPushButton::clicked, this, Guarded([this](bool) { btnApplyClick(); }));
    connect(close, &QPushButton::clicked, this, [this](bool) { hide(); });

    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

TFormFilters::~TFormFilters() {
    FreeFilters();
}

void TFormFilters::LoadFilters(const std::vector<std::string>& folders) {
    m_filters.LoadFilters(folders);
    for (const auto& filter : m_filters.Filters()) {
        auto* item = new QTreeWidgetItem(m_root, QStringList{QString::fromStdString(filter->Name)});
        item->setIcon(0, style()->standardIcon(QStyle::SP_FileDialogContentsView));
        // The pointer goes in as const void* and btnApplyClick casts it back.
        item->setData(0, Qt::UserRole, QVariant::fromValue(static_cast<const void*>(filter.get())));
    }
    // Making the root current fires currentItemChanged, so tvChange runs and leaves Apply
    // disabled.
    if (!m_filters.Filters().empty())
        m_tv->setCurrentItem(m_root);
    m_tv->expandAll();
}

void TFormFilters::tvChange() {
    QTreeWidgetItem* node = m_tv->currentItem();
    m_btnApply->setEnabled(node && node != m_root);
}

void TFormFilters::ApplyTo(const host::TFilter& filter, const std::string& path) {
    m_pendingFilter = &filter;
    m_applier.SetPendingFilter(filter.Name);
    // Cleared however the preparation ends: the next change is an ordinary one.
    struct Clear {
        TFormFilters* self;
        ~Clear() {
            self->m_pendingFilter = nullptr;
            self->m_applier.SetPendingFilter({});
        }
    } clear{this};
    // The Clear object above runs its destructor when this call returns or throws, so only this
    // preparation sees the pending filter. The style stays the one already set.
    m_applier.SetWallpaper(path, m_applier.GetSettedStyle(), false);
}

void TFormFilters::btnApplyClick() {
    QTreeWidgetItem* node = m_tv->currentItem();
    if (!node || node == m_root)
        return;
    // A variant that holds no pointer gives null here, and the click then does nothing.
    const auto* filter = static_cast<const host::TFilter*>(node->data(0, Qt::UserRole).value<const void*>());
    if (!filter)
        return;
    std::string path;
    // The apply button uses history entry 0, while the tray path uses the applier's current
    // wallpaper.
    m_history.GetHistoryPath(0, path);
    ApplyTo(*filter, path);
}

void TFormFilters::pMenuFilterClick(const host::TFilter& filter) {
    Trace("pMenuFilterClick->");
    ApplyTo(filter, m_applier.GetCurrentWallpaper());
}

void TFormFilters::pFiltersConfigClick() {
    Trace("pFiltersConfigClick->");
    exec();
}

void TFormFilters::FillFiltersPopupList(QMenu& pFilters) {
    Trace("FillFiltersPopupList->");
    std::vector<std::pair<QString, std::any>> items;
    for (const auto& filter : m_filters.Filters())
        items.emplace_back(QString::fromStdString(filter->Name), static_cast<const host::TFilter*>(filter.get()));
    // The 2 keeps the submenu's two fixed items ahead of the rebuilt filter items.
    for (TPointerMenuItem* item : RebuildItems(pFilters, 2, items)) {
        const auto* target = std::any_cast<const host::TFilter*>(item->ItemData);
        connect(item, &QAction::triggered, this, Guarded([this, target](bool) { pMenuFilterClick(*target); }));
    }
}

void TFormFilters::FreeFilters() {
    // The tree is emptied before the manager frees the filters that its items point to.
    while (QTreeWidgetItem* child = m_root->takeChild(0))
        delete child;
    m_filters.FreeFilters();
}

} // namespace muralo
