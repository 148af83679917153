// PlaceholderView: an empty screen standing in for a tab's screen that this build does not have.
//
// It draws the screens' background (light grey with the blue frame that joins the selected tab)
// and nothing else, so the window, the tabs and the switching between them work as they will
// with the real screens. Message thread only.
#pragma once

#include "app/widgets/View.h"

class PlaceholderView : public View
{
public:
    static constexpr juce::uint32 kBackgroundColour = 0xffc8c8c8;
    static constexpr juce::uint32 kFrameColour = 0xff007de1;

    explicit PlaceholderView (const juce::Identifier& viewId);

    void paint (juce::Graphics& g) override;
    void onTransitioned (bool shown) override;

    bool isShownNow() const noexcept { return isShown; }

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlaceholderView)
};
