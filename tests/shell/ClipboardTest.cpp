// The clipboard with a helper process: real scripts stand in for wl-copy.
#include "platform/Clipboard.h"

#include "tests/base/BaseTestSupport.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTest>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <unistd.h>

namespace muralo {
namespace {

namespace fs = std::filesystem;
using test::ReadText;
using test::WriteText;

TEST(Clipboard, TheHelperTakesTheTextAndQtsClipboardStandsInWhenItCannot) {
    // Named by the process id so concurrent runs get separate directories; cleared first so
    // leftovers from an earlier run cannot count.
    const fs::path dir = fs::temp_directory_path() / ("muralo-clipboard-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    // Writes a /bin/sh script that only its owner may read, write and run, and returns its path as
    // the helper to pass to CopyText.
    const auto script = [&dir](const char* name, const char* body) {
        const fs::path path = dir / name;
        WriteText(path, std::string("#!/bin/sh\n") + body);
        fs::permissions(path, fs::perms::owner_all);
        return QString::fromStdString(path.string());
    };
    const QString received = QString::fromStdString((dir / "received").string());
    struct Case {
        const char* what;
        QString helper;
        bool byHelper;
    };
    // Only the first helper succeeds: it writes stdin to "received" beside itself. The others exit
    // 1, name a file never created, or are empty; in all three cases Qt's clipboard must receive
    // the text.
    const Case cases[] = {
        {"a helper that takes it", script("good", "cat > \"$(dirname \"$0\")/received\"\n"), true},
        {"a helper that fails", script("failing", "cat > /dev/null\nexit 1\n"), false},
        {"a helper that is gone", QString::fromStdString((dir / "missing").string()), false},
        {"no helper", QString(), false},
    };
    // Neither an option nor something a shell would read.
    const QString text = QStringLiteral("-n /tmp/été $(x) a.jpg");
    QClipboard* clipboard = QGuiApplication::clipboard();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removed before each case so a file from the previous case cannot satisfy the check.
        fs::remove(dir / "received");
        // A known value, so a copy by the helper can be seen to leave Qt's clipboard untouched.
        clipboard->setText(QStringLiteral("before"));
        std::optional<bool> result;
        platform::CopyText(text, c.helper, [&result](bool byHelper) { result = byHelper; });
        // The callback comes later through the event loop; this spins the loop for up to 20 s
        // until it has run.
        QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 20000);
        EXPECT_EQ(*result, c.byHelper);
        if (c.byHelper) {
            EXPECT_EQ(ReadText(dir / "received"), text.toStdString());
            EXPECT_EQ(clipboard->text(), QStringLiteral("before"));
        } else {
            EXPECT_EQ(clipboard->text(), text);
        }
    }
    fs::remove_all(dir);
}

} // namespace
} // namespace muralo
