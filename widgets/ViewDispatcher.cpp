#include "widgets/ViewDispatcher.h"

#include "widgets/ViewCycleKeyHook.h"
#include "infra/ZnqLog.h"

//==============================================================================
ViewDispatcher::ViewDispatcher (const juce::Identifier& viewId) : View (viewId)
{
    setWantsKeyboardFocus (true);
    m_cycleKeyHook = std::make_unique<ViewCycleKeyHook> (*this);

    if (m_cyclePeriodMs > 0)
        startTimer (m_startDelayMs);
}

ViewDispatcher::~ViewDispatcher()
{
    m_cycleKeyHook.reset();
    m_bar.reset();
    m_transition.reset();
    m_history.clear();
    m_activeView = nullptr;
    m_lastCycledView = nullptr;

    while (!m_views.isEmpty())
    {
        View::Ptr last = m_views.removeAndReturn (m_views.size() - 1);

        if (last != nullptr && last->getParentComponent() == this)
            removeChildComponent (last.get());

        if (last != nullptr && last->getOwner() == this)
            last->setOwner (nullptr);

        last = nullptr; // deletes the view when this was its last reference
    }

    stopTimer();
}

//==============================================================================
void ViewDispatcher::addView (View* view, const juce::String& tabText, bool isDefault)
{
    if (view == nullptr)
    {
        infra::ZnqLog::assertion ("void ViewDispatcher::addView(View *, const String &, bool)",
                                  "view");
        return;
    }

    View::Ptr reference (view);

    if (isDefault)
    {
        m_views.removeAllInstancesOf (reference);
        m_views.insert (0, reference);
        goToDefaultView();
    }
    else if (!m_views.contains (reference))
    {
        m_views.add (reference);
    }

    view->setOwner (this);

    if (m_bar != nullptr)
    {
        m_bar->onViewAdded (tabText, view->getViewID());
        resized(); // the bar's width follows the number of views
    }
}

bool ViewDispatcher::goToView (View* view, bool addToHistory)
{
    if (!ZNQ_EXISTS (view))
    {
        infra::ZnqLog::assertion ("bool ViewDispatcher::goToView(View *, bool)",
                                  "ZNQ_EXISTS (view)");
        return false;
    }

    View::Ptr keepAlive (view);
    View* oldView = m_activeView;

    if (oldView != nullptr)
    {
        removeChildComponent (oldView);
        oldView->onTransitioned (false);
    }

    view->setVisible (true);
    addAndMakeVisible (view);
    m_activeView = view;
    resized();

    if (m_transition != nullptr)
        m_transition->start (oldView, view, kTransitionMs);

    if (view == getDefaultView())
    {
        m_history.clear();
    }
    else if (addToHistory && m_historyEnabled && oldView != nullptr)
    {
        m_history.add (View::Ptr (oldView));
    }

    // The bar shows the new active view, whichever way the change came.
    if (m_bar != nullptr)
        m_bar->onActiveViewChanged (getActiveViewID());

    view->onTransitioned (true);
    return true;
}

void ViewDispatcher::setBar (std::unique_ptr<TransitionCtrlBar> newBar)
{
    if (m_bar != nullptr)
        removeChildComponent (m_bar.get());

    m_bar = std::move (newBar);

    if (m_bar != nullptr)
    {
        jassert (m_bar->isPlaceableOn (m_bar->getPosition()));
        m_bar->setVisible (true);
        addAndMakeVisible (m_bar.get());
    }

    resized();
}

void ViewDispatcher::setTransition (std::unique_ptr<ViewTransition> transition)
{
    m_transition = std::move (transition);
}

//==============================================================================
bool ViewDispatcher::goToView (const juce::Identifier& id)
{
    for (auto& view : m_views)
        if (view != nullptr && view->getViewID() == id)
            return goToView (view.get(), true);

    return false;
}

bool ViewDispatcher::goToDefaultView()
{
    if (m_views.isEmpty() || m_views.getFirst().get() == m_activeView)
        return false;

    return goToView (m_views.getFirst().get(), false);
}

bool ViewDispatcher::backToPreView()
{
    if (m_history.isEmpty())
        return false;

    View::Ptr previous = m_history.removeAndReturn (m_history.size() - 1);
    return goToView (previous.get(), false);
}

void ViewDispatcher::goToNextView (bool forward)
{
    if (m_views.isEmpty())
    {
        infra::ZnqLog::assertion ("virtual void ViewDispatcher::goToNextView(bool)",
                                  "0<views.size()");
        return;
    }

    int index = -1;

    for (int i = 0; i < m_views.size(); ++i)
        if (m_views.getReference (i).get() == m_activeView)
            index = i;

    if (m_activeView == nullptr || index < 0)
    {
        goToDefaultView();
        return;
    }

    const int n = m_views.size();
    const int next = (index + (forward ? 1 : n - 1)) % n;
    const auto id = m_views.getReference (next)->getViewID();

    if (id.isValid())
        goToView (id);
}

const juce::Identifier& ViewDispatcher::getActiveViewID() const
{
    static const juce::Identifier none;
    return m_activeView != nullptr ? m_activeView->getViewID() : none;
}

//==============================================================================
void ViewDispatcher::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    const int contentWidth = juce::jmax (0, w - 2 * kMargin);
    int contentHeight = juce::jmin (juce::jmax (0, h - 2 * kMargin), h - 3 * kMargin);
    int viewTop = kMargin;

    if (m_bar != nullptr)
    {
        const int barWidth = juce::jmin (kTabWidthPerView * m_views.size(), w);
        const int barHeight = m_bar->getBarWidth();
        m_bar->setBounds (kMargin, kMargin, juce::jmax (0, barWidth), barHeight);
        viewTop = kMargin + barHeight;
        contentHeight -= barHeight;
    }

    if (m_activeView != nullptr)
        m_activeView->setBounds (kMargin, viewTop, contentWidth, juce::jmax (0, contentHeight));
}

bool ViewDispatcher::keyPressed (const juce::KeyPress& key)
{
    return m_bar != nullptr ? m_bar->keyPressed (key) : false;
}

void ViewDispatcher::timerCallback()
{
    if (m_transition != nullptr && m_transition->isRunning())
        return;

    if (m_activeView != nullptr)
    {
        const auto now = juce::Time::getMillisecondCounter();
        const int elapsed = m_lastCycledView == m_activeView ? (int)(now - m_lastCycleTickMs) : -1;
        m_lastCycledView = m_activeView;
        m_lastCycleTickMs = now;
        m_activeView->doCycleProcess (elapsed);
    }

    if (getTimerInterval() != m_cyclePeriodMs)
        startTimer (m_cyclePeriodMs);
}
