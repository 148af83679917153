// What the table models of the instrument-side lists share: the list they show (one row per
// element of its collector, in the collector's order), the row reads, the selected row's
// background and the sort of the collector by a column id. Each model draws its own cells and
// says what a selection sends.
//
// Threads: message thread only; the protocol refills the rows under the message-manager lock.
#pragma once

#include "screens/ZarroListCells.h"

#include <juce_gui_basics/juce_gui_basics.h>

template <typename List>
class ZarroListModelBase : public juce::TableListBoxModel,
                           public juce::ActionBroadcaster,
                           public juce::DeletedAtShutdown
{
public:
    using Collector = typename List::CollectorType;
    using Item = typename List::ItemType;

    List& getList() noexcept { return m_list; }
    Collector& getCollector() noexcept { return m_list.getCollector(); }
    // The rows and oldData forgotten (the screen re-evaluated its state).
    void clear() { m_list.clear(); }

    // Row n, or nullptr when n is not below the row count.
    const Item* getItem (int row) const { return m_list.getCollector().getItem (row); }

    //==============================================================================
    int getNumRows() override { return m_list.getNumRows(); }

    void paintRowBackground (juce::Graphics& g, int, int width, int height,
                             bool rowIsSelected) override
    {
        zarrolist::paintRowBackground (g, width, height, rowIsSelected);
    }

protected:
    explicit ZarroListModelBase (List& list) : m_list (list) {}

    // Sorts the collector by the method of the same number as the column id.
    void sortByColumn (int columnId, bool isForwards)
    {
        getCollector().sort (static_cast<typename Collector::SortMethod> (columnId), isForwards);
    }

private:
    List& m_list;

    JUCE_DECLARE_NON_COPYABLE (ZarroListModelBase)
};
