// What the instrument-side project and chordset lists share: the rows (a collector), the last
// accepted information reply (oldData), the refill from a reply and the row reads of
// IInstrumentItemList. The lists themselves add their store registration and their singleton.
//
// Threads: message thread or under the framework's message-manager lock, as ZarroProjectList.
#pragma once

#include "library/IInstrumentItemList.h"

#include <juce_core/juce_core.h>

template <typename Collector, typename Item> class ZarroItemList : public IInstrumentItemList
{
public:
    using CollectorType = Collector;
    using ItemType = Item;

    //==============================================================================
    // Message thread or under the message-manager lock.
    Collector& getCollector() noexcept { return m_collector; }
    const Collector& getCollector() const noexcept { return m_collector; }

    // The payload of the last reply applied to the rows; empty at start and after clear().
    juce::MemoryBlock oldData;

    // Applies a checked reply: when it equals oldData byte for byte nothing changes and false is
    // returned; otherwise the reply becomes oldData, the rows are replaced by the given ones (in
    // reply order; each is put in front, so they stand reversed until sorted) and true is returned.
    bool refill (const juce::MemoryBlock& reply, const juce::Array<Item>& rowsInReplyOrder)
    {
        if (reply == oldData)
            return false;

        oldData = juce::MemoryBlock (reply);
        m_collector.clear();

        for (const auto& row : rowsInReplyOrder)
            m_collector.addItem (row);

        return true;
    }

    // Forgets the rows and oldData, so the next reply is applied even when it equals the last.
    void clear()
    {
        m_collector.clear();
        oldData.reset();
    }

    //==============================================================================
    // IInstrumentItemList
    int getNumRows() const override { return m_collector.size(); }

    int getIdOfRow (int row) const override
    {
        const auto* item = m_collector.getItem (row);
        return item != nullptr ? item->id : -1;
    }

    juce::String getNameOfRow (int row) const override
    {
        const auto* item = m_collector.getItem (row);
        return item != nullptr ? item->name : juce::String();
    }

private:
    Collector m_collector;
};
