#include "protocol/ProjectItemCollector.h"

namespace
{
int compareNumbers (int a, int b)
{
    return juce::String (a).compareNatural (juce::String (b));
}
} // namespace

int ProjectItemCollector::ProjectItemSorter::compareElements (const ProjectItem* a,
                                                              const ProjectItem* b) const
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
    case kSortByCount:
        result = compareNumbers (a->count, b->count);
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

void ProjectItemCollector::clear()
{
    m_items.clear();
}

void ProjectItemCollector::addItem (const ProjectItem& item)
{
    m_items.insert (0, new ProjectItem (item));
}

void ProjectItemCollector::sort (SortMethod method, bool forwards)
{
    if (method == kNoSort || m_items.size() < 2)
        return;

    ProjectItemSorter sorter (static_cast<int> (method), forwards ? 1 : -1);
    m_items.sort (sorter, true);
}
