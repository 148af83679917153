// The process-wide list of threads registered as time-critical, each with its pool of deferred
// posts: a time-critical thread never waits for a worker's queue lock; a post that would have to
// wait is kept in the thread's pool and goes out with the thread's next post.
//
// Created on first use. isTimeCritical may be called from any thread (the list is under a lock);
// a thread's pool is touched only by that thread. Nothing in the application registers a thread;
// a thread that registers must unregister before it ends, which hands its deferred posts on.
#pragma once

#include "infra/IAsyncTaskBox.h"

#include <juce_core/juce_core.h>

#include <atomic>

namespace infra
{
class TimeCriticalThreadList
{
public:
    // A deferred post: the task and the box it was posted to. Deleting the pair does not delete
    // the task.
    struct Task
    {
        Task (IAsyncTask* t, IAsyncTaskBox* b) : task (t), box (b) {}
        IAsyncTask* task;
        IAsyncTaskBoxPtr box;
    };

    static TimeCriticalThreadList& getInstance();

    bool isTimeCritical (juce::Thread::ThreadID threadId) const;
    bool isCurrentThreadTimeCritical() const
    {
        return isTimeCritical (juce::Thread::getCurrentThreadId());
    }

    // The calling thread's pool; a thread that is not registered gets an assertion line and a
    // spare pool shared by all such calls.
    juce::OwnedArray<Task>& refTaskPool();

    // Registers the calling thread. Unregistering posts its deferred tasks (waiting for the locks)
    // so that none is lost.
    void registerCurrentThread();
    void unregisterCurrentThread();

private:
    TimeCriticalThreadList() = default;

    struct Entry
    {
        juce::Thread::ThreadID threadId;
        juce::OwnedArray<Task> pool;
    };

    std::atomic<int> m_numEntries{0}; // lets every post skip the lock while nobody registered
    mutable juce::SpinLock m_lock;    // guards the entries array (not the pools)
    juce::OwnedArray<Entry> m_entries;
    juce::OwnedArray<Task> m_sparePool;
};
} // namespace infra
