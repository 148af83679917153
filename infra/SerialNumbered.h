// A process-wide serial number per tag: each object of a tag gets the next value of that tag's
// counter (the first object gets 1; the counter wraps after 2^32 objects). Any thread.
#pragma once

#include <juce_core/juce_core.h>

namespace infra
{
template <int Tag, typename Counter = juce::Atomic<unsigned int>> class SerialNumbered
{
public:
    SerialNumbered() noexcept : m_serial ((juce::uint32)++counter()) {}
    SerialNumbered (const SerialNumbered&) noexcept : m_serial ((juce::uint32)++counter()) {}
    SerialNumbered& operator= (const SerialNumbered&) noexcept { return *this; }
    virtual ~SerialNumbered() = default;

    juce::uint32 getSerialNumber() const noexcept { return m_serial; }

private:
    static Counter& counter() noexcept
    {
        static Counter c{0};
        return c;
    }

    juce::uint32 m_serial;
};

// The tag of tasks: the four characters 'task' as one 32-bit integer.
inline constexpr int kTaskSerialTag = 0x7461736B;
} // namespace infra
