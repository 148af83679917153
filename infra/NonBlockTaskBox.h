// A box in front of a worker's AsyncTaskBox that keeps a time-critical thread from ever waiting on
// the worker's queue lock: such a thread only tries the lock, and a post that finds it busy is
// deferred into the thread's pool and goes out with its next post. For every other thread it only
// forwards. Any thread.
#pragma once

#include "infra/AsyncTaskBox.h"

namespace infra
{
class NonBlockTaskBox : public IAsyncTaskBox
{
public:
    explicit NonBlockTaskBox (AsyncTaskBox::Ptr inner);
    ~NonBlockTaskBox() override;

    juce::Thread::ThreadID getThreadIdToProcess() const override;

    AsyncTaskBox* getInnerBox() const noexcept { return m_inner.get(); }

    // Drops the counted reference to the inner box.
    void release();

protected:
    juce::uint32 postTaskInternal (IAsyncTask* task, BlockingPermission permission) override;

private:
    AsyncTaskBox::Ptr m_inner;

    JUCE_DECLARE_NON_COPYABLE (NonBlockTaskBox)
};
} // namespace infra
