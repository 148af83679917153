// Small helpers of the widgets tests.
#pragma once

#include "infra/ZnqLog.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <mutex>

namespace widgets_test
{
// Collects what the diagnostic log prints while it exists, and keeps log.txt in a temporary place.
class ScopedLogCapture
{
public:
    explicit ScopedLogCapture (const juce::File& logFile)
    {
        infra::ZnqLog::setLogFile (logFile);
        infra::ZnqLog::setDebugOutputSink (
            [this] (const juce::String& line)
            {
                const std::lock_guard<std::mutex> lock (m_mutex);
                m_lines.add (line);
            });
    }

    ~ScopedLogCapture()
    {
        infra::ZnqLog::setDebugOutputSink ({});
        infra::ZnqLog::setLogFile ({});
    }

    juce::StringArray lines() const
    {
        const std::lock_guard<std::mutex> lock (m_mutex);
        return m_lines;
    }

    bool contains (const juce::String& text) const { return lines().contains (text); }

private:
    mutable std::mutex m_mutex;
    juce::StringArray m_lines;
};

// The colour of one pixel of an image, as ARGB.
inline juce::Colour pixel (const juce::Image& image, int x, int y)
{
    return image.getPixelAt (x, y);
}
} // namespace widgets_test
