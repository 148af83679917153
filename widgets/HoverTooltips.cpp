#include "widgets/HoverTooltips.h"

HoverTooltips::HoverTooltips (juce::Component& owner, int millisecondsBeforeTipAppears)
    : m_owner (owner), m_delayMs (millisecondsBeforeTipAppears)
{
    m_owner.addMouseListener (this, true);
}

HoverTooltips::~HoverTooltips()
{
    cancelPendingUpdate();
    m_owner.removeMouseListener (this);
    m_window.reset();
}

void HoverTooltips::ensureWindow()
{
    if (m_window == nullptr)
        m_window = std::make_unique<juce::TooltipWindow> (&m_owner, m_delayMs);
}

void HoverTooltips::mouseEnter (const juce::MouseEvent&)
{
    ensureWindow();
}

void HoverTooltips::mouseMove (const juce::MouseEvent&)
{
    // A pointer that was already inside when this object was made announces itself here.
    ensureWindow();
}

void HoverTooltips::mouseExit (const juce::MouseEvent&)
{
    // Leaving one child is often entering another: decide once the framework has moved on.
    triggerAsyncUpdate();
}

void HoverTooltips::handleAsyncUpdate()
{
    if (m_window != nullptr && !m_owner.isMouseOver (true))
        m_window.reset();
}
