// The tooltips of a component and its children, with the tooltip machinery running only while the
// pointer is over the component.
//
// The framework's tooltip window polls the pointer every 123 ms, and through its global mouse
// listener makes the desktop poll it every 100 ms too, for as long as it exists: about 18 wake-ups
// a second of an otherwise idle application. This object creates the tooltip window (a child of
// the component, with the given delay before a tip appears) when the pointer enters the component
// or one of its children, and deletes it once the pointer has left them all; the check after a
// leave runs as a posted message, when the framework knows where the pointer went, so moving
// between children keeps the window.
//
// Owns the tooltip window while it exists. Message thread only; never fails.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class HoverTooltips : private juce::MouseListener, private juce::AsyncUpdater
{
public:
    HoverTooltips (juce::Component& owner, int millisecondsBeforeTipAppears);
    ~HoverTooltips() override;

    // The tooltip window while the pointer is over the component, nullptr otherwise.
    juce::TooltipWindow* getTooltipWindow() const noexcept { return m_window.get(); }

private:
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void handleAsyncUpdate() override;

    void ensureWindow();

    juce::Component& m_owner;
    const int m_delayMs;
    std::unique_ptr<juce::TooltipWindow> m_window;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HoverTooltips)
};
