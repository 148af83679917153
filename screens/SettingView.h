// SettingView: the ABOUT screen: the version, the English and Japanese manuals and the
// Information page.
//
// Shown, it takes the keyboard focus and empties the status line. The manual buttons open the
// resources' "Manual/English" or "Manual/Japanese" through the platform opener (a missing manual
// does nothing). The Information button fetches the announcement documents on a worker, disabled
// until the answer is back, then shows the page in its modal "Information" window, or, when the
// fetch failed, the "Failure" box.
//
// Owns its buttons, its look-and-feel and its request; the request is cancelled and its answer
// dropped when the view goes. Message thread only.
#pragma once

#include "widgets/View.h"
#include "online/service/BackgroundRequest.h"
#include "screens/SettingViewLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class SettingView : public View, public juce::Button::Listener
{
public:
    static constexpr juce::uint32 kBackgroundColour = 0xffc8c8c8;
    static constexpr juce::uint32 kFrameColour = 0xff007de1;

    // setStatusLine: sets the window's status line (the shell's; empty: none).
    using StatusLine = std::function<void (const juce::String&)>;
    explicit SettingView (StatusLine setStatusLine = {});
    ~SettingView() override;

    //==============================================================================
    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;
    void onTransitioned (bool shown) override;
    void buttonClicked (juce::Button* button) override;

    //==============================================================================
    juce::TextButton& getEnglishButton() noexcept { return m_englishButton; }
    juce::TextButton& getJapaneseButton() noexcept { return m_japaneseButton; }
    juce::TextButton& getInformationButton() noexcept { return *m_pInformationButton; }
    bool isFetching() const noexcept { return m_fetch.isBusy(); }

private:
    void openManual (const juce::String& name);
    void showInformation();

    SettingViewLookAndFeel m_lookAndFeel;
    juce::TextButton m_englishButton;
    juce::TextButton m_japaneseButton;
    std::unique_ptr<juce::TextButton> m_pInformationButton;
    juce::DialogWindow::LaunchOptions m_launchOptions;
    StatusLine m_setStatusLine;
    online::BackgroundRequest m_fetch{"aboutInfoFetch"};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingView)
};
