// An image button that shows one of the application's PNG images (ResourceManager::pngImage) in
// all three states at the opacities 1.0, 0.8 and 0.5 with a faint white overlay, scaled to fit the
// button with its proportions kept. A missing image leaves the button drawing nothing. It never
// takes the keyboard focus. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class AppImageButton : public juce::ImageButton
{
public:
    AppImageButton (const juce::String& name, const juce::String& imageFileName);

    static constexpr float kNormalOpacity = 1.0f;
    static constexpr float kOverOpacity = 0.8f;
    static constexpr float kDownOpacity = 0.5f;
    static constexpr juce::uint32 kOverlayColour = 0x0fffffff;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AppImageButton)
};
