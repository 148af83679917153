// One row of a chordset list: a chordset stored on the instrument (date empty) or a .chs file in
// the data folder. Plain value; the collectors copy it.
//
// Threads: a value; whoever holds the collector that owns a row guards it.
#pragma once

#include <juce_core/juce_core.h>

struct ChordsetItem
{
    int id = 0;        // the chordset's slot number on the instrument
    juce::String name; // the chordset's name
    juce::String date; // empty for instrument rows
};
