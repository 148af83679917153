#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "widgets/TransientOwner.h"

#include <algorithm>
#include <utility>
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

// Puts the followed windows that are modal above one another in the order they went modal, the
// newest on top. The framework does it the other way round on X11: when a window blocked by
// modal ones is brought to the front (its MapNotify, a click), it restacks each older modal
// window above the newer one (XRestackWindows takes the top window first), so on a server
// without a window manager the login form came up over the account notice that blocks it.
void restackModalWindows()
{
    auto* d = display();
    if (d == nullptr)
        return;

    auto* modal = juce::ModalComponentManager::getInstance();
    juce::XWindowSystemUtilities::ScopedXLock lock;
    for (int i = modal->getNumModalComponents(); --i >= 0;) // the oldest first
    {
        auto* top = modal->getModalComponent (i)->getTopLevelComponent();
        const auto own = (::Window)TransientOwner::nativeWindowOf (*top);
        if (own != 0 && isFollowed (top) && top->isShowing())
            XRaiseWindow (d, own);
    }
    XFlush (d);
}

// One restack after whatever the framework does while it brings a window to the front.
void scheduleRestack()
{
    static bool scheduled = false;
    if (std::exchange (scheduled, true))
        return;
    juce::MessageManager::callAsync (
        []
        {
            scheduled = false;
            restackModalWindows();
        });
}

// Watches one window, and the owner it was last tied to, until the window is deleted (it then
// deletes itself).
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
        watchOwner (nullptr);
        auto& list = followers();
        list.erase (std::remove (list.begin(), list.end(), this), list.end());
    }

    const juce::Component& window() const noexcept { return m_window; }

private:
    void update()
    {
        if (m_window.isOnDesktop() && tie (m_window))
            watchOwner (TransientOwner::ownerFor (m_window));
    }

    void watchOwner (juce::Component* owner)
    {
        if (owner == m_owner)
            return;
        if (m_owner != nullptr)
            m_owner->removeComponentListener (this);
        m_owner = owner;
        if (m_owner != nullptr)
            m_owner->addComponentListener (this);
    }

    void componentParentHierarchyChanged (juce::Component& c) override
    {
        if (&c == &m_window)
            update();
    }

    void componentVisibilityChanged (juce::Component& c) override
    {
        if (&c == &m_window)
            update();
    }

    // The window or its owner brought to the front: the framework restacks the modal windows
    // right after this call; the restack puts them right again.
    void componentBroughtToFront (juce::Component&) override { scheduleRestack(); }

    void componentBeingDeleted (juce::Component& c) override
    {
        if (&c != &m_window)
        {
            watchOwner (nullptr); // the owner goes first
            return;
        }
        m_window.removeComponentListener (this);
        delete this;
    }

    juce::Component& m_window;
    juce::Component* m_owner = nullptr;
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
