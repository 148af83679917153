// The protocol engine's listener registry: adding and removing listeners from any thread, and
// calling them. Protocol-thread calls hold the framework's message-manager lock (so the screens'
// state is never touched while the message thread runs) and a call lock that removeListener waits
// on, so a removed listener is never called again once removeListener has returned. Each call
// goes to a snapshot of the list, newest listener first.
#include "protocol/HidSequenceManager.h"

#include "infra/ZnqLog.h"

void HidSequenceManager::addListener (HidSequenceManagerListener* new_listener)
{
    if (!ZNQ_EXISTS (new_listener))
    {
        infra::ZnqLog::assertion (
            "void HidSequenceManager::addListener(HidSequenceManagerListener *)",
            "ZNQ_EXISTS (new_listener)");
        return;
    }

    const juce::ScopedLock sl (m_listenerLock);
    m_listeners.addIfNotAlreadyThere (new_listener);
}

void HidSequenceManager::removeListener (HidSequenceManagerListener* listener)
{
    {
        const juce::ScopedLock sl (m_listenerLock);

        if (!m_listeners.contains (listener))
            return;

        m_listeners.removeAllInstancesOf (listener);
    }

    // Wait for a call to this listener that may be running on another thread. A protocol-thread
    // call holds the message-manager lock, so on the message thread none can be running; the
    // locks are recursive, so a listener may remove itself from inside a call.
    // The task thread skips the message-thread wait: the message thread may be parked under the
    // message-manager lock that this thread holds while it calls listeners.
    if (!juce::MessageManager::existsAndIsCurrentThread() &&
        getThreadId() != juce::Thread::getCurrentThreadId())
    {
        const juce::ScopedLock wait (m_messageCallLock);
    }

    const juce::ScopedLock wait (m_callLock);
}

juce::Array<HidSequenceManagerListener*> HidSequenceManager::snapshotListeners() const
{
    const juce::ScopedLock sl (m_listenerLock);
    return m_listeners;
}

bool HidSequenceManager::isStillListed (HidSequenceManagerListener* listener) const
{
    const juce::ScopedLock sl (m_listenerLock);
    return m_listeners.contains (listener);
}

void HidSequenceManager::callListeners (const ListenerCall& call)
{
    const auto listeners = snapshotListeners();

    if (listeners.isEmpty())
        return;

    std::unique_ptr<juce::MessageManagerLock> mmLock;

    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr &&
        !juce::MessageManager::existsAndIsCurrentThread())
    {
        mmLock = std::make_unique<juce::MessageManagerLock> (juce::Thread::getCurrentThread());

        if (!mmLock->lockWasGained())
        {
            infra::ZnqLog::print (
                "HidSequenceManager: message thread unavailable, listeners not called");
            return;
        }
    }

    const juce::ScopedLock cl (m_callLock);

    for (int i = listeners.size(); --i >= 0;)
    {
        auto* listener = listeners.getUnchecked (i);

        if (!isStillListed (listener))
            continue;

        if (!ZNQ_EXISTS (listener))
        {
            infra::ZnqLog::assertion (
                "void HidSequenceManager::callListeners(const ListenerCall &)",
                "ZNQ_EXISTS (pListener)");
            const juce::ScopedLock sl (m_listenerLock);
            m_listeners.removeAllInstancesOf (listener);
            continue;
        }

        call (*listener);
    }
}

void HidSequenceManager::callListenersOnMessageThread (const ListenerCall& call)
{
    const auto listeners = snapshotListeners();
    const juce::ScopedLock cl (m_messageCallLock);

    for (int i = listeners.size(); --i >= 0;)
    {
        auto* listener = listeners.getUnchecked (i);

        if (isStillListed (listener) && ZNQ_EXISTS (listener))
            call (*listener);
    }
}
