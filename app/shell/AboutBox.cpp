/*
 * Builds the About dialog: a drawn icon beside a column of name, tagline, version and two
 * clickable links, with a Close button below. Everything sits on a white palette, and the dialog
 * is fixed in size and centred on the primary screen's free area.
 */
#include "app/shell/AboutBox.h"

#include "app/shell/AppIcon.h"
#include "app/shell/Links.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace muralo {

TFormAbout::TFormAbout(const std::string& version, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FormAbout"));
    setWindowTitle(QStringLiteral("About"));
    setAutoFillBackground(true);
    // The palette is set on the dialog and inherited by its labels; with autoFillBackground the
    // window colour really paints, so the text stays black on white whatever the desktop theme.
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    white.setColor(QPalette::WindowText, Qt::black);
    setPalette(white);

    auto* picture = new QLabel(this);
    picture->setPixmap(QPixmap::fromImage(DrawAppIcon(96)));
    picture->setAlignment(Qt::AlignTop);

    auto* name = new QLabel(QStringLiteral("Muralo"), this);
    QFont big = name->font();
    big.setPointSizeF(big.pointSizeF() * 1.8);
    big.setBold(true);
    name->setFont(big);
    auto* tagline = new QLabel(QStringLiteral("Desktop wallpaper manager"), this);
    auto* versionLine = new QLabel(QStringLiteral("Version: ") + QString::fromStdString(version), this);
    versionLine->setObjectName(QStringLiteral("LabelVersion"));
    // Both parts are HTML-escaped so a character such as & or < in an address cannot break the
    // anchor markup; a click hands the link to the desktop's handler.
    auto link = [this](const QString& href, const QString& text) {
        auto* l =
            new QLabel(QStringLiteral("<a href=\"%1\">%2</a>").arg(href.toHtmlEscaped(), text.toHtmlEscaped()), this);
        l->setOpenExternalLinks(true);
        l->setTextInteractionFlags(Qt::TextBrowserInteraction);
        return l;
    };
    const QString support = QString::fromLatin1(links::kSupportMail);
    const QString site = QString::fromLatin1(links::kWebSite);

    auto* text = new QVBoxLayout;
    text->addWidget(name);
    text->addWidget(tagline);
    text->addSpacing(12);
    text->addWidget(versionLine);
    text->addSpacing(12);
    text->addWidget(new QLabel(QStringLiteral("Support:"), this));
    text->addWidget(link(QStringLiteral("mailto:") + support, support));
    text->addWidget(new QLabel(QStringLiteral("Web site:"), this));
    text->addWidget(link(site, site));
    text->addStretch();

    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("BtnClose"));
    close->setDefault(true);
    // accept closes the dialog; being the default button, Enter closes it too.
    connect(close, &QPushButton::clicked, this, &QDialog::accept);

    auto* top = new QHBoxLayout;
    top->addWidget(picture);
    top->addSpacing(16);
    top->addLayout(text, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(close);
    auto* all = new QVBoxLayout(this);
    all->setContentsMargins(20, 20, 20, 16);
    all->addLayout(top, 1);
    all->addLayout(buttons);

    // A fixed design size; Qt scales it with the screen's resolution.
    setFixedSize(463, 310);
    // rect().center() is in the dialog's own coordinates, so subtracting it from the screen's
    // centre gives the top-left corner; without a primary screen the dialog stays where Qt put it.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

} // namespace muralo
