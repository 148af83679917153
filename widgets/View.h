// The base of every screen and of the view dispatcher.
//
// A view is a component that a ViewDispatcher registers under a tab text; the dispatcher keeps it
// alive through a reference (ReferenceCountedObject) and deletes it when its last reference goes.
// The dispatcher tells a view through onTransitioned (true) when it has become the active view and
// through onTransitioned (false) when another view replaced it. An optional overlay painter paints
// over the whole view, an optional transition listener hears the transitions; nothing in the
// application sets either. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "infra/ExistenceConfirmable.h"

class IViewDispatcher;
class View;

//==============================================================================
// Paints over a view, above its children.
class ViewOverlayPainter
{
public:
    virtual ~ViewOverlayPainter() = default;
    virtual void paintOverView (juce::Graphics& g, View& view) = 0;
};

// Hears a view's transitions; carries a liveness tag that the view tests before every call.
class ViewTransitionListener : public virtual infra::ExistenceConfirmable
{
public:
    virtual ~ViewTransitionListener() = default;
    virtual void onViewTransitioned (View& view, bool shown) = 0;
};

//==============================================================================
class View : public juce::Component,
             public juce::ReferenceCountedObject,
             public virtual infra::ExistenceConfirmable
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<View>;

    explicit View (const juce::Identifier& viewId);
    ~View() override;

    //==============================================================================
    const juce::Identifier& getViewID() const noexcept { return m_viewId; }
    bool isViewShown() const noexcept { return isShown; }

    // The dispatcher that registered this view (null before registration).
    IViewDispatcher* getOwner() const noexcept { return m_owner; }
    void setOwner (IViewDispatcher* owner) noexcept { m_owner = owner; }

    // Not owned; the painter must outlive the view or be cleared first.
    void setOverlayPainter (ViewOverlayPainter* painter);
    // Not owned; tested for liveness before every call.
    void setTransitionListener (ViewTransitionListener* listener) noexcept
    {
        m_transitionListener = listener;
    }

    //==============================================================================
    // Clears the array and adds the bounds of every visible child, in child order.
    virtual void getChildRectList (juce::Array<juce::Rectangle<int>>& rects) const;
    // Does nothing.
    virtual void setBeingTransitioning (bool isTransitioning);
    // True when the view has become the active view, false when it has been replaced.
    virtual void onTransitioned (bool shown);
    // A cycle tick from the dispatcher's timer (elapsed milliseconds, -1 for a view's first tick).
    virtual void doCycleProcess (int elapsedMs);

    //==============================================================================
    void mouseDown (const juce::MouseEvent&) override;
    void paintOverChildren (juce::Graphics& g) override;

protected:
    // The screens keep this flag themselves in their onTransitioned.
    bool isShown = false;

private:
    IViewDispatcher* m_owner = nullptr;
    ViewOverlayPainter* m_overlayPainter = nullptr;
    ViewTransitionListener* m_transitionListener = nullptr;
    juce::Identifier m_viewId;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (View)
};
