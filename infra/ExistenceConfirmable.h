// The liveness tag that listener objects, tasks and settings records carry while they are alive.
//
// Every constructor sets the tag to 0x5E715E28 ("(^q^" in memory order); the destructor clears it.
// ZNQ_EXISTS (p) checks a stored pointer against the tag before the pointer is used, so that a
// pointer to an object that was never set up, or that was destroyed, is reported and dropped
// instead of being called. It is a consistency check for pointers that ought to be valid, no
// substitute for unregistering an object before it goes. Any thread may test; only the object's
// own constructor and destructor write the tag.
#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>

namespace infra
{
class ExistenceConfirmable
{
public:
    static constexpr juce::uint32 kExistenceTag = 0x5E715E28u;

    ExistenceConfirmable() noexcept : m_tag (kExistenceTag) {}
    ExistenceConfirmable (const ExistenceConfirmable&) noexcept : m_tag (kExistenceTag) {}
    ExistenceConfirmable& operator= (const ExistenceConfirmable&) noexcept { return *this; }
    ~ExistenceConfirmable();

    // True when the tag is intact.
    bool isExisting() const noexcept
    {
        return m_tag.load (std::memory_order_relaxed) == kExistenceTag;
    }

    // The raw tag, for tests and dumps.
    juce::uint32 getExistenceTag() const noexcept { return m_tag.load (std::memory_order_relaxed); }

    // The test behind ZNQ_EXISTS: not null, 4-byte aligned, the tag part 4-byte aligned and intact.
    // A misaligned pointer is rejected before anything is read through it.
    template <typename T> static bool confirm (const T* p) noexcept
    {
        if (p == nullptr)
            return false;

        if ((reinterpret_cast<std::uintptr_t> (p) & 3u) != 0)
            return false;

        const ExistenceConfirmable* part = p; // through the virtual-base offset where there is one

        if ((reinterpret_cast<std::uintptr_t> (part) & 3u) != 0)
            return false;

        return part->isExisting();
    }

    static bool confirm (std::nullptr_t) noexcept { return false; }

protected:
    // For tests of the destructor's check: overwrite the tag.
    void overwriteExistenceTagForTesting (juce::uint32 value) noexcept
    {
        m_tag.store (value, std::memory_order_relaxed);
    }

private:
    // Atomic so that any thread may test it while the owner's thread sets or clears it.
    std::atomic<juce::uint32> m_tag;
};
} // namespace infra

// True when p is a live object carrying an intact tag. The macro's own text with the tested
// expression (for example "ZNQ_EXISTS (pListener)") is what an assertion line prints.
#define ZNQ_EXISTS(p) (::infra::ExistenceConfirmable::confirm (p))
