// A task box whose tasks run on the framework's message thread, in posting order.
//
// A plain member of each object that re-posts calls to the message thread. It holds nothing: each
// queued task travels inside a message that owns it, so a task whose message is never delivered
// (posted after quit was posted, or left in the queue at shut-down) is deleted unrun, and such a
// post returns 0 (not taken). A task posted from the message thread runs at once. A task that
// throws on the message thread is reported ("Exception : %s : %s" with "message thread") and
// deleted; the message loop goes on. Any thread may post.
#pragma once

#include "infra/IAsyncTaskBox.h"

namespace infra
{
class MessageThreadTaskBox : public IAsyncTaskBox
{
public:
    MessageThreadTaskBox() = default;
    ~MessageThreadTaskBox() override = default;

    // The message thread's id as the message manager holds it; null when there is none.
    juce::Thread::ThreadID getThreadIdToProcess() const override;
    bool canAvoidBlocking() const override { return false; }

    // The name used in exception reports of tasks run on the message thread.
    static constexpr const char* kThreadName = "message thread";

protected:
    juce::uint32 postTaskInternal (IAsyncTask* task, BlockingPermission permission) override;

private:
    JUCE_DECLARE_NON_COPYABLE (MessageThreadTaskBox)
};
} // namespace infra
