/*
 * Seats forms handed over by plug-ins in the main window. DockPluginForm stacks them in
 * PanPlugContainer, and PlaceInPictureLists puts them on page 0 of pcImageSource. Each of these
 * creates a zero-margin vertical layout the first time it is needed. ShowExplorerPage switches the
 * same tab widget to page 1.
 */
#include "app/shell/BrowserPresenter.h"
#include "app/shell/MainWindow.h"
#include "log/Trace.h"

#include <QLayout>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace muralo {

void TForm1::DockPluginForm(QWidget* form) {
    Trace("PanPlugContainerDockOver->");
    // The layout is made once, for the first form. Later forms are added below the earlier ones in
    // the same layout.
    if (!PanPlugContainer->layout()) {
        auto* layout = new QVBoxLayout(PanPlugContainer);
        layout->setContentsMargins(0, 0, 0, 0);
        PanPlugContainer->setMinimumHeight(41);
    }
    form->setParent(PanPlugContainer);
    PanPlugContainer->layout()->addWidget(form);
    form->show();
    PanPlugContainer->show();
}

void TForm1::PlaceInPictureLists(QWidget* form) {
    QWidget* tsPicList = pcImageSource->widget(0);
    if (!tsPicList->layout()) {
        auto* layout = new QVBoxLayout(tsPicList);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    form->setParent(tsPicList);
    form->setGeometry(0, 0, 220, form->height());
    tsPicList->layout()->addWidget(form);
    form->show();
    pcImageSource->setTabVisible(0, true);
    pcImageSource->tabBar()->show();
    // Without a presenter the page is 1. Any saved page other than 0 also gives 1; for example, a
    // saved 2 selects page 1.
    const int page = m_presenter ? m_presenter->SavedSourcePage() : 1;
    pcImageSource->setCurrentIndex(page == 0 ? 0 : 1);
}

void TForm1::ShowExplorerPage() {
    pcImageSource->setCurrentIndex(1);
}

} // namespace muralo
