// The rows of a project list (instrument side or computer side) and their sort.
//
// The rows are heap objects owned by the collector and never null. addItem() puts a copy of the
// row in front of the others, so a list filled in reply order stands reversed until it is sorted.
// sort() is stable and column-driven: the key of the method first (case-insensitive natural
// order: runs of digits compare by value), then the ids, the whole result multiplied by the
// direction, so a backwards sort also reverses the id tie-break.
//
// Threads: not thread-safe; the owner of the collector guards it (the instrument-side lists with
// the message-manager lock).
#pragma once

#include "protocol/ItemCollectorBase.h"
#include "protocol/ProjectItem.h"

#include <juce_core/juce_core.h>

class ProjectItemCollector : public ItemCollectorBase<ProjectItem>
{
public:
    enum SortMethod
    {
        kNoSort = 0,
        kSortById = 1,
        kSortByName = 2,
        kSortByCount = 3,
        kSortByDate = 4,
    };

    // The comparator of sort(): the method and the direction (+1 forwards, -1 backwards).
    class ProjectItemSorter
    {
    public:
        ProjectItemSorter (int method, int direction) noexcept
            : m_method (method), m_direction (direction)
        {
        }
        int compareElements (const ProjectItem* a, const ProjectItem* b) const;

    private:
        int m_method;
        int m_direction;
    };

    void sort (SortMethod method, bool forwards);
};
