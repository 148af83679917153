// What the project and chordset collectors share: the rows themselves (heap copies owned by the
// collector, never null, each added in front of the others) and the rules of their sort (the key
// of the method first, then the ids, the whole result multiplied by the direction). Each
// collector names its own sort methods and compares its own keys.
//
// Threads: not thread-safe; the owner of the collector guards it.
#pragma once

#include <juce_core/juce_core.h>

template <typename Item> class ItemCollectorBase
{
public:
    void clear() { m_items.clear(); }
    void addItem (const Item& item) { m_items.insert (0, new Item (item)); }

    int size() const noexcept { return m_items.size(); }
    // Row n, or nullptr when n is out of range.
    const Item* getItem (int index) const noexcept { return m_items[index]; }
    const juce::OwnedArray<Item>& getItems() const noexcept { return m_items; }

protected:
    // Numbers compare as their decimal text in natural order, the way names do.
    static int compareNumbers (int a, int b)
    {
        return juce::String (a).compareNatural (juce::String (b));
    }

    // The key comparison of a method, with the ids as the tie-break, times the direction.
    static int withIdTieBreak (int result, const Item* a, const Item* b, int direction)
    {
        if (result == 0)
            result = compareNumbers (a->id, b->id);

        return result * direction;
    }

    // A stable sort with the collector's sorter; method 0 (no sort) and fewer than two rows leave
    // the order as it is.
    template <typename Sorter> void sortWith (int method, bool forwards)
    {
        if (method == 0 || m_items.size() < 2)
            return;

        Sorter sorter (method, forwards ? 1 : -1);
        m_items.sort (sorter, true);
    }

private:
    juce::OwnedArray<Item> m_items;
};
