#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "widgets/QueuedXEvents.h"

#include <vector>

// The framework's hook into its own event loop: runs the callback registered for a descriptor
// as the loop does when poll reports it readable.
#include <juce_events/native/juce_linux_EventLoopInternal.h>

namespace
{
::Display* display()
{
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    return system != nullptr ? system->getDisplay() : nullptr;
}
} // namespace

QueuedXEvents::QueuedXEvents (juce::Component& component)
    : m_frames (&component, [] { (void)dispatchWaitingEvents(); })
{
}

int QueuedXEvents::countWaitingEvents()
{
    auto* d = display();
    if (d == nullptr)
        return 0;

    // QueuedAlready: only Xlib's own queue, no flush and no read from the socket.
    juce::XWindowSystemUtilities::ScopedXLock lock;
    return XEventsQueued (d, QueuedAlready);
}

int QueuedXEvents::dispatchWaitingEvents()
{
    const int waiting = countWaitingEvents();
    if (waiting > 0)
        if (auto* d = display())
            juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (ConnectionNumber (d));
    return waiting;
}
