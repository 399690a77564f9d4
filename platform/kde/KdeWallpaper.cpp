#include "platform/kde/KdeWallpaper.h"

#include "log/Trace.h"
#include "platform/Color.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrl>

namespace muralo::platform {

namespace {

constexpr const char* kService = "org.kde.plasmashell";
constexpr const char* kPath = "/PlasmaShell";
constexpr const char* kInterface = "org.kde.PlasmaShell";
constexpr int kCallTimeoutMs = 60000;

// A JavaScript string literal for any text: JSON string syntax is valid JavaScript.
QString JsString(const QString& text) {
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

// Plasma prints the colour as KConfig text ("r,g,b"), as a name ("#rrggbb") or, for a QColor
// handed to print() unconverted, as "QColor(ARGB a, r, g, b)" with fractions.
std::int64_t ParseKdeColor(const std::string& text) {
    const auto color = ParseColorText(text);
    if (color >= 0)
        return color;
    static const QRegularExpression debugForm(
        QStringLiteral("^QColor\\(ARGB [0-9.]+, ([0-9.]+), ([0-9.]+), ([0-9.]+)\\)$"));
    const auto match = debugForm.match(QString::fromStdString(text));
    if (!match.hasMatch())
        return -1;
    return ColorFromFractions(match.captured(1).toDouble(), match.captured(2).toDouble(), match.captured(3).toDouble());
}

ApplyResult Failure(std::string message) {
    Trace("kde wallpaper: " + message);
    return {false, std::move(message)};
}

} // namespace

QString KdeApplyScript(const std::string& imageUri, const std::string& colorHex) {
    return QStringLiteral("var image = %1;\n"
                          "var color = %2;\n"
                          "var all = desktops();\n"
                          "for (var i = 0; i < all.length; ++i) {\n"
                          "    var d = all[i];\n"
                          "    d.wallpaperPlugin = \"org.kde.image\";\n"
                          "    d.currentConfigGroup = [\"Wallpaper\", \"org.kde.image\", \"General\"];\n"
                          "    d.writeConfig(\"FillMode\", 6);\n"
                          "    d.writeConfig(\"Color\", color);\n"
                          "    d.writeConfig(\"Image\", image);\n"
                          "}\n"
                          "print(all.length);\n")
        .arg(JsString(QString::fromStdString(imageUri)), JsString(QString::fromStdString(colorHex)));
}

QString KdeColorScript() {
    return QStringLiteral("var all = desktops();\n"
                          "if (all.length > 0) {\n"
                          "    var d = all[0];\n"
                          "    d.currentConfigGroup = [\"Wallpaper\", \"org.kde.image\", \"General\"];\n"
                          "    print(d.readConfig(\"Color\", \"#000000\"));\n"
                          "}\n");
}

KdeWallpaper::KdeWallpaper(std::string dataDir, QDBusConnection bus)
    : names_(std::move(dataDir)), bus_(std::move(bus)) {}

bool KdeWallpaper::Evaluate(const QString& script, QString* output, std::string* error) {
    if (!bus_.isConnected()) {
        *error = "no D-Bus session bus to reach Plasma";
        return false;
    }
    auto call = QDBusMessage::createMethodCall(QLatin1String(kService), QLatin1String(kPath), QLatin1String(kInterface),
                                               QStringLiteral("evaluateScript"));
    call << script;
    const QDBusMessage reply = bus_.call(call, QDBus::Block, kCallTimeoutMs);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        // "Widgets are locked" and the administrative policy refusal arrive here, for the user to read.
        if (reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown"))
            *error = "the Plasma shell (org.kde.plasmashell) is not running";
        else
            *error = "Plasma refused the wallpaper script: " + reply.errorMessage().toStdString();
        return false;
    }
    const auto arguments = reply.arguments();
    *output = arguments.isEmpty() ? QString() : arguments.first().toString();
    return true;
}

ApplyResult KdeWallpaper::Apply(const std::string& pictureFile, const QImage*, std::uint32_t fillColorBGR) {
    std::string error;
    const auto fresh = names_.Publish(pictureFile, &error);
    if (fresh.empty())
        return Failure(error);
    const auto uri = QUrl::fromLocalFile(QString::fromStdString(fresh)).toString(QUrl::FullyEncoded).toStdString();
    QString output;
    if (!Evaluate(KdeApplyScript(uri, ColorToHex(fillColorBGR)), &output, &error)) {
        names_.Withdraw(fresh);
        return Failure(error);
    }
    bool isNumber = false;
    const int desktops = output.trimmed().toInt(&isNumber);
    if (!isNumber || desktops <= 0) {
        names_.Withdraw(fresh);
        return Failure(isNumber ? std::string("Plasma has no desktop to show the wallpaper on")
                                : "Plasma did not run the wallpaper script: " + output.trimmed().toStdString());
    }
    names_.RemoveStale();
    return {true, {}};
}

std::int64_t KdeWallpaper::DesktopColor() {
    QString output;
    std::string error;
    if (!Evaluate(KdeColorScript(), &output, &error)) {
        Trace("kde desktop colour: " + error, 1);
        return -1;
    }
    const auto text = output.trimmed().toStdString();
    const auto color = ParseKdeColor(text);
    if (color < 0)
        Trace("kde desktop colour not understood: " + text, 1);
    return color;
}

} // namespace muralo::platform
