// The real application on an X server of its own, driven like a user's desktop drives it: the
// window must get the window-manager protocols although no other client created their names, and
// the tab keys must work as soon as the window is shown and focused, before any click into it.
#include "FreshXServer.h"
#include "ProcessTestTools.h"

#include "common/TestSupport.h"
#include "infra/MachineId.h"
#include "online/service/StoredCredential.h"

#include <gtest/gtest.h>

namespace
{
using process_test::selectedTab;

constexpr const char* kTitle = "Morlaine Manager";

class FreshWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (server.isRunning()) << "no Xvfb could be started";
        // A user who signed in before: the window starts signed in, with no login form on top.
        const auto appData =
            home.get().getChildFile (".config").getChildFile ("VESKAR").getChildFile (
                "Morlaine Manager");
        ASSERT_TRUE (appData.createDirectory());
        const auto machineId =
            infra::MachineId::readOrCreate (appData.getChildFile (".machineID.bin"));
        ASSERT_TRUE (infra::MachineId::isValid (machineId));
        online::StoredCredential credential (appData);
        credential.write ("1001", "user@example.com");
        ASSERT_TRUE (credential.credentialFile().existsAsFile());
        ASSERT_NE (server.start (home.get(), {MORLAINE_APP_EXECUTABLE}), nullptr);
        window = server.waitForWindow (kTitle);
        ASSERT_TRUE (window.isNotEmpty());
        // The first frame is painted: PROJECT is selected.
        ASSERT_TRUE (server.waitForImage (window, [] (const juce::Image& image)
                                          { return selectedTab (image) == 0; }));
    }

    morlaine::test::ScopedTempFolder home;
    shell_test::FreshXServer server;
    juce::String window;
};
} // namespace

TEST_F (FreshWindow, GetsTheCloseProtocolAndItsWindowTypeOnABareServer)
{
    const auto properties =
        server.run ({"xprop", "-id", window, "WM_PROTOCOLS", "_NET_WM_WINDOW_TYPE"});
    SCOPED_TRACE (properties.toStdString());
    EXPECT_TRUE (properties.contains ("WM_DELETE_WINDOW"));
    EXPECT_TRUE (properties.contains ("_NET_WM_WINDOW_TYPE_NORMAL"));
}

TEST_F (FreshWindow, CtrlPageKeysSwitchTabsRightAfterStartWithoutAClick)
{
    // What a window manager does with a new window: it gets the input focus.
    server.run ({"xdotool", "windowfocus", "--sync", window});

    struct Step
    {
        const char* keys;
        int selected;
    };
    const Step steps[] = {
        {"ctrl+Next", 1},  // PROJECT -> CHORDSET
        {"ctrl+Prior", 0}, // back
        {"ctrl+Prior", 3}, // wraps to ABOUT
        {"ctrl+Next", 0},  // wraps to PROJECT
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.keys);
        server.run ({"xdotool", "key", step.keys});
        EXPECT_TRUE (server.waitForImage (
            window, [&] (const juce::Image& image) { return selectedTab (image) == step.selected; },
            5000));
    }
}
