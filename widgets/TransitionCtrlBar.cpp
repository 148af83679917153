#include "widgets/TransitionCtrlBar.h"

TransitionCtrlBar::TransitionCtrlBar (Position position, IViewDispatcher* dispatcher)
    : m_dispatcher (dispatcher), m_position (position)
{
}

TransitionCtrlBar::~TransitionCtrlBar() = default;

void TransitionCtrlBar::onTransitionBegan() {}

void TransitionCtrlBar::onTransitionEnd() {}

bool TransitionCtrlBar::isCycleKey (const juce::KeyPress& key)
{
    return key.getModifiers().isCtrlDown() && (key.getKeyCode() == juce::KeyPress::pageUpKey ||
                                               key.getKeyCode() == juce::KeyPress::pageDownKey);
}

void TransitionCtrlBar::onActiveViewChanged (const juce::Identifier&) {}
