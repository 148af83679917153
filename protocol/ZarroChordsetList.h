// The rows of the instrument-side chordset list and the last accepted chordset information reply
// (0x50, oldData); the twin of ZarroProjectList, registered with the chordset store.
//
// Threads: message thread or under the framework's message-manager lock, as ZarroProjectList.
#pragma once

#include "library/IInstrumentItemList.h"
#include "protocol/ChordsetItemCollector.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

class ChordsetDataManager;

class ZarroChordsetList : public IInstrumentItemList, public juce::DeletedAtShutdown
{
public:
    static ZarroChordsetList* getInstance();

    // The application's list, registered with the store's singleton.
    ZarroChordsetList();

    explicit ZarroChordsetList (ChordsetDataManager* store);
    ~ZarroChordsetList() override;

    ChordsetItemCollector& getCollector() noexcept { return m_collector; }
    const ChordsetItemCollector& getCollector() const noexcept { return m_collector; }

    juce::MemoryBlock oldData;

    bool refill (const juce::MemoryBlock& reply, const juce::Array<ChordsetItem>& rowsInReplyOrder);
    void clear();

    int getNumRows() const override;
    int getIdOfRow (int row) const override;
    juce::String getNameOfRow (int row) const override;

private:
    ChordsetItemCollector m_collector;
    ChordsetDataManager* m_pStore = nullptr;

    JUCE_DECLARE_NON_COPYABLE (ZarroChordsetList)
};
