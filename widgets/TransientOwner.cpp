#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "widgets/TransientOwner.h"

#include <algorithm>
#include <vector>

namespace
{
using Atoms = juce::XWindowSystemUtilities::Atoms;

class Follower;

// The followed windows; message thread only.
std::vector<Follower*>& followers()
{
    static std::vector<Follower*> list;
    return list;
}

::Display* display()
{
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    return system != nullptr ? system->getDisplay() : nullptr;
}

bool isFollowed (const juce::Component* window);

bool tie (juce::Component& window)
{
    auto* d = display();
    const auto own = (::Window)TransientOwner::nativeWindowOf (window);
    if (d == nullptr || own == 0)
        return false;

    auto* owner = TransientOwner::ownerFor (window);
    const auto ownerWindow =
        owner != nullptr ? (::Window)TransientOwner::nativeWindowOf (*owner) : 0;
    if (ownerWindow == 0)
        return false;

    juce::XWindowSystemUtilities::ScopedXLock lock;
    XSetTransientForHint (d, own, ownerWindow);

    const auto typeAtom = XInternAtom (d, "_NET_WM_WINDOW_TYPE", False);
    const auto dialogAtom = XInternAtom (d, "_NET_WM_WINDOW_TYPE_DIALOG", False);
    XChangeProperty (d, own, typeAtom, XA_ATOM, 32, PropModeReplace,
                     reinterpret_cast<const unsigned char*> (&dialogAtom), 1);

    if (window.isVisible())
        XRaiseWindow (d, own);

    XFlush (d);
    return true;
}

// Watches one window; deletes itself with it.
class Follower final : private juce::ComponentListener
{
public:
    explicit Follower (juce::Component& window) : m_window (window)
    {
        followers().push_back (this);
        m_window.addComponentListener (this);
        update();
    }

    ~Follower() override
    {
        auto& list = followers();
        list.erase (std::remove (list.begin(), list.end(), this), list.end());
    }

    const juce::Component& window() const noexcept { return m_window; }

private:
    void update()
    {
        if (m_window.isOnDesktop())
            (void)tie (m_window);
    }

    void componentParentHierarchyChanged (juce::Component&) override { update(); }
    void componentVisibilityChanged (juce::Component&) override { update(); }

    void componentBeingDeleted (juce::Component&) override
    {
        m_window.removeComponentListener (this);
        delete this;
    }

    juce::Component& m_window;
};

bool isFollowed (const juce::Component* window)
{
    const auto& list = followers();
    return std::any_of (list.begin(), list.end(),
                        [window] (const Follower* f) { return &f->window() == window; });
}
} // namespace

void TransientOwner::follow (juce::Component& window)
{
    if (!isFollowed (&window))
        new Follower (window); // deletes itself with the window
}

juce::Component* TransientOwner::ownerFor (const juce::Component& window)
{
    auto* modal = juce::ModalComponentManager::getInstance();
    for (int i = 0; i < modal->getNumModalComponents(); ++i)
    {
        auto* top = modal->getModalComponent (i)->getTopLevelComponent();
        if (top != &window && top->isOnDesktop() && top->isShowing())
            return top;
    }

    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
    {
        auto* candidate = juce::TopLevelWindow::getTopLevelWindow (i);
        if (candidate != &window && !isFollowed (candidate) && candidate->isOnDesktop() &&
            candidate->isShowing())
            return candidate;
    }
    return nullptr;
}

unsigned long TransientOwner::nativeWindowOf (const juce::Component& window)
{
    auto* peer = window.getPeer();
    return peer != nullptr ? (unsigned long)(juce::pointer_sized_uint)peer->getNativeHandle() : 0;
}

unsigned long TransientOwner::transientForOf (const juce::Component& window)
{
    auto* d = display();
    const auto own = (::Window)nativeWindowOf (window);
    if (d == nullptr || own == 0)
        return 0;

    juce::XWindowSystemUtilities::ScopedXLock lock;
    ::Window owner = 0;
    if (XGetTransientForHint (d, own, &owner) == 0)
        return 0;
    return owner;
}
