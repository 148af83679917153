// Finding the application's own top-level windows on the desktop by their title, for GUI tests
// that open dialogs and message boxes the way the application does.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace morlaine::test
{
// The visible top-level window of that type and title, newest first, or null.
template <class Window> Window* findShownWindow (const juce::String& title)
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* w = dynamic_cast<Window*> (desktop.getComponent (i)))
            if (w->getName() == title && w->isVisible())
                return w;
    return nullptr;
}

inline juce::DialogWindow* findDialog (const juce::String& title)
{
    return findShownWindow<juce::DialogWindow> (title);
}

inline juce::AlertWindow* findAlert (const juce::String& title)
{
    return findShownWindow<juce::AlertWindow> (title);
}

// The first text button with that text among root's descendants, or null.
inline juce::TextButton* findButton (juce::Component& root, const juce::String& text)
{
    for (auto* child : root.getChildren())
    {
        if (auto* button = dynamic_cast<juce::TextButton*> (child);
            button != nullptr && button->getButtonText() == text)
            return button;
        if (auto* found = findButton (*child, text))
            return found;
    }
    return nullptr;
}
} // namespace morlaine::test
