/*
 * Keeps one entry per registered thread, holding its id and its pool of deferred posts. The spin
 * lock covers only finding, adding and removing entries; the pools are used outside it.
 */
#include "infra/TimeCriticalThreadList.h"

#include "infra/ZnqLog.h"

namespace infra
{
TimeCriticalThreadList& TimeCriticalThreadList::getInstance()
{
    static TimeCriticalThreadList instance;
    return instance;
}

bool TimeCriticalThreadList::isTimeCritical (juce::Thread::ThreadID threadId) const
{
    // A thread that registered itself sees its own count here, so this shortcut cannot miss the
    // calling thread.
    if (m_numEntries.load() == 0)
        return false;

    const juce::SpinLock::ScopedLockType sl (m_lock);
    for (auto* e : m_entries)
        if (e->threadId == threadId)
            return true;
    return false;
}

juce::OwnedArray<TimeCriticalThreadList::Task>& TimeCriticalThreadList::refTaskPool()
{
    const auto self = juce::Thread::getCurrentThreadId();
    {
        // The returned reference outlives this lock. Entries are separate heap objects, so the
        // pool stays in place when other threads register, until its own thread unregisters.
        const juce::SpinLock::ScopedLockType sl (m_lock);
        for (auto* e : m_entries)
            if (e->threadId == self)
                return e->pool;
    }

    ZnqLog::assertion ("OwnedArray<Task> &infra::TimeCriticalThreadList::refTaskPool()", 1);
    return m_sparePool;
}

void TimeCriticalThreadList::registerCurrentThread()
{
    const auto self = juce::Thread::getCurrentThreadId();
    const juce::SpinLock::ScopedLockType sl (m_lock);
    for (auto* e : m_entries)
        if (e->threadId == self)
            return;

    auto* entry = new Entry();
    entry->threadId = self;
    m_entries.add (entry);
    m_numEntries.store (m_entries.size());
}

void TimeCriticalThreadList::unregisterCurrentThread()
{
    const auto self = juce::Thread::getCurrentThreadId();
    // The entry is moved out so that its tasks are posted after the spin lock is released; those
    // posts may wait, and other threads would otherwise spin meanwhile.
    std::unique_ptr<Entry> removed;
    {
        const juce::SpinLock::ScopedLockType sl (m_lock);
        for (int i = 0; i < m_entries.size(); ++i)
        {
            if (m_entries[i]->threadId == self)
            {
                removed.reset (m_entries.removeAndReturn (i));
                m_numEntries.store (m_entries.size());
                break;
            }
        }
    }

    if (removed == nullptr)
        return;

    // Hand the deferred tasks on in order; the thread is no longer time-critical, so it may wait.
    for (auto* deferred : removed->pool)
        if (deferred->box != nullptr)
            deferred->box->postTask (deferred->task, IAsyncTaskBox::kAlwaysBlock);
}
} // namespace infra
