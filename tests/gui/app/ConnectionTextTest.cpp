// The connection text and the light, as the screen shows them: after a sign-in through the form
// with the instrument already plugged in, after an unplug, and the events 201/202 that go with
// what is shown. The screen is read back as a screenshot tool reads it.
#include "SignInFixture.h"
#include "x/XScreen.h"

using morlaine::test::XScreen;
using signintest::SignIn;

namespace
{
enum class Shown
{
    nothing,
    connected,    // white text
    notConnected, // grey text
};

const char* toString (Shown s)
{
    switch (s)
    {
    case Shown::connected:
        return "Connected";
    case Shown::notConnected:
        return "Not Connected";
    default:
        return "no text";
    }
}

class ConnectionText : public SignIn
{
protected:
    void SetUp() override
    {
        SignIn::SetUp();
        ASSERT_TRUE (screen.isOpen());
        screen.movePointerTo ({1, 1});
        // No announcement service: the sign-in opens no page over the window.
        auto config = infra::AppConfig::get();
        config.announcementEndpoint =
            "http://127.0.0.1:" + juce::String (HttpFixture::closedPort());
        infra::AppConfig::setForTesting (config);
    }

    // What the screen shows beside the light: white text is "Connected", grey (0xff969696)
    // text "Not Connected" (the brightest pixel tells them apart; edges are only dimmer).
    Shown textOnScreen (MainContentComponent& c) const
    {
        const auto image = screen.grab (c.localAreaToGlobal (c.getConnectionTextArea()));
        int brightest = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto p = image.getPixelAt (x, y);
                brightest =
                    juce::jmax (brightest, (int)p.getRed(), (int)p.getGreen(), (int)p.getBlue());
            }
        if (brightest > 220)
            return Shown::connected;
        if (brightest > 110)
            return Shown::notConnected;
        return Shown::nothing;
    }

    // Whether the screen shows the light on (red) rather than off (dark red).
    bool lightOnScreen (MainContentComponent& c) const
    {
        auto* led = c.getLed();
        const auto image = screen.grab (led->getScreenBounds());
        return image.isValid() &&
               image.getPixelAt (led->getWidth() / 2, led->getHeight() / 2).getRed() > 150;
    }

    // Waits until the screen shows the text and the light in the state given.
    bool waitForScreen (MainContentComponent& c, Shown text, bool light, int timeoutMs = 2000)
    {
        const bool reached = pumpMessagesUntil (
            [&] { return textOnScreen (c) == text && lightOnScreen (c) == light; }, timeoutMs);
        if (!reached)
            ADD_FAILURE() << "the screen shows \"" << toString (textOnScreen (c))
                          << "\" with the light " << (lightOnScreen (c) ? "on" : "off")
                          << ", not \"" << toString (text) << "\" with the light "
                          << (light ? "on" : "off");
        return reached;
    }

    bool connectInstrument()
    {
        transport.connect();
        return pumpMessagesUntil ([&] { return engine->m_isConnected.load(); }, 3000);
    }

    XScreen screen;
};
} // namespace

TEST_F (ConnectionText, ASignInThroughTheFormWithTheInstrumentPluggedInShowsConnected)
{
    server.setReply ("GET", "/accounts.login", HttpReply::json (R"({"UID":"uid-typed"})"));
    ASSERT_TRUE (connectInstrument());
    auto& w = makeWindow();
    auto* c = w.getMainContent();
    ASSERT_TRUE (waitForScreen (*c, Shown::notConnected, false));

    auto* form = loginForm (w);
    ASSERT_NE (form, nullptr);
    form->getEmailEditor().setText ("typed@example.invalid");
    form->getPasswordEditor().setText ("pw");
    form->getLoginButton().triggerClick();
    ASSERT_TRUE (pumpMessagesUntil (
        [] { return MainContentComponent::getUserInfoInstance()->isLoggedIn(); }, 10000));

    // Nothing else repaints the window here (the status line is unchanged, the pointer is
    // away): the sign-in itself must bring the text with the light.
    EXPECT_TRUE (waitForScreen (*c, Shown::connected, true));
    EXPECT_EQ (queuedEventIds(), juce::Array<int> ({219, 201}));

    transport.disconnect();
    EXPECT_TRUE (waitForScreen (*c, Shown::notConnected, false));
    EXPECT_EQ (queuedEventIds(), juce::Array<int> ({219, 201, 202}));
}

TEST_F (ConnectionText, AnEventIsRecordedOnlyByThePaintThatShowsTheText)
{
    ASSERT_TRUE (connectInstrument());
    auto& w = makeWindow();
    auto* c = w.getMainContent();
    ASSERT_TRUE (waitForScreen (*c, Shown::notConnected, false));

    // The state changes without a word to the window; a paint of the light's area alone does
    // not draw the text, so it records nothing...
    signIn();
    {
        juce::Image image (juce::Image::ARGB, c->getWidth(), c->getHeight(), true);
        juce::Graphics g (image);
        g.reduceClipRegion (c->getLed()->getBounds());
        c->paint (g);
    }
    EXPECT_TRUE (queuedEventIds().isEmpty());

    // ...but it brings the text and the light to the new state, and the paint that shows the
    // text records the event.
    EXPECT_TRUE (waitForScreen (*c, Shown::connected, true));
    EXPECT_EQ (queuedEventIds(), juce::Array<int> ({201}));
}
