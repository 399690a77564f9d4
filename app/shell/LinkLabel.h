#pragma once

#include <QLabel>
#include <any>
#include <functional>

namespace muralo {

// A label that acts as a web link: a click opens Link followed by UrlParams with the desktop's own
// handler, unless its user gave it a click handler of its own.
class TLinkLabel : public QLabel {
    Q_OBJECT
public:
    explicit TLinkLabel(QWidget* parent = nullptr);

    QString Link() const { return m_link; }
    void SetLink(const QString& link);
    QString UrlParams() const { return m_urlParams; }
    void SetUrlParams(const QString& params);
    bool ShowUrlParamsInHint() const { return m_showParamsInHint; }
    void SetShowUrlParamsInHint(bool show);
    // Replaces the default click (opening the link).
    void SetOnClick(std::function<void(TLinkLabel&)> onClick) { m_onClick = std::move(onClick); }

    // Whatever the label's user keeps with it.
    std::any Data;

    // What a default click hands the desktop; tests replace it.
    static std::function<bool(const QString& url)>& Opener();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void UpdateHint();

    QString m_link;
    QString m_urlParams;
    bool m_showParamsInHint = false;
    std::function<void(TLinkLabel&)> m_onClick;
};

} // namespace muralo
