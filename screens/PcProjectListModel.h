// The table model of the computer-side project list on the PROJECT screen: the .prj files of the
// data folder, one row per readable project file, in the collector's order.
//
// Columns: 1 "Project Name" (sorted by name), 2 "Patterns" (by pattern count), 3 "Creation Time"
// (by date). A selection change sends nothing.
//
// Threads: message thread only.
#pragma once

#include "protocol/ProjectItemCollector.h"
#include "screens/PcListModel.h"

class PcProjectListModel : public PcListModel
{
public:
    enum ColumnId
    {
        kNameColumn = 1,
        kPatternsColumn = 2,
        kDateColumn = 3
    };

    // The model of the application (created on first use, deleted at shut-down).
    static PcProjectListModel* getInstance();

    // A model of its own (tests).
    PcProjectListModel();
    ~PcProjectListModel() override;

    ProjectItemCollector& getCollector() noexcept { return m_collector; }
    const ProjectItem* getItem (int row) const { return m_collector.getItem (row); }
    static juce::String cellText (const ProjectItem& item, int columnId);

    int getIdOfRow (int row) const override;
    juce::String getNameOfRow (int row) const override;
    int getCountOfRow (int row) const override;

    //==============================================================================
    int getNumRows() override { return m_collector.size(); }
    void paintCell (juce::Graphics&, int rowNumber, int columnId, int width, int height,
                    bool rowIsSelected) override;
    void sortOrderChanged (int newSortColumnId, bool isForwards) override;

protected:
    void clearItems() override { m_collector.clear(); }
    void addItem (const Row& row) override;

private:
    ProjectItemCollector m_collector;

    JUCE_DECLARE_NON_COPYABLE (PcProjectListModel)
};
