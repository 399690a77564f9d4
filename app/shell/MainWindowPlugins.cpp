#include "app/shell/MainWindow.h"
#include "log/Trace.h"

#include <QDockWidget>
#include <QVBoxLayout>

namespace muralo {
namespace {

// The container takes any form docked into it.
class PlugContainer : public QDockWidget {
public:
    explicit PlugContainer(QWidget* parent) : QDockWidget(parent) {
        setObjectName(QStringLiteral("PanPlugContainer"));
        setTitleBarWidget(new QWidget(this));
        setFeatures(QDockWidget::NoDockWidgetFeatures);
        auto* body = new QWidget(this);
        body->setMinimumHeight(41);
        new QVBoxLayout(body);
        body->layout()->setContentsMargins(0, 0, 0, 0);
        setWidget(body);
    }
    void Accept(QWidget* form) {
        Trace("PanPlugContainerDockOver->");
        form->setParent(widget());
        widget()->layout()->addWidget(form);
        form->show();
    }
};

} // namespace

void TForm1::DockPluginForm(QWidget* form) {
    if (!m_panPlugContainer) {
        auto* container = new PlugContainer(this);
        addDockWidget(Qt::TopDockWidgetArea, container);
        m_panPlugContainer = container;
    }
    static_cast<PlugContainer*>(m_panPlugContainer)->Accept(form);
    m_panPlugContainer->show();
}

void TForm1::PlaceInPictureLists(QWidget* form) {
    // Until the window has its source pages, the form goes where other plug-in forms go.
    DockPluginForm(form);
}

void TForm1::ShowExplorerPage() {}

} // namespace muralo
