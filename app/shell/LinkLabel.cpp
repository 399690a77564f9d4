/*
 * A blue label with a hand cursor. A left-button release inside it runs the custom click handler
 * if there is one, or otherwise opens Link plus UrlParams through Opener. Its tooltip shows the
 * link, and the parameters only when asked.
 */
#include "app/shell/LinkLabel.h"

#include "log/Trace.h"

#include <QDesktopServices>
#include <QMouseEvent>
#include <QUrl>

namespace muralo {

TLinkLabel::TLinkLabel(QWidget* parent) : QLabel(parent) {
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, Qt::blue);
    setPalette(palette);
    setCursor(Qt::PointingHandCursor);
}

std::function<bool(const QString& url)>& TLinkLabel::Opener() {
    // One function-local static serves every label, and callers swap it through the returned
    // reference.
    static std::function<bool(const QString&)> opener = [](const QString& url) {
        return QDesktopServices::openUrl(QUrl(url));
    };
    return opener;
}

void TLinkLabel::SetLink(const QString& link) {
    m_link = link;
    UpdateHint();
}

void TLinkLabel::SetUrlParams(const QString& params) {
    m_urlParams = params;
    UpdateHint();
}

void TLinkLabel::SetShowUrlParamsInHint(bool show) {
    m_showParamsInHint = show;
    UpdateHint();
}

void TLinkLabel::UpdateHint() {
    setToolTip(m_showParamsInHint ? m_link + m_urlParams : m_link);
}

void TLinkLabel::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    // A release outside the label cancels the click, as with a button.
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
        return;
    if (m_onClick) {
        m_onClick(*this);
        return;
    }
    const QString url = m_link + m_urlParams;
    // A link without an address (a module that gave none) opens nothing.
    if (url.isEmpty())
        return;
    // Opener returns false when nothing handled the address; this is only logged.
    if (!Opener()(url))
        Trace("No program to open " + url.toStdString());
}

} // namespace muralo
