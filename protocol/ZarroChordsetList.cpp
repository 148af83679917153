#include "protocol/ZarroChordsetList.h"

#include "library/ChordsetDataManager.h"

namespace
{
juce::SingletonHolder<ZarroChordsetList, juce::CriticalSection, false> s_holder;
}

ZarroChordsetList* ZarroChordsetList::getInstance()
{
    // The store first, so that it is deleted at shut-down after the list that registered with it.
    ChordsetDataManager::getInstance();
    return s_holder.get();
}

ZarroChordsetList::ZarroChordsetList() : ZarroChordsetList (ChordsetDataManager::getInstance()) {}

ZarroChordsetList::ZarroChordsetList (ChordsetDataManager* store) : m_pStore (store)
{
    if (m_pStore != nullptr)
        m_pStore->setInstrumentList (this);
}

ZarroChordsetList::~ZarroChordsetList()
{
    if (m_pStore != nullptr)
        m_pStore->setInstrumentList (nullptr);

    s_holder.clear (this);
}

bool ZarroChordsetList::refill (const juce::MemoryBlock& reply,
                                const juce::Array<ChordsetItem>& rowsInReplyOrder)
{
    if (reply == oldData)
        return false;

    oldData = juce::MemoryBlock (reply);
    m_collector.clear();

    for (const auto& row : rowsInReplyOrder)
        m_collector.addItem (row);

    return true;
}

void ZarroChordsetList::clear()
{
    m_collector.clear();
    oldData.reset();
}

int ZarroChordsetList::getNumRows() const
{
    return m_collector.size();
}

int ZarroChordsetList::getIdOfRow (int row) const
{
    const auto* item = m_collector.getItem (row);
    return item != nullptr ? item->id : -1;
}

juce::String ZarroChordsetList::getNameOfRow (int row) const
{
    const auto* item = m_collector.getItem (row);
    return item != nullptr ? item->name : juce::String();
}
