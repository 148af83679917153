#include "widgets/ViewCycleKeyHook.h"

#include "widgets/ViewDispatcher.h"

ViewCycleKeyHook::ViewCycleKeyHook (ViewDispatcher& owner) : m_owner (owner)
{
    juce::Desktop::getInstance().addFocusChangeListener (this);
}

ViewCycleKeyHook::~ViewCycleKeyHook()
{
    juce::Desktop::getInstance().removeFocusChangeListener (this);
    detach();
}

void ViewCycleKeyHook::globalFocusChanged (juce::Component* focused)
{
    attachTo (focused);
}

bool ViewCycleKeyHook::keyPressed (const juce::KeyPress& key, juce::Component* origin)
{
    if (!TransitionCtrlBar::isCycleKey (key))
        return false;

    // Only keys typed inside this dispatcher (the component may have moved since).
    if (origin == nullptr || (origin != &m_owner && !m_owner.isParentOf (origin)))
        return false;

    auto* bar = m_owner.getBar();

    if (bar == nullptr || origin == bar) // the bar handles its own keys
        return false;

    return bar->keyPressed (key);
}

void ViewCycleKeyHook::attachTo (juce::Component* component)
{
    if (component == m_hooked.getComponent())
        return;

    detach();

    if (component != nullptr && (component == &m_owner || m_owner.isParentOf (component)))
    {
        component->addKeyListener (this);
        m_hooked = component;
    }
}

void ViewCycleKeyHook::detach()
{
    if (auto* component = m_hooked.getComponent())
        component->removeKeyListener (this);

    m_hooked = nullptr;
}
