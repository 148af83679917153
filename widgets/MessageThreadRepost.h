// Re-posting a listener call onto the message thread for a component: a call that arrives on
// another thread (the protocol's, the transport's) is packed with copies of its arguments into a
// task that holds only a weak reference to the component, so a call that arrives after the
// component has gone does nothing.
//
// repostedToMessageThread returns false on the message thread (the caller goes on with its work)
// and true elsewhere, once the task has been posted to the component's own task box.
#pragma once

#include "infra/AsyncTaskWithArgs.h"
#include "infra/MessageThreadTaskBox.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <tuple>

namespace widgets
{
inline bool isOnMessageThread()
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    return mm != nullptr && mm->isThisTheMessageThread();
}

template <class Owner, class Args> class WeakComponentTask;

template <class Owner, class... Args>
class WeakComponentTask<Owner, std::tuple<Args...>>
    : public infra::AsyncTaskWithArgs<Owner, std::tuple<Args...>>
{
public:
    using Base = infra::AsyncTaskWithArgs<Owner, std::tuple<Args...>>;
    using Function = void (Owner::*) (Args...);

    WeakComponentTask (const juce::Component::SafePointer<Owner>& self, Function function,
                       Args... args)
        : Base (self.getComponent(), args...), m_self (self), m_function (function)
    {
    }

    void execute() override
    {
        if (m_self != nullptr)
            this->call (m_function);
    }

private:
    juce::Component::SafePointer<Owner> m_self;
    Function m_function;
};

template <class Owner, class... Args>
bool repostedToMessageThread (infra::MessageThreadTaskBox& box,
                              const juce::Component::SafePointer<Owner>& self,
                              void (Owner::*operation) (Args...), Args... args)
{
    if (isOnMessageThread())
        return false;

    box.postTask (new WeakComponentTask<Owner, std::tuple<Args...>> (self, operation, args...),
                  infra::IAsyncTaskBox::kBlockUnlessTimeCritical);
    return true;
}
} // namespace widgets
