#include "app/host/PluginHost.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>

namespace muralo {
namespace {

// Our own modules as the program loads them: Create and Activate make no settings form (a run that only sets
// a wallpaper never needs one); the form comes when it is first asked for, the same one every time.
TEST(Modules, TheSettingsFormIsMadeWhenFirstAskedFor) {
    const char* modules[] = {PLACER_PATH, SCREENSAVER_PATH, GLANCE_PATH, EXAMPLE_PATH};
    for (const char* path : modules) {
        SCOPED_TRACE(path);
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        host::PluginHost plugins(nullptr, home.path().toStdString() + "/", "3.0.0.873");
        const auto widgets = QApplication::allWidgets().size();
        ASSERT_TRUE(plugins.LoadPlugin(path));
        host::Tplugin& plugin = *plugins.Plugins().at(0);
        EXPECT_EQ(QApplication::allWidgets().size(), widgets) << "Create made widgets";
        QWidget* form = plugin.GetMainForm();
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(plugin.GetMainForm(), form);
        EXPECT_TRUE(form->isHidden());
        plugins.FreePlugins();
    }
}

} // namespace
} // namespace muralo
