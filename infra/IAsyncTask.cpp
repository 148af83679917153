/*
 * Runs tasks in two ways: handleMessage lets an exception pass on to its caller, while
 * runAndDelete goes through executeCatching, which logs it and returns false.
 */
#include "infra/IAsyncTask.h"

#include "infra/ZnqLog.h"

#include <cxxabi.h>
#include <exception>

namespace infra
{
void IAsyncTask::handleMessage (const juce::Message&)
{
    std::unique_ptr<IAsyncTask> self (this); // deleted also when execute() throws
    self->execute();
}

bool IAsyncTask::executeCatching (IAsyncTask& task, const juce::String& threadName)
{
    try
    {
        task.execute();
        return true;
    }
    catch (abi::__forced_unwind&)
    {
        // This handler has to stand ahead of the catch-all below, which would otherwise swallow
        // the unwind.
        throw; // a cancelled thread must unwind; swallowing this aborts the process
    }
    catch (const std::exception& e)
    {
        ZnqLog::printf ("Exception : %s : %s", e.what(), threadName.toRawUTF8());
    }
    catch (const char* text)
    {
        ZnqLog::printf ("Exception : %s : %s", text != nullptr ? text : "", threadName.toRawUTF8());
    }
    catch (...)
    {
        ZnqLog::printf ("Unknown exception : %s", threadName.toRawUTF8());
    }
    return false;
}

bool IAsyncTask::runAndDelete (std::unique_ptr<IAsyncTask> task, const juce::String& threadName)
{
    if (task == nullptr)
        return true;

    // The task is held by value, so it is deleted on return, and also when a forced unwind passes
    // through.
    return executeCatching (*task, threadName);
}
} // namespace infra
