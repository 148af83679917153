/*
 * Compares two project rows by the chosen column, then leaves equal keys and the sort direction to
 * withIdTieBreak.
 */
#include "protocol/ProjectItemCollector.h"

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
    // kNoSort compares every pair as equal here, so the tie-break on the ids alone decides the
    // result.
    default:
        break;
    }

    return withIdTieBreak (result, a, b, m_direction);
}

void ProjectItemCollector::sort (SortMethod method, bool forwards)
{
    sortWith<ProjectItemSorter> (static_cast<int> (method), forwards);
}
