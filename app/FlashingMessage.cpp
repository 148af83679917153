#include "app/FlashingMessage.h"

void FlashingMessage::setMessage (const juce::String& text)
{
    if (text.isNotEmpty())
        startTimer (kBlinkPeriodMs);
    else
        stopTimer();

    // The screens set the line after every poll of the instrument, mostly to the same text (an
    // empty one): only a change is broadcast, so an idle window is not repainted every second.
    if (text == m_message)
        return;

    m_message = text;
    sendActionMessage (kActionMessage);
}

void FlashingMessage::timerCallback()
{
    m_visible = !m_visible;
    sendActionMessage (kActionMessage);
}
