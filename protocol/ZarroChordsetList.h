// The rows of the instrument-side chordset list and the last accepted chordset information reply
// (0x50, oldData); the twin of ZarroProjectList, registered with the chordset store.
//
// Threads: message thread or under the framework's message-manager lock, as ZarroProjectList.
#pragma once

#include "protocol/ChordsetItemCollector.h"
#include "protocol/ZarroItemList.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

class ChordsetDataManager;

class ZarroChordsetList : public ZarroItemList<ChordsetItemCollector, ChordsetItem>,
                          public juce::DeletedAtShutdown
{
public:
    static ZarroChordsetList* getInstance();

    // The application's list, registered with the store's singleton.
    ZarroChordsetList();

    explicit ZarroChordsetList (ChordsetDataManager* store);
    ~ZarroChordsetList() override;

private:
    ChordsetDataManager* m_pStore = nullptr;

    JUCE_DECLARE_NON_COPYABLE (ZarroChordsetList)
};
