/*
 * Sets the Plasma wallpaper by sending JavaScript to plasmashell's evaluateScript method over
 * D-Bus and reading back what the script prints. For one monitor, FreshNames publishes a fresh
 * copy of the picture, KdeApplyScript points every desktop at it, and the printed desktop count
 * decides whether that copy is kept (RemoveStale) or withdrawn. For several monitors,
 * KdeScreensScript lists Plasma's desktops and screens, MatchKdeDesktops pairs them with our
 * monitors, MonitorParts writes one cropped file per monitor, and KdeDesktopImagesScript gives
 * each matched containment its file. Apply and ApplyMonitors block on the bus; ApplyAsync chains
 * EvaluateAsync continuations owned by lifetime_, crops on a worker and hands the result to
 * `context`'s thread.
 */
#include "platform/kde/KdeWallpaper.h"

#include "log/Trace.h"
#include "platform/Color.h"
#include "platform/Deliver.h"
#include "platform/MonitorParts.h"
#include "tasks/Background.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>
#include <algorithm>

namespace muralo::platform {

namespace {

// The D-Bus address of plasmashell's scripting interface, used by every call that ScriptCall
// builds.
constexpr const char* kService = "org.kde.plasmashell";
constexpr const char* kPath = "/PlasmaShell";
constexpr const char* kInterface = "org.kde.PlasmaShell";
// Applies to both the blocking and the asynchronous calls; a call that gets no answer in time
// comes back as an error message, which ReadReply reports as a refusal.
constexpr int kCallTimeoutMs = 60000;

// A JavaScript string literal for any text: JSON string syntax is valid JavaScript.
QString JsString(const QString& text) {
    // Wrapping the text in a one-element array and serialising it compactly gives ["..."], and
    // mid() strips the brackets; for example a"b becomes ["a\"b"] and then "a\"b", quotes
    // included.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

// Plasma prints the colour as KConfig text ("r,g,b"), as a name ("#rrggbb") or, for a QColor
// handed to print() unconverted, as "QColor(ARGB a, r, g, b)" with fractions.
std::int64_t ParseKdeColor(const std::string& text) {
    // The KConfig and name forms go to ParseColorText, and a negative result there means neither
    // form matched.
    const auto color = ParseColorText(text);
    if (color >= 0)
        return color;
    // Static, so the pattern is compiled once; the alpha value is matched but not captured, and
    // only the red, green and blue fractions are used.
    static const QRegularExpression debugForm(
        QStringLiteral("^QColor\\(ARGB [0-9.]+, ([0-9.]+), ([0-9.]+), ([0-9.]+)\\)$"));
    const auto match = debugForm.match(QString::fromStdString(text));
    if (!match.hasMatch())
        return -1;
    // For example "QColor(ARGB 1, 0.5, 0, 1)" passes 0.5, 0 and 1 to ColorFromFractions.
    return ColorFromFractions(match.captured(1).toDouble(), match.captured(2).toDouble(), match.captured(3).toDouble());
}

// Every failure is traced here once, with the same message that goes back to the caller.
ApplyResult Failure(std::string message) {
    Trace("kde wallpaper: " + message);
    return {false, std::move(message)};
}

// Why the wallpaper script changed nothing, from the number of desktops it prints; "" when it changed some.
std::string NoDesktopChanged(const QString& printed) {
    // For example "2\n" trims to 2 and means success; "0" is a number but no desktop; empty or
    // other text means the script printed no count, and that text goes into the message.
    bool isNumber = false;
    const int desktops = printed.trimmed().toInt(&isNumber);
    if (isNumber && desktops > 0)
        return {};
    return isNumber ? std::string("Plasma has no desktop to show the wallpaper on")
                    : "Plasma did not run the wallpaper script: " + printed.trimmed().toStdString();
}

} // namespace

namespace {

// The lines that give desktop `d` the picture `image` centred at natural size on `color`.
constexpr const char* kShowImage = "    d.wallpaperPlugin = \"org.kde.image\";\n"
                                   "    d.currentConfigGroup = [\"Wallpaper\", \"org.kde.image\", \"General\"];\n"
                                   "    d.writeConfig(\"FillMode\", 6);\n"
                                   "    d.writeConfig(\"Color\", color);\n"
                                   "    d.writeConfig(\"Image\", image);\n";

// Integer JSON members; false when one is missing or not a whole number.
bool Integers(const QJsonObject& object, std::initializer_list<const char*> names, std::vector<int>* values) {
    // Cleared first, so on success it holds one value per name in the order given; on failure
    // earlier values may remain, and callers ignore them.
    values->clear();
    for (const char* name : names) {
        const QJsonValue value = object.value(QLatin1String(name));
        // JSON numbers are doubles, and toInt() gives 0 for a value that is not whole, so 2.5
        // fails the comparison while 3.0 passes.
        if (!value.isDouble() || value.toDouble() != static_cast<double>(value.toInt()))
            return false;
        values->push_back(value.toInt());
    }
    return true;
}

// The rectangles moved so that together they start at 0,0.
std::vector<QRect> FromOrigin(std::vector<QRect> rects) {
    // For example rectangles at x -1920 and x 0 have a smallest left of -1920, so they move to x 0
    // and x 1920; an empty list is returned as it is.
    if (rects.empty())
        return rects;
    int left = rects.front().x();
    int top = rects.front().y();
    for (const QRect& rect : rects) {
        left = std::min(left, rect.x());
        top = std::min(top, rect.y());
    }
    for (QRect& rect : rects)
        rect.translate(-left, -top);
    return rects;
}

// The script travels as the method's only argument, one string.
QDBusMessage ScriptCall(const QString& script) {
    auto call = QDBusMessage::createMethodCall(QLatin1String(kService), QLatin1String(kPath), QLatin1String(kInterface),
                                               QStringLiteral("evaluateScript"));
    call << script;
    return call;
}

// The script's printed output from Plasma's reply, or false with `error` set.
bool ReadReply(const QDBusMessage& reply, QString* output, std::string* error) {
    // A blocked call, a refusal and a timeout all arrive as error messages; ServiceUnknown is
    // split off because it means no process owns plasmashell's bus name.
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

// Reported by both Evaluate and EvaluateAsync when the bus is not connected.
constexpr const char* kNoBus = "no D-Bus session bus to reach Plasma";

} // namespace

// All three values are substituted by one multi-argument arg() call, which replaces in a single
// pass, so a %20 in a percent-encoded URI is never read as a placeholder; JsString keeps quotes
// and backslashes inside the literals. The printed count is every desktop, including desktops that
// have no screen.
QString KdeApplyScript(const std::string& imageUri, const std::string& colorHex) {
    return QStringLiteral("var image = %1;\n"
                          "var color = %2;\n"
                          "var all = desktops();\n"
                          "for (var i = 0; i < all.length; ++i) {\n"
                          "    var d = all[i];\n"
                          "%3"
                          "}\n"
                          "print(all.length);\n")
        .arg(JsString(QString::fromStdString(imageUri)), JsString(QString::fromStdString(colorHex)),
             QLatin1String(kShowImage));
}

// The try/catch keeps a desktop in the list even when screenGeometry throws; that entry then has
// no x, y, width or height, and ParseKdeDesktops leaves its geometry empty.
QString KdeScreensScript() {
    return QStringLiteral("var all = desktops();\n"
                          "var found = [];\n"
                          "for (var i = 0; i < all.length; ++i) {\n"
                          "    var d = all[i];\n"
                          "    var entry = {id: d.id, screen: d.screen};\n"
                          "    try {\n"
                          "        if (d.screen >= 0) {\n"
                          "            var g = screenGeometry(d.screen);\n"
                          "            entry.x = Number(g.x);\n"
                          "            entry.y = Number(g.y);\n"
                          "            entry.width = Number(g.width);\n"
                          "            entry.height = Number(g.height);\n"
                          "        }\n"
                          "    } catch (e) {\n"
                          "    }\n"
                          "    found.push(entry);\n"
                          "}\n"
                          "print(JSON.stringify(found));\n");
}

QString KdeDesktopImagesScript(const std::vector<std::pair<int, std::string>>& desktopImages,
                               const std::string& colorHex) {
    // JSON keys are strings, so ids are stored as decimal text and the script looks them up with
    // String(d.id).
    QJsonObject images;
    for (const auto& [id, uri] : desktopImages)
        images.insert(QString::number(id), QString::fromStdString(uri));
    // Desktops missing from the map are skipped and not counted, so the printed number is only the
    // desktops that were given an image; the compact JSON object is also a valid JavaScript
    // literal.
    return QStringLiteral("var images = %1;\n"
                          "var color = %2;\n"
                          "var all = desktops();\n"
                          "var changed = 0;\n"
                          "for (var i = 0; i < all.length; ++i) {\n"
                          "    var d = all[i];\n"
                          "    var image = images[String(d.id)];\n"
                          "    if (image === undefined)\n"
                          "        continue;\n"
                          "%3"
                          "    ++changed;\n"
                          "}\n"
                          "print(changed);\n")
        .arg(QString::fromUtf8(QJsonDocument(images).toJson(QJsonDocument::Compact)),
             JsString(QString::fromStdString(colorHex)), QLatin1String(kShowImage));
}

// One entry without an integer id or screen rejects the whole list; the geometry is optional and
// kept only with a positive width and height, so {"id":3,"screen":-1} gives screen -1 and an empty
// rectangle.
bool ParseKdeDesktops(const QString& printed, std::vector<KdeDesktop>* desktops) {
    desktops->clear();
    QJsonParseError error{};
    // Trimmed so that the newline print() adds does not reach the JSON parser.
    const auto document = QJsonDocument::fromJson(printed.trimmed().toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return false;
    for (const auto& item : document.array()) {
        std::vector<int> values;
        if (!Integers(item.toObject(), {"id", "screen"}, &values))
            return false;
        KdeDesktop desktop{values[0], values[1], {}};
        if (Integers(item.toObject(), {"x", "y", "width", "height"}, &values) && values[2] > 0 && values[3] > 0)
            desktop.screenGeometry = QRect(values[0], values[1], values[2], values[3]);
        desktops->push_back(desktop);
    }
    return true;
}

KdeMatch MatchKdeDesktops(const std::vector<KdeDesktop>& desktops, const std::vector<Monitor>& monitors) {
    // Plasma's screens and our monitors are compared as layouts: each set moved to start at 0,0.
    std::vector<QRect> monitorRects;
    for (const auto& monitor : monitors)
        monitorRects.push_back(monitor.geometry);
    monitorRects = FromOrigin(monitorRects);
    std::vector<QRect> screenRects;
    for (const auto& desktop : desktops) {
        if (desktop.screen >= 0 && !desktop.screenGeometry.isEmpty())
            screenRects.push_back(desktop.screenGeometry);
    }
    const auto origin = FromOrigin(screenRects);
    // Every screen rectangle was moved by the same amount, so the first one's move is the shift
    // for all; screens at x 100 and 2020 give a shift of (-100,0), and a 1920x1080 screen at x 100
    // then compares as 0,0 against the moved monitors.
    const QPoint shift = screenRects.empty() ? QPoint() : origin.front().topLeft() - screenRects.front().topLeft();

    KdeMatch match;
    for (const auto& desktop : desktops) {
        if (desktop.screen < 0)
            continue; // a desktop of no screen shows nothing
        // An empty geometry stays empty when translated and could equal an empty monitor
        // rectangle, so the next line also requires a non-empty geometry before it trusts the
        // match.
        const auto same = std::find(monitorRects.begin(), monitorRects.end(), desktop.screenGeometry.translated(shift));
        if (!desktop.screenGeometry.isEmpty() && same != monitorRects.end()) {
            match.desktops.push_back({desktop.id, static_cast<std::size_t>(same - monitorRects.begin())});
            ++match.byGeometry;
        } else if (static_cast<std::size_t>(desktop.screen) < monitors.size()) {
            // Plasma numbers the primary screen 0, as our list starts with the primary monitor.
            match.desktops.push_back({desktop.id, static_cast<std::size_t>(desktop.screen)});
            ++match.byNumber;
        }
    }
    return match;
}

QString KdeColorScript() {
    return QStringLiteral("var all = desktops();\n"
                          "if (all.length > 0) {\n"
                          "    var d = all[0];\n"
                          "    d.currentConfigGroup = [\"Wallpaper\", \"org.kde.image\", \"General\"];\n"
                          "    print(d.readConfig(\"Color\", \"#000000\"));\n"
                          "}\n");
}

// Members initialise in declaration order; dataDir_ is declared before names_, so it copies
// `dataDir` before names_ moves it away.
KdeWallpaper::KdeWallpaper(std::string dataDir, QDBusConnection bus)
    : dataDir_(dataDir), names_(std::move(dataDir)), bus_(std::move(bus)), lifetime_(std::make_unique<QObject>()) {}

KdeWallpaper::~KdeWallpaper() = default;

bool KdeWallpaper::Evaluate(const QString& script, QString* output, std::string* error) {
    // Without a bus, the call is never attempted, and `error` carries the reason.
    if (!bus_.isConnected()) {
        *error = kNoBus;
        return false;
    }
    // Blocks the calling thread until Plasma answers or kCallTimeoutMs passes.
    return ReadReply(bus_.call(ScriptCall(script), QDBus::Block, kCallTimeoutMs), output, error);
}

void KdeWallpaper::EvaluateAsync(const QString& script, Evaluated then) {
    if (!bus_.isConnected()) {
        // Queued even on failure, so `then` never runs inside the caller; tied to lifetime_, so it
        // is dropped if the backend is destroyed first.
        QMetaObject::invokeMethod(
            lifetime_.get(), [then = std::move(then)] { then(false, {}, kNoBus); }, Qt::QueuedConnection);
        return;
    }
    // A call finished already is still announced through the event loop.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(ScriptCall(script), kCallTimeoutMs), lifetime_.get());
    // Both the watcher and the connection hang on lifetime_, so destroying the backend cancels the
    // continuation and `this` is never used after it is gone.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, lifetime_.get(), [watcher, then = std::move(then)] {
        // deleteLater, because the watcher is still emitting the signal that invoked this lambda.
        watcher->deleteLater();
        QString output;
        std::string error;
        const bool ok = ReadReply(watcher->reply(), &output, &error);
        then(ok, output, error);
    });
}

bool KdeWallpaper::MatchDesktops(bool listed, const QString& output, const std::vector<Monitor>& monitors,
                                 KdeMatch* match, std::string* error) {
    // When the listing call failed, `error` already holds its reason and is passed through
    // unchanged.
    if (!listed)
        return false;
    std::vector<KdeDesktop> desktops;
    if (!ParseKdeDesktops(output, &desktops)) {
        *error = "Plasma did not list its desktops: " + output.trimmed().toStdString();
        return false;
    }
    *match = MatchKdeDesktops(desktops, monitors);
    if (match->desktops.empty()) {
        *error = "Plasma has no desktop on these monitors";
        return false;
    }
    return true;
}

void KdeWallpaper::ApplyAsync(ApplyRequest request, QObject* context, ApplyDone done) {
    const auto color = ColorToHex(request.fillColorBGR);
    if (request.monitors.size() <= 1) {
        std::string error;
        // An empty name means nothing was published, and `error` says why.
        const auto fresh = names_.Publish(request.pictureFile, &error);
        if (fresh.empty()) {
            Deliver(context, std::move(done), Failure(error));
            return;
        }
        // A file URL with the path percent-encoded, as Plasma's Image key takes it.
        const auto uri = QUrl::fromLocalFile(QString::fromStdString(fresh)).toString(QUrl::FullyEncoded).toStdString();
        EvaluateAsync(KdeApplyScript(uri, color),
                      [this, fresh, context, done = std::move(done)](bool ok, const QString& output, std::string why) {
                          // On success `why` is empty, and it is replaced by the verdict on the
                          // printed count.
                          if (ok)
                              why = NoDesktopChanged(output);
                          if (!why.empty()) {
                              // Only the copy made for this call is withdrawn; RemoveStale on
                              // success clears the earlier copies.
                              names_.Withdraw(fresh);
                              Deliver(context, done, Failure(why));
                              return;
                          }
                          names_.RemoveStale();
                          Deliver(context, done, {true, {}});
                      });
        return;
    }
    // The request moves into the continuation, since the worker and the images script still need
    // its picture and monitors.
    EvaluateAsync(KdeScreensScript(), [this, request = std::move(request), color, context,
                                       done = std::move(done)](bool ok, const QString& output, std::string error) {
        KdeMatch match;
        if (!MatchDesktops(ok, output, request.monitors, &match, &error)) {
            Deliver(context, done, Failure(error));
            return;
        }
        // Cropping and writing the parts is work for a worker.
        using Parts = std::pair<std::shared_ptr<MonitorParts>, std::string>; // the parts, or why there are none
        // The worker gets copies of dataDir_ and the request, never `this`, so nothing of the
        // backend is touched off its thread; Later ties the continuation to lifetime_.
        Later(tasks::Run([dataDir = dataDir_, request] {
                  auto parts = std::make_shared<MonitorParts>(dataDir);
                  std::string why;
                  // A null image is passed as nullptr, so Publish works from the picture file.
                  const QImage* pixels = request.pixels.isNull() ? nullptr : &request.pixels;
                  if (!parts->Publish(request.pictureFile, pixels, request.monitors, &why))
                      parts.reset();
                  return Parts{parts, why};
              }),
              lifetime_.get(), [this, match, color, context, done](const Parts& published) {
                  // Named, not bound: clang 14 lets no lambda capture a structured binding.
                  const std::shared_ptr<MonitorParts> parts = published.first;
                  const std::string& why = published.second;
                  if (!parts) {
                      Deliver(context, done, Failure(why));
                      return;
                  }
                  std::vector<std::pair<int, std::string>> images;
                  for (const auto& [id, monitor] : match.desktops)
                      images.emplace_back(id, QUrl::fromLocalFile(QString::fromStdString(parts->File(monitor)))
                                                  .toString(QUrl::FullyEncoded)
                                                  .toStdString());
                  EvaluateAsync(KdeDesktopImagesScript(images, color),
                                [parts, match, context, done](bool set, const QString& printed, std::string failed) {
                                    if (set)
                                        failed = NoDesktopChanged(printed);
                                    if (!failed.empty()) {
                                        parts->Withdraw();
                                        Deliver(context, done, Failure(failed));
                                        return;
                                    }
                                    Trace("kde wallpaper: " + std::to_string(match.byGeometry) +
                                              " desktop(s) found their monitor by screen geometry, " +
                                              std::to_string(match.byNumber) + " by screen number",
                                          1);
                                    parts->RemoveStale();
                                    Deliver(context, done, {true, {}});
                                });
              });
    });
}

// The pixels are not used: Plasma loads the published file itself.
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
    if (const auto failed = NoDesktopChanged(output); !failed.empty()) {
        names_.Withdraw(fresh);
        return Failure(failed);
    }
    names_.RemoveStale();
    return {true, {}};
}

ApplyResult KdeWallpaper::ApplyMonitors(const std::string& pictureFile, const QImage* pixels,
                                        std::uint32_t fillColorBGR, const std::vector<Monitor>& monitors) {
    // With one monitor or none, every desktop simply gets the whole picture.
    if (monitors.size() <= 1)
        return Apply(pictureFile, pixels, fillColorBGR);
    QString output;
    std::string error;
    KdeMatch match;
    const bool listed = Evaluate(KdeScreensScript(), &output, &error);
    // When Evaluate failed, `listed` is false and its error is returned unchanged.
    if (!MatchDesktops(listed, output, monitors, &match, &error))
        return Failure(error);

    // The parts are published before the script runs and withdrawn when Plasma changes no desktop.
    MonitorParts parts(dataDir_);
    if (!parts.Publish(pictureFile, pixels, monitors, &error))
        return Failure(error);
    std::vector<std::pair<int, std::string>> images;
    for (const auto& [id, monitor] : match.desktops)
        images.emplace_back(id, QUrl::fromLocalFile(QString::fromStdString(parts.File(monitor)))
                                    .toString(QUrl::FullyEncoded)
                                    .toStdString());
    if (!Evaluate(KdeDesktopImagesScript(images, ColorToHex(fillColorBGR)), &output, &error)) {
        parts.Withdraw();
        return Failure(error);
    }
    if (const auto failed = NoDesktopChanged(output); !failed.empty()) {
        parts.Withdraw();
        return Failure(failed);
    }
    Trace("kde wallpaper: " + std::to_string(match.byGeometry) +
              " desktop(s) found their monitor by screen geometry, " + std::to_string(match.byNumber) +
              " by screen number",
          1);
    parts.RemoveStale();
    return {true, {}};
}

// Blocks on the bus; -1 for a failed call or for colour text that is not understood, each traced
// at level 1.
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
