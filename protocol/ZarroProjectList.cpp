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
