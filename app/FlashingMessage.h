// FlashingMessage: the one status line of the main window.
//
// Holds a message and a visible flag. A non-empty message blinks: every 250 ms the flag flips
// and "FlashingMessage" is broadcast, so the main content (its only listener) repaints and shows
// the message while the flag is set. An empty message stops the blinking and shows nothing.
//
// Message thread only: the screens and the main content set the message there; the broadcasts
// are delivered asynchronously on the message thread. The one instance is reached through
// MainContentComponent::getMainStatusMessage() and lives until the process ends.
#pragma once

#include <juce_events/juce_events.h>

class FlashingMessage : public juce::ActionBroadcaster, public juce::Timer
{
public:
    static constexpr int kBlinkPeriodMs = 250;
    static constexpr const char* kActionMessage = "FlashingMessage";

    FlashingMessage() = default;

    //==============================================================================
    // Sets the status line. A non-empty text (re)starts the blinking, an empty one stops it.
    // The visible flag is left as it is: the text shows at the next paint when the flag is set,
    // otherwise after the next tick. A new text is broadcast; the same text again is not (nothing
    // on the screen changes).
    void setMessage (const juce::String& text);

    const juce::String& getMessage() const noexcept { return m_message; }
    bool isMessageVisible() const noexcept { return m_visible; }

    void timerCallback() override;

private:
    juce::String m_message;
    bool m_visible = false;

    JUCE_DECLARE_NON_COPYABLE (FlashingMessage)
};
