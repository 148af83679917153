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

#include "protocol/ProjectItemCollector.h"
#include "protocol/ZarroItemList.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

class ProjectDataManager;

class ZarroProjectList : public ZarroItemList<ProjectItemCollector, ProjectItem>,
                         public juce::DeletedAtShutdown
{
public:
    // The one list of the application (creates the project store first, so the store outlives it).
    static ZarroProjectList* getInstance();

    // A list of its own, registered with the given store (null: none). Tests use this.
    // The application's list, registered with the store's singleton.
    ZarroProjectList();

    explicit ZarroProjectList (ProjectDataManager* store);
    ~ZarroProjectList() override;

private:
    ProjectDataManager* m_pStore = nullptr;

    JUCE_DECLARE_NON_COPYABLE (ZarroProjectList)
};
