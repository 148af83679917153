// A task that holds an owner object and copies of a call's arguments. A class that marshals an
// operation with two or more parameters declares a local Task derived from this template inside
// the operation, whose execute() calls the operation again:
//
//     void HidSequenceManager::requestRenameProject (const unsigned char id, const juce::String
//     name)
//     {
//         if (juce::Thread::getCurrentThreadId() != getThreadIdToProcess())
//         {
//             struct Task : infra::AsyncTaskWithArgs<HidSequenceManager,
//                                                    std::tuple<const unsigned char, const
//                                                    juce::String>>
//             {
//                 using AsyncTaskWithArgs::AsyncTaskWithArgs;
//                 void execute() override { call (&HidSequenceManager::requestRenameProject); }
//             };
//             postTask (new Task (this, id, name), kBlockUnlessTimeCritical);
//             return;
//         }
//         ... the real work ...
//     }
//
// The owner is not owned and not tested before the call: it must outlive every task it posted.
#pragma once

#include "infra/IAsyncTask.h"

#include <tuple>
#include <type_traits>
#include <utility>

namespace infra
{
template <class Owner, class ArgsTuple> class AsyncTaskWithArgs;

template <class Owner, class... Args>
class AsyncTaskWithArgs<Owner, std::tuple<Args...>> : public IAsyncTask
{
public:
    using ArgumentTuple = std::tuple<std::remove_cv_t<std::remove_reference_t<Args>>...>;

    AsyncTaskWithArgs (Owner* owner, Args... args) : m_pOwner (owner), m_args (std::move (args)...)
    {
    }

    Owner* getOwner() const noexcept { return m_pOwner; }
    const ArgumentTuple& getArguments() const noexcept { return m_args; }

protected:
    // Calls a member function of the owner with the stored arguments.
    template <typename MemberFunction> void call (MemberFunction function)
    {
        std::apply ([this, function] (auto&... a) { (m_pOwner->*function) (a...); }, m_args);
    }

    Owner* m_pOwner;
    ArgumentTuple m_args;
};
} // namespace infra
