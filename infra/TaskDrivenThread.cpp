#include "infra/TaskDrivenThread.h"

#include "infra/ThreadTools.h"
#include "infra/ZnqLog.h"

#include <cxxabi.h>
#include <exception>

namespace infra
{
TaskDrivenThread::TaskDrivenThread (const juce::String& threadName)
    : juce::Thread (threadName), m_workerBox (new AsyncTaskBox()), m_forwardingBox (m_workerBox)
{
}

TaskDrivenThread::~TaskDrivenThread()
{
    stopTaskThread (m_stopTimeoutMs, "virtual infra::TaskDrivenThread::~TaskDrivenThread()");

    m_workerBox->recordWorker (nullptr, nullptr);
    m_workerBox->clearListener();
    m_forwardingBox.release(); // releases the worker box and with it every task still queued, unrun
}

bool TaskDrivenThread::startThread (int frameworkPriority)
{
    return ThreadTools::startThread (*this, frameworkPriority);
}

bool TaskDrivenThread::stopTaskThread (int timeoutMs, const char* destructorSignature)
{
    if (ThreadTools::isCurrentThread (getThreadId()))
    {
        // A worker cannot wait for its own end: ask it to end once the current task returns.
        signalThreadShouldExit();
        ZnqLog::assertion (destructorSignature, 1);
        return false;
    }

    if (ThreadTools::stopThreadGently (*this, timeoutMs))
        return true;

    // Never by force: the framework's thread entry swallows a forced unwind, which aborts the
    // process. Every wait of the worker is bounded and it checks its exit flag, so it ends; a task
    // that does not is reported, and the process's overdue-stop handler may end the process.
    ZnqLog::assertion (destructorSignature, 1);
    ThreadTools::waitForOverdueThread (*this, timeoutMs, destructorSignature);
    return false;
}

juce::uint32 TaskDrivenThread::postTaskInternal (IAsyncTask* task, BlockingPermission permission)
{
    const auto serial = m_forwardingBox.tryPostTask (task, permission);
    if (serial != 0)
    {
        // The flag covers a post made before the worker waits (or before its box is recorded);
        // the notify covers one made while it waits.
        m_newTask.store (true);
        notify();
    }
    return serial;
}

void TaskDrivenThread::run()
{
    m_workerBox->recordWorker (this, getThreadId());
    m_workerBox->setListener (m_workerBox.get()); // reports a failed liveness test itself

    if (!onThreadStarted())
        return;

    for (;;)
    {
        if (threadShouldExit())
        {
            onThreadAboutToEnd();
            return;
        }

        try
        {
            if (!m_newTask.load())
                if (!wait (m_idleWaitMs.load()))
                    continue; // time-out: only the exit check

            if (threadShouldExit())
                continue;

            m_newTask.store (false);

            if (!m_workerBox->takePendingAsBatch())
                continue;

            runBatch();
        }
        catch (abi::__forced_unwind&)
        {
            throw; // a cancelled thread must unwind; swallowing this aborts the process
        }
        catch (const std::exception& e)
        {
            ZnqLog::printf ("Exception : %s : %s", e.what(), getThreadName().toRawUTF8());
        }
        catch (const char* text)
        {
            ZnqLog::printf ("Exception : %s : %s", text != nullptr ? text : "",
                            getThreadName().toRawUTF8());
        }
        catch (...)
        {
            ZnqLog::printf ("Unknown exception : %s", getThreadName().toRawUTF8());
        }
    }
}

void TaskDrivenThread::runBatch()
{
    auto& batch = m_workerBox->refRunningList();
    const auto name = getThreadName();

    for (int i = 0; i < batch.size(); ++i)
    {
        if (juce::Thread::currentThreadShouldExit())
            return; // the rest stays unrun; deleted at the next wake-up or with the box

        // Each task is caught on its own, so one that throws costs nothing of the rest.
        IAsyncTask::executeCatching (*batch.getUnchecked (i), name);
    }
}
} // namespace infra
