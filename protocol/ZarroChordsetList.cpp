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
