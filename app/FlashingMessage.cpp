/*
 * Every text change broadcasts at once, blinking or not, so clearing the text also leads to a
 * repaint.
 */
#include "app/FlashingMessage.h"

void FlashingMessage::setMessage (const juce::String& text)
{
    if (text.isNotEmpty())
        startTimer (kBlinkPeriodMs);
    else
        stopTimer();

    m_message = text;
    sendActionMessage (kActionMessage);
}

void FlashingMessage::timerCallback()
{
    m_visible = !m_visible;
    sendActionMessage (kActionMessage);
}
