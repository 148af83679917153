// The application-wide look-and-feel: the main window makes it the framework's default, so it
// draws every component without a look-and-feel of its own (message boxes, progress windows, the
// login form, plain and toggle buttons, combo boxes, popup menus).
//
// Its colours (dark combo boxes and popup menus with white text) are set once, when it is built,
// and never changed while drawing, so a component that sets its own colours keeps them.
// Fonts: a font whose typeface is not installed on this machine is drawn in the fallback face
// (FontFallback), so no text is ever drawn invisible for want of a font.
// Deleted at shut-down with the framework's other deleted-at-shutdown objects. Message thread
// only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class AppLookAndFeel : public juce::LookAndFeel_V3, public juce::DeletedAtShutdown
{
public:
    static constexpr juce::uint32 kProgressBarColour = 0xff3264ff;
    static constexpr juce::uint32 kComboBackgroundColour = 0xff191919;
    static constexpr juce::uint32 kDisabledTextColour = 0xff7d7d7d;
    static constexpr juce::uint32 kWarningIconColour = 0x55ff5555;
    static constexpr juce::uint32 kInformationIconColour = 0x605555ff;
    static constexpr juce::uint32 kQuestionIconColour = 0x40b69900;

    AppLookAndFeel();
    ~AppLookAndFeel() override;

    //==============================================================================
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool isMouseOverButton,
                         bool isButtonDown) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool isMouseOverButton,
                           bool isButtonDown) override;
    void drawAlertBox (juce::Graphics&, juce::AlertWindow&, const juce::Rectangle<int>& textArea,
                       juce::TextLayout&) override;
    // The framework's alert window (message boxes, progress windows), tied to the window it
    // belongs to (TransientOwner) so that a window manager keeps it above that window.
    juce::AlertWindow* createAlertWindow (const juce::String& title, const juce::String& message,
                                          const juce::String& button1, const juce::String& button2,
                                          const juce::String& button3,
                                          juce::MessageBoxIconType iconType, int numButtons,
                                          juce::Component* associatedComponent) override;
    juce::Font getAlertWindowMessageFont() override;
    juce::Font getAlertWindowFont() override;
    void drawProgressBar (juce::Graphics&, juce::ProgressBar&, int width, int height,
                          double progress, const juce::String& textToShow) override;
    juce::Font getPopupMenuFont() override;
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX,
                       int buttonY, int buttonW, int buttonH, juce::ComboBox&) override;

    // Substitutes the fallback face for a typeface that is not installed.
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font& font) override;

    //==============================================================================
    // The icon shape of a message box of the given icon type in a square of the given side with
    // its top-left corner at (x, y), the character cut out (even-odd winding); empty for no icon.
    static juce::Path createAlertIconPath (int iconType, float x, float y, float size);
    // The icon square's side for an alert of the given height (see drawAlertBox).
    static int alertIconSize (const juce::AlertWindow& alert, const juce::Rectangle<int>& textArea);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AppLookAndFeel)
};
