// One unit of work: a heap object holding a call (the object to call and copies of the arguments)
// that a task box runs on its own thread.
//
// A task is created with new by the code that posts it. From the moment it is handed to
// IAsyncTaskBox::postTask the box owns it: whoever runs it deletes it, a task that is never run
// (not taken, or left in a queue or an undelivered message) is deleted unrun, and a task whose
// execute() throws is deleted all the same. Never delete a task after posting it.
// A task is a juce::MessageListener, so a message manager must exist while tasks are created
// (the application and the test main have one; a command-line tool creates one first).
#pragma once

#include "infra/ExistenceConfirmable.h"
#include "infra/SerialNumbered.h"

#include <juce_events/juce_events.h>

#include <memory>

namespace infra
{
class IAsyncTask : public SerialNumbered<kTaskSerialTag>,
                   public juce::MessageListener,
                   public virtual ExistenceConfirmable
{
public:
    IAsyncTask() = default;
    ~IAsyncTask() override = default;

    // Performs the call; runs on the box's thread.
    virtual void execute() = 0;

    // The message-listener entry: calls execute(), then deletes the task (also when execute
    // throws).
    void handleMessage (const juce::Message&) override;

    // Runs a task that the caller owns and deletes it, catching and reporting whatever it throws
    // ("Exception : %s : %s" / "Unknown exception : %s" with the given thread name) except a
    // forced unwind, which always passes. Returns false when the task threw.
    static bool runAndDelete (std::unique_ptr<IAsyncTask> task, const juce::String& threadName);

    // Runs execute() with the same catching as runAndDelete, leaving the task alive.
    static bool executeCatching (IAsyncTask& task, const juce::String& threadName);

private:
    JUCE_DECLARE_NON_COPYABLE (IAsyncTask)
};
} // namespace infra
