#include "widgets/AppLookAndFeel.h"
#include "widgets/ClassicButtonText.h"
#include "widgets/FontFallback.h"
#include "widgets/TabBar.h"

#include "common/TestSupport.h"

#include <gtest/gtest.h>

namespace
{
// Any alpha above zero counts, so the soft edges of anti-aliased glyphs are ink as well. The image
// must start out transparent for the result to mean anything.
int countInk (const juce::Image& image)
{
    int ink = 0;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            ink += image.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;

    return ink;
}

// Draws the text with the font into a transparent image; returns the number of inked pixels.
int inkOf (const juce::Font& font, const juce::String& text)
{
    // The last argument clears the image to transparent, which countInk relies on.
    juce::Image image (juce::Image::ARGB, 200, 40, true);
    juce::Graphics g (image);
    g.setColour (juce::Colours::black);
    g.setFont (font);
    // Without the ellipsis option, text that is too wide is not replaced by dots, which would
    // count as ink of their own.
    g.drawText (text, 0, 0, 200, 40, juce::Justification::centredLeft, false);
    return countInk (image);
}

// Makes a fresh AppLookAndFeel the default for one test and puts the framework's back after it.
class ScopedDefaultLookAndFeel
{
public:
    // The cache is emptied after the switch, since typefaces found under the previous default
    // would otherwise be used again and the new look and feel never asked.
    ScopedDefaultLookAndFeel()
    {
        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
        juce::Typeface::clearTypefaceCache();
    }

    // The body runs before the lookAndFeel member is destroyed, so the global default no longer
    // points to it by then. The names set by a test are reset as well, or they would affect the
    // tests that follow.
    ~ScopedDefaultLookAndFeel()
    {
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        juce::Typeface::clearTypefaceCache();
        FontFallback::setInstalledNamesForTesting ({});
    }

    // Public so that a test can change its typeface settings while it is the default.
    AppLookAndFeel lookAndFeel;
};

// The bytes are UTF-8 and have to be wrapped as such, because the plain char pointer constructor
// of juce::String expects ASCII.
const juce::String kJapanese (
    juce::CharPointer_UTF8 ("\xe3\x83\x9e\xe3\x83\x8b\xe3\x83\xa5\xe3\x82\xa2\xe3\x83\xab"));

//==============================================================================
TEST (FontFallback, PrefersTheApplicationFaceThenAJapaneseFaceWithBoldThenAProportionalOne)
{
    struct Case
    {
        juce::StringArray installed;
        juce::StringArray withBold;
        const char* expected;
    };
    const Case cases[] = {
        {{"DejaVu Sans", "Hiragino Kaku Gothic ProN", "IPAGothic"},
         {},
         "Hiragino Kaku Gothic ProN"},
        // A face with a bold style of its own wins, wherever it stands in the list.
        {{"IPAGothic", "IPAPGothic", "Noto Sans CJK JP"}, {"Noto Sans CJK JP"}, "Noto Sans CJK JP"},
        {{"IPAGothic", "VL Gothic"}, {"VL Gothic"}, "VL Gothic"},
        // Without one: proportional before fixed-width.
        {{"DejaVu Sans", "IPAGothic", "IPAPGothic"}, {}, "IPAPGothic"},
        {{"DejaVu Sans", "IPAGothic"}, {}, "IPAGothic"},
        {{"DejaVu Sans", "Liberation Sans"}, {"DejaVu Sans"}, ""},
        {{}, {}, ""},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.installed.joinIntoString (", "));
        EXPECT_EQ (FontFallback::chooseFrom (c.installed, c.withBold), c.expected);
    }
}

TEST (FontFallback, TheChoiceOnThisMachineIsInstalledAndDrawsJapanese)
{
    // May be empty, as a machine need not have any of the candidates. Only a name that was really
    // chosen has to be installed.
    const auto chosen = FontFallback::chooseSansSerifTypefaceName();

    if (chosen.isNotEmpty())
    {
        EXPECT_TRUE (FontFallback::isInstalled (chosen));
    }

    ScopedDefaultLookAndFeel scoped;
    FontFallback::applyDefaultTypeface (scoped.lookAndFeel);
    // More than 20 inked pixels rules out a blank result without depending on the shapes of a
    // particular font.
    EXPECT_GT (inkOf (juce::Font (16.0f), "Morlaine"), 20);

    // Japanese glyphs can be demanded only where a face known to contain them is present;
    // elsewhere this part is left out.
    if (FontFallback::isInstalled ("IPAGothic"))
    {
        EXPECT_GT (inkOf (juce::Font (16.0f), kJapanese), 20)
            << "Japanese text in the default face";
    }
}

TEST (FontFallback, NoTextIsDrawnInvisibleForWantOfAFont)
{
    ScopedDefaultLookAndFeel scoped;
    // The test is about a missing face, so on a machine that has it the results would prove
    // nothing. It stops with a failure there rather than passing without having tested anything.
    ASSERT_FALSE (FontFallback::isInstalled ("Hiragino Kaku Gothic ProN"))
        << "this machine has the face itself";

    // The default face set to the missing one by name, and a font asking for it directly.
    scoped.lookAndFeel.setDefaultSansSerifTypefaceName (FontFallback::kPreferredTypefaceName);
    EXPECT_GT (inkOf (juce::Font (16.0f), "PROJECT"), 20);
    // Asks for the missing face by name in the font itself, so the default name set above is not
    // what decides. The next check does the same with a name that no candidate list would hold.
    EXPECT_GT (
        inkOf (juce::Font ("Hiragino Kaku Gothic ProN", 16.0f, juce::Font::bold), "CHORDSET"), 20);
    EXPECT_GT (inkOf (juce::Font ("No Such Face At All", 16.0f, juce::Font::plain), "PATTERN"), 20);

    // Even on a machine without any Japanese face.
    FontFallback::setInstalledNamesForTesting ({"DejaVu Sans"});
    // The typefaces found above came from the real list of fonts; without clearing them the
    // replaced list would not be consulted.
    juce::Typeface::clearTypefaceCache();
    EXPECT_GT (inkOf (juce::Font ("Hiragino Kaku Gothic ProN", 16.0f, juce::Font::plain), "ABOUT"),
               20);
}

TEST (FontFallback, BoldTextAndTheSelectedTabAreDrawnBoldInTheChosenFace)
{
    ScopedDefaultLookAndFeel scoped;
    FontFallback::applyDefaultTypeface (scoped.lookAndFeel);
    const auto chosen = FontFallback::chooseSansSerifTypefaceName();
    // The machine's set-up installs such a face (fonts-noto-cjk); without any Japanese face at
    // all there is nothing to choose from.
    if (chosen.isEmpty())
        GTEST_SKIP() << "no face with Japanese glyphs is installed";
    EXPECT_TRUE (FontFallback::hasBoldStyle (chosen)) << chosen.toStdString();

    for (auto* text : {"PROJECT", "CHORDSET", "Morlaine"})
    {
        SCOPED_TRACE (text);
        const int plain = inkOf (juce::Font (13.0f, juce::Font::plain), text);
        const int bold = inkOf (juce::Font (13.0f, juce::Font::bold), text);
        EXPECT_GT (bold, plain + plain / 10);
    }
    EXPECT_GT (inkOf (juce::Font (13.0f, juce::Font::bold), kJapanese),
               inkOf (juce::Font (13.0f, juce::Font::plain), kJapanese));

    // The tabs: the selected one (the disabled button) against another with the same text.
    TabBar::CustomLookAndFeel tabs;
    const auto tabInk = [&tabs] (bool selected)
    {
        juce::TextButton button ("PATTERN");
        button.setBounds (0, 0, 100, 32);
        button.setEnabled (!selected);
        juce::Image image (juce::Image::ARGB, 100, 32, true);
        juce::Graphics g (image);
        tabs.drawButtonText (g, button, false, false);
        return countInk (image);
    };
    EXPECT_GT (tabInk (true), tabInk (false) + tabInk (false) / 10);
}

//==============================================================================
TEST (AppLookAndFeel, ColoursAreSetOnceAndDrawingNeverChangesThem)
{
    AppLookAndFeel lookAndFeel;
    // These are the values straight after construction, before anything has been drawn.
    EXPECT_EQ (lookAndFeel.findColour (juce::ComboBox::backgroundColourId),
               juce::Colour (0xff191919));
    EXPECT_EQ (lookAndFeel.findColour (juce::ComboBox::textColourId), juce::Colours::white);
    EXPECT_EQ (lookAndFeel.findColour (juce::ComboBox::outlineColourId), juce::Colour (0xff191919));
    EXPECT_EQ (lookAndFeel.findColour (juce::ComboBox::arrowColourId), juce::Colours::white);
    EXPECT_EQ (lookAndFeel.findColour (juce::PopupMenu::backgroundColourId),
               juce::Colour (0xff191919));
    EXPECT_EQ (lookAndFeel.findColour (juce::PopupMenu::textColourId), juce::Colours::white);

    // Someone chooses other defaults; drawing a combo box must not put the old ones back.
    lookAndFeel.setColour (juce::PopupMenu::textColourId, juce::Colours::green);
    // Two colours that differ from the constructor's, one used by the box itself and one by its
    // menu, so a reset in either place would be noticed.
    lookAndFeel.setColour (juce::ComboBox::backgroundColourId, juce::Colours::yellow);

    juce::ComboBox box;
    box.setLookAndFeel (&lookAndFeel);
    box.addItem ("4 bars", 1);
    box.setSelectedId (1);
    box.setSize (120, 24);
    // Painting the snapshot is the step under test: it runs the combo box drawing code, which must
    // only read colours.
    const auto image = box.createComponentSnapshot (box.getLocalBounds(), false);
    box.setLookAndFeel (nullptr);

    EXPECT_EQ (lookAndFeel.findColour (juce::PopupMenu::textColourId), juce::Colours::green);
    EXPECT_EQ (lookAndFeel.findColour (juce::ComboBox::backgroundColourId), juce::Colours::yellow);
    // Half-way along the 120 pixels and close to the top edge, where the background shows above
    // the text.
    EXPECT_EQ (image.getPixelAt (60, 3), juce::Colours::yellow)
        << "drawn in the look-and-feel's own colour";
}

TEST (AppLookAndFeel, ComboBoxIsARoundedBoxWithADownArrow)
{
    AppLookAndFeel lookAndFeel;
    juce::ComboBox box;
    box.setLookAndFeel (&lookAndFeel);
    box.setSize (100, 30);
    const auto image = box.createComponentSnapshot (box.getLocalBounds(), false);
    box.setLookAndFeel (nullptr);

    // The box has no items and no selection, so no text can cover this point.
    EXPECT_EQ (image.getPixelAt (10, 15), juce::Colour (0xff191919));
    // A limit of 128 instead of zero allows for an anti-aliased edge running through the corner
    // pixel.
    EXPECT_LT (image.getPixelAt (0, 0).getAlpha(), 128) << "rounded corner";
    // The arrow sits in the button area on the right and is white.
    bool white = false;

    // Scans the right-hand 30 pixels at about half height, so the arrow may move a little without
    // breaking the test.
    for (int x = 70; x < 100; ++x)
        white = white || image.getPixelAt (x, 14) == juce::Colours::white;

    EXPECT_TRUE (white);
}

TEST (AppLookAndFeel, ProgressBarIsBlueOverItsShareAndStripedWhenBusy)
{
    AppLookAndFeel lookAndFeel;
    // juce::ProgressBar keeps a reference to this variable, so it has to be declared before the
    // bar and outlive it.
    double progress = 0.0;
    juce::ProgressBar bar (progress);
    bar.setColour (juce::ProgressBar::foregroundColourId, juce::Colours::green); // ignored
    bar.setColour (juce::ProgressBar::backgroundColourId, juce::Colours::white);

    // Calls the drawing method directly with a value, so neither the bar's timer nor its progress
    // variable has a say in the picture.
    auto draw = [&] (double value)
    {
        juce::Image image (juce::Image::ARGB, 202, 20, true);
        juce::Graphics g (image);
        lookAndFeel.drawProgressBar (g, bar, 202, 20, value, {});
        return image;
    };

    // At 0.5 the filled part of the 202 pixels ends near x = 101. The samples at 50 and 150 lie
    // well to either side of that, away from borders and rounding.
    const auto half = draw (0.5);
    const auto filled = half.getPixelAt (50, 10);
    EXPECT_GT (filled.getBlue(), filled.getRed());
    EXPECT_GT (filled.getBlue(), filled.getGreen());
    EXPECT_EQ (half.getPixelAt (150, 10), juce::Colours::white);

    // A negative value means that the progress is unknown, which calls for the striped pattern.
    const auto busy = draw (-1.0);
    int blue = 0, background = 0;

    // Of the 200 columns inside the edges, more than 40 must be clearly blue and more than 40 pure
    // background. Counting leaves the position of the stripes open; the margin of 40 in blue over
    // red ignores blended edges.
    for (int x = 1; x < 201; ++x)
    {
        const auto c = busy.getPixelAt (x, 10);
        blue += c.getBlue() > c.getRed() + 40 ? 1 : 0;
        background += c == juce::Colours::white ? 1 : 0;
    }

    EXPECT_GT (blue, 40);
    EXPECT_GT (background, 40);

    // Degenerate sizes draw without trouble.
    juce::Image tiny (juce::Image::ARGB, 2, 2, true);
    juce::Graphics g (tiny);
    // Two pixels leave no room once a border is taken off, so sizes computed from the width could
    // reach zero or less. The test only asks that the call returns.
    lookAndFeel.drawProgressBar (g, bar, 2, 2, -1.0, "x");
}

TEST (AppLookAndFeel, ButtonTextIsGreyInADisabledParentAndToggleLabelsStaySmall)
{
    AppLookAndFeel lookAndFeel;
    juce::Component parent;
    juce::TextButton button ("OK");
    parent.addAndMakeVisible (button);
    button.setLookAndFeel (&lookAndFeel);
    button.setColour (juce::TextButton::buttonColourId, juce::Colours::white);
    button.setSize (80, 30);

    // Returns the darkest pixel in the middle of the button, which belongs to the text because the
    // button is white. It draws a fresh snapshot on each call, so it shows the enabled state of
    // that moment.
    auto darkest = [&]
    {
        const auto image = button.createComponentSnapshot (button.getLocalBounds(), false);
        juce::Colour result = juce::Colours::white;

        for (int y = 8; y < 22; ++y) // the text, inside the button's outline
            for (int x = 20; x < 60; ++x)
                if (image.getPixelAt (x, y).getBrightness() < result.getBrightness())
                    result = image.getPixelAt (x, y);

        return result;
    };

    EXPECT_LT (darkest().getBrightness(), 0.1f) << "black text";
    // Only the parent is switched off. The button's own flag stays on, so the grey shows that the
    // drawing takes the parents' state into account.
    parent.setEnabled (false);
    EXPECT_GT (darkest().getBrightness(), 0.3f) << "grey text inside a disabled parent";
    button.setLookAndFeel (nullptr);

    // Toggle labels: a tall button does not get a larger label than 12.
    juce::ToggleButton toggle ("Do not show again");
    toggle.setLookAndFeel (&lookAndFeel);
    toggle.setSize (300, 60);
    const auto image = toggle.createComponentSnapshot (toggle.getLocalBounds(), false);
    toggle.setLookAndFeel (nullptr);
    // The top keeps the first inked row and the bottom is overwritten until the last one, so the
    // difference is the height of the label. Starting at x = 40 leaves out the tick box.
    int top = -1, bottom = -1;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 40; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > 0)
            {
                top = top < 0 ? y : top;
                bottom = y;
            }

    // If nothing were drawn both would still be -1, and their difference of 0 would pass the next
    // check.
    ASSERT_GE (top, 0);
    // A label that grew with the button's 60 pixels would be far taller than 14 rows.
    EXPECT_LE (bottom - top, 14);
}
} // namespace

//==============================================================================
TEST (ClassicButtonText, PlacesTheTextExactlyAsTheFrameworksClassicButtonDoes)
{
    struct Case
    {
        int width, height;
        bool connectedLeft, connectedRight;
        const char* text;
    };
    const Case cases[] = {
        {80, 24, false, false, "Logout"},       {100, 32, false, false, "PROJECT"},
        {60, 40, true, false, "RENAME"},        {60, 40, false, true, "DELETE"},
        {40, 60, true, true, "two words here"}, {6, 20, false, false, "none left"},
    };

    juce::LookAndFeel_V2 classic;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        juce::TextButton button (c.text);
        button.setBounds (0, 0, c.width, c.height);
        button.setConnectedEdges ((c.connectedLeft ? juce::Button::ConnectedOnLeft : 0) |
                                  (c.connectedRight ? juce::Button::ConnectedOnRight : 0));

        juce::Image expected (juce::Image::ARGB, c.width, c.height, true);
        {
            juce::Graphics g (expected);
            classic.drawButtonText (g, button, false, false);
        }

        juce::Image drawn (juce::Image::ARGB, c.width, c.height, true);
        {
            juce::Graphics g (drawn);
            g.setFont (classic.getTextButtonFont (button, c.height));
            g.setColour (button.findColour (juce::TextButton::textColourOffId));
            ClassicButtonText::draw (g, button);
        }

        int differing = 0;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                differing += expected.getPixelAt (x, y) != drawn.getPixelAt (x, y) ? 1 : 0;
        EXPECT_EQ (differing, 0);
    }
}
