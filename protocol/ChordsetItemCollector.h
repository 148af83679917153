// The rows of a chordset list (instrument side or computer side) and their sort; the same rules as
// ProjectItemCollector, with the methods 0 none, 1 id, 2 name, 3 date (4 falls back to the id).
//
// Threads: not thread-safe; the owner of the collector guards it.
#pragma once

#include "protocol/ChordsetItem.h"
#include "protocol/ItemCollectorBase.h"

#include <juce_core/juce_core.h>

class ChordsetItemCollector : public ItemCollectorBase<ChordsetItem>
{
public:
    enum SortMethod
    {
        kNoSort = 0,
        kSortById = 1,
        kSortByName = 2,
        kSortByDate = 3,
    };

    class ChordsetItemSorter
    {
    public:
        ChordsetItemSorter (int method, int direction) noexcept
            : m_method (method), m_direction (direction)
        {
        }
        int compareElements (const ChordsetItem* a, const ChordsetItem* b) const;

    private:
        int m_method;
        int m_direction;
    };

    void sort (SortMethod method, bool forwards);
};
