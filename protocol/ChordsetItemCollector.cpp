/*
 * Puts the rows of a chordset list in order: the chosen method and direction go to a sorter, which
 * compares two rows by id, name or date and passes the outcome to withIdTieBreak.
 */
#include "protocol/ChordsetItemCollector.h"

int ChordsetItemCollector::ChordsetItemSorter::compareElements (const ChordsetItem* a,
                                                                const ChordsetItem* b) const
{
    int result = 0;

    switch (m_method)
    {
    case kSortById:
        result = compareNumbers (a->id, b->id);
        break;
    case kSortByName:
        result = a->name.compareNatural (b->name);
        break;
    case kSortByDate:
        result = a->date.compareNatural (b->date);
        break;
    // kNoSort and unknown numbers leave result at 0.
    default:
        break;
    }

    return withIdTieBreak (result, a, b, m_direction);
}

void ChordsetItemCollector::sort (SortMethod method, bool forwards)
{
    sortWith<ChordsetItemSorter> (static_cast<int> (method), forwards);
}
