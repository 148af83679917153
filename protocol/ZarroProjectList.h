// The rows of the instrument-side project list: what the instrument's last accepted project
// information reply (0x00) held, and that reply itself (oldData), so an unchanged reply is known
// and touches nothing.
//
// The protocol refills it from a reply; the PROJECT screen's table model (ZarroProjectListModel)
// shows, sorts and selects its rows; the project store's existence checks read it through
// IInstrumentItemList. It registers itself with the project store when it is created and
// unregisters when it goes.
//
// Threads: every access is on the message thread or while holding the framework's
// message-manager lock (the protocol's refill takes it on its own thread), so a paint, sort or
// selection read never sees rows being replaced.
#pragma once

#include "library/IInstrumentItemList.h"
#include "protocol/ProjectItemCollector.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

class ProjectDataManager;

class ZarroProjectList : public IInstrumentItemList, public juce::DeletedAtShutdown
{
public:
    // The one list of the application (creates the project store first, so the store outlives it).
    static ZarroProjectList* getInstance();

    // A list of its own, registered with the given store (null: none). Tests use this.
    // The application's list, registered with the store's singleton.
    ZarroProjectList();

    explicit ZarroProjectList (ProjectDataManager* store);
    ~ZarroProjectList() override;

    //==============================================================================
    // Message thread or under the message-manager lock.
    ProjectItemCollector& getCollector() noexcept { return m_collector; }
    const ProjectItemCollector& getCollector() const noexcept { return m_collector; }

    // The payload of the last reply applied to the rows; empty at start and after clear().
    juce::MemoryBlock oldData;

    // Applies a checked reply: when it equals oldData byte for byte nothing changes and false is
    // returned; otherwise the reply becomes oldData, the rows are replaced by the given ones (in
    // reply order; each is put in front, so they stand reversed until sorted) and true is returned.
    bool refill (const juce::MemoryBlock& reply, const juce::Array<ProjectItem>& rowsInReplyOrder);

    // Forgets the rows and oldData, so the next reply is applied even when it equals the last.
    void clear();

    //==============================================================================
    // IInstrumentItemList
    int getNumRows() const override;
    int getIdOfRow (int row) const override;
    juce::String getNameOfRow (int row) const override;

private:
    ProjectItemCollector m_collector;
    ProjectDataManager* m_pStore = nullptr;

    JUCE_DECLARE_NON_COPYABLE (ZarroProjectList)
};
