#include "widgets/AppImageButton.h"

#include "widgets/ResourceManager.h"

AppImageButton::AppImageButton (const juce::String& name, const juce::String& imageFileName)
    : juce::ImageButton (name)
{
    const auto image = ResourceManager::pngImage (imageFileName);
    const juce::Colour overlay (kOverlayColour);

    setImages (true, true, true, image, kNormalOpacity, overlay, image, kOverOpacity, overlay,
               image, kDownOpacity, overlay, 0.0f);

    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
}
