#include "protocol/ChordsetItemCollector.h"

namespace
{
int compareNumbers (int a, int b)
{
    return juce::String (a).compareNatural (juce::String (b));
}
} // namespace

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
    default:
        break;
    }

    if (result == 0)
        result = compareNumbers (a->id, b->id);

    return result * m_direction;
}

void ChordsetItemCollector::clear()
{
    m_items.clear();
}

void ChordsetItemCollector::addItem (const ChordsetItem& item)
{
    m_items.insert (0, new ChordsetItem (item));
}

void ChordsetItemCollector::sort (SortMethod method, bool forwards)
{
    if (method == kNoSort || m_items.size() < 2)
        return;

    ChordsetItemSorter sorter (static_cast<int> (method), forwards ? 1 : -1);
    m_items.sort (sorter, true);
}
