// The table model of the instrument-side project list on the PROJECT screen: shows, sorts and
// selects the rows of ZarroProjectList (the projects the instrument last reported), one row per
// element of its collector, in the collector's order.
//
// Columns: 2 "Project Name" (the name), 3 "Patterns" (the pattern count), 1 "ID" (the id, three
// digits). The project in use on the instrument (ProjectDataManager::m_currentProjectId) is drawn
// greyed out, and selecting it sends "InvalidRowsChange" instead of "ValidRowsChange" (action
// messages, delivered later on the message thread to the screen that listens).
//
// Threads: message thread only; the protocol refills the rows under the message-manager lock.
#pragma once

#include "protocol/ZarroProjectList.h"
#include "screens/ZarroListModelBase.h"

#include <juce_gui_basics/juce_gui_basics.h>

class ZarroProjectListModel : public ZarroListModelBase<ZarroProjectList>
{
public:
    enum ColumnId
    {
        kIdColumn = 1,
        kNameColumn = 2,
        kPatternsColumn = 3
    };

    // The model of the application, over ZarroProjectList::getInstance().
    static ZarroProjectListModel* getInstance();

    // A model over another list (tests).
    explicit ZarroProjectListModel (ZarroProjectList& list);
    ~ZarroProjectListModel() override;

    static juce::String cellText (const ProjectItem& item, int columnId);

    //==============================================================================
    void paintCell (juce::Graphics&, int rowNumber, int columnId, int width, int height,
                    bool rowIsSelected) override;
    void sortOrderChanged (int newSortColumnId, bool isForwards) override;
    void selectedRowsChanged (int lastRowSelected) override;

private:
    ZarroProjectListModel();
    friend struct juce::SingletonHolder<ZarroProjectListModel, juce::CriticalSection, false>;

    JUCE_DECLARE_NON_COPYABLE (ZarroProjectListModel)
};
