// Fixtures of the infra tests: a capture of the diagnostic log (debug output lines, a log file in a
// private folder, a fixed clock, no debugger) and small thread-safe recorders.
#pragma once

#include "infra/IAsyncTask.h"
#include "infra/ZnqLog.h"

#include "common/TestSupport.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

namespace infra::test
{
// Replaces the log's sink, file, clock and debugger probe for its lifetime.
class LogCapture
{
public:
    LogCapture()
    {
        m_logFile = m_folder.get().getChildFile ("log.txt");
        ZnqLog::setDebugOutputSink (
            [this] (const juce::String& line)
            {
                const std::lock_guard<std::mutex> guard (m_lock);
                m_lines.push_back (line);
            });
        ZnqLog::setLogFile (m_logFile);
        ZnqLog::setClock (
            [this] {
                return m_now.load() == 0 ? juce::Time::getCurrentTime() : juce::Time (m_now.load());
            });
        ZnqLog::setDebuggerProbe ([this] { return m_underDebugger.load(); });
    }

    ~LogCapture()
    {
        ZnqLog::setDebugOutputSink ({});
        ZnqLog::setLogFile ({});
        ZnqLog::setClock ({});
        ZnqLog::setDebuggerProbe ({});
    }

    std::vector<juce::String> lines() const
    {
        const std::lock_guard<std::mutex> guard (m_lock);
        return m_lines;
    }

    int count (const juce::String& line) const
    {
        int n = 0;
        for (const auto& l : lines())
            n += (l == line) ? 1 : 0;
        return n;
    }

    void clear()
    {
        const std::lock_guard<std::mutex> guard (m_lock);
        m_lines.clear();
    }

    const juce::File& logFile() const { return m_logFile; }
    const juce::File& folder() const { return m_folder.get(); }
    void setNow (juce::Time t) { m_now = t.toMilliseconds(); }
    void setUnderDebugger (bool b) { m_underDebugger = b; }

private:
    morlaine::test::ScopedTempFolder m_folder;
    juce::File m_logFile;
    mutable std::mutex m_lock;
    std::vector<juce::String> m_lines;
    std::atomic<juce::int64> m_now{0};
    std::atomic<bool> m_underDebugger{false};
};

// A task that runs a function and counts its own deletion.
class FunctionTask : public IAsyncTask
{
public:
    FunctionTask (std::function<void()> f, std::atomic<int>* deletions = nullptr)
        : m_function (std::move (f)), m_deletions (deletions)
    {
    }
    ~FunctionTask() override
    {
        if (m_deletions != nullptr)
            ++*m_deletions;
    }
    void execute() override
    {
        if (m_function)
            m_function();
    }

private:
    std::function<void()> m_function;
    std::atomic<int>* m_deletions;
};

// An ordered, thread-safe record of ints.
class Recorder
{
public:
    void add (int v)
    {
        const std::lock_guard<std::mutex> guard (m_lock);
        m_values.push_back (v);
    }
    std::vector<int> values() const
    {
        const std::lock_guard<std::mutex> guard (m_lock);
        return m_values;
    }
    size_t size() const
    {
        const std::lock_guard<std::mutex> guard (m_lock);
        return m_values.size();
    }

private:
    mutable std::mutex m_lock;
    std::vector<int> m_values;
};
} // namespace infra::test
