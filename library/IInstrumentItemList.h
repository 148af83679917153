// The rows of one instrument-side list (the projects or the chordsets that the instrument last
// reported), as the stores' existence checks read them.
//
// The library sits below the protocol and the screens, so it cannot see the list models; the
// layer that owns a model implements this interface and hands it to the store
// (ProjectDataManager::setInstrumentList, ChordsetDataManager::setInstrumentList).
//
// Threads: the stores call it on the message thread. An implementation whose rows are refilled on
// another thread guards them itself (the models do that with the message-manager lock).
#pragma once

#include <juce_core/juce_core.h>

class IInstrumentItemList
{
public:
    virtual ~IInstrumentItemList() = default;

    // The number of rows.
    virtual int getNumRows() const = 0;

    // The instrument's id of row n, or -1 when n is not below getNumRows().
    virtual int getIdOfRow (int row) const = 0;

    // The name of row n, or the empty string when n is not below getNumRows().
    virtual juce::String getNameOfRow (int row) const = 0;
};
