// The navigation interface of a view dispatcher: what a tab bar, a screen or the logout needs to
// move between views. Carries a liveness tag. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "infra/ExistenceConfirmable.h"

class View;

class IViewDispatcher : public virtual infra::ExistenceConfirmable
{
public:
    virtual ~IViewDispatcher() = default;

    // Makes the first registered view with this id active; false when there is none.
    virtual bool goToView (const juce::Identifier& id) = 0;
    // Makes the default (first) view active; false without views or when it is already active.
    virtual bool goToDefaultView() = 0;
    // Makes the last view of the history active again; false with an empty history.
    virtual bool backToPreView() = 0;
    // Makes the next (or previous) registered view active, wrapping at both ends.
    virtual void goToNextView (bool forward) = 0;
    // The active view's id, the null identifier when no view is active.
    virtual const juce::Identifier& getActiveViewID() const = 0;
    virtual View* getActiveView() const = 0;
};
