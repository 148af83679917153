// Helpers shared by the stores of the local library (not part of their public interface).
//
// Threads: the functions are stateless (any thread); ItemImportState says its own.
#pragma once

#include "library/IInstrumentItemList.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>

namespace library
{
// "Temp" in the application data folder, worked out once.
juce::File storeTempFolder();

// Appends the whole block to the file (creating it) through the checked write: true only when
// every byte reached the disk; a failed append leaves the file as it was.
[[nodiscard]] bool appendBlockToFile (const juce::File& file, const juce::MemoryBlock& block);

// Moves the source onto the destination, creating the destination's folder first; false when the
// destination is juce::File(), the source is missing, or the move failed.
[[nodiscard]] bool moveIntoDataFolder (const juce::File& source, const juce::File& destination);

// The existence checks over an instrument-side list (false for a null list).
bool listHasId (const IInstrumentItemList* list, int id);
bool listHasName (const IInstrumentItemList* list, const juce::String& name);

//==============================================================================
// What the project and the chordset store keep alike about an import: the name of the instrument
// item being imported, the clock that time-stamps its file name and the instrument-side list the
// existence checks read. Any thread: the name and the clock are guarded by a lock each, the list
// pointer is atomic (not owned; null for none).
class ItemImportState
{
public:
    void setImportName (const juce::String& name);
    juce::String getImportName() const;

    // The clock that time-stamps import names (null: the system clock).
    void setClock (std::function<juce::Time()> clock);

    void setInstrumentList (IInstrumentItemList* list) noexcept { m_pInstrumentList.store (list); }
    bool listHasId (int id) const { return library::listHasId (m_pInstrumentList.load(), id); }
    bool listHasName (const juce::String& name) const
    {
        return library::listHasName (m_pInstrumentList.load(), name);
    }

    // The file a finished import moves to at this moment, in the current data folder: the import
    // name (or the fallback "<kind>_<itemId>") time-stamped by the clock, with the extension.
    // juce::File() when none can be made.
    juce::File finalFile (const juce::String& kind, int itemId,
                          const juce::String& extension) const;

private:
    juce::String m_importName;
    mutable juce::SpinLock m_importNameLock;
    std::atomic<IInstrumentItemList*> m_pInstrumentList{nullptr};
    std::function<juce::Time()> m_clock;
    mutable juce::SpinLock m_clockLock;
};
} // namespace library
