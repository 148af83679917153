#include "protocol/ZarroProjectList.h"

#include "library/ProjectDataManager.h"

namespace
{
juce::SingletonHolder<ZarroProjectList, juce::CriticalSection, false> s_holder;
}

ZarroProjectList* ZarroProjectList::getInstance()
{
    // The store first, so that it is deleted at shut-down after the list that registered with it.
    ProjectDataManager::getInstance();
    return s_holder.get();
}

ZarroProjectList::ZarroProjectList() : ZarroProjectList (ProjectDataManager::getInstance()) {}

ZarroProjectList::ZarroProjectList (ProjectDataManager* store) : m_pStore (store)
{
    if (m_pStore != nullptr)
        m_pStore->setInstrumentList (this);
}

ZarroProjectList::~ZarroProjectList()
{
    if (m_pStore != nullptr)
        m_pStore->setInstrumentList (nullptr);

    s_holder.clear (this);
}

bool ZarroProjectList::refill (const juce::MemoryBlock& reply,
                               const juce::Array<ProjectItem>& rowsInReplyOrder)
{
    if (reply == oldData)
        return false;

    oldData = juce::MemoryBlock (reply);
    m_collector.clear();

    for (const auto& row : rowsInReplyOrder)
        m_collector.addItem (row);

    return true;
}

void ZarroProjectList::clear()
{
    m_collector.clear();
    oldData.reset();
}

int ZarroProjectList::getNumRows() const
{
    return m_collector.size();
}

int ZarroProjectList::getIdOfRow (int row) const
{
    const auto* item = m_collector.getItem (row);
    return item != nullptr ? item->id : -1;
}

juce::String ZarroProjectList::getNameOfRow (int row) const
{
    const auto* item = m_collector.getItem (row);
    return item != nullptr ? item->name : juce::String();
}
