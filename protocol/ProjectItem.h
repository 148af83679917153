// One row of a project list: a project stored on the instrument (id = its slot, date empty) or a
// .prj file in the data folder (date = the file's creation time as text). Plain value; the
// collectors copy it.
//
// Threads: a value; whoever holds the collector that owns a row guards it.
#pragma once

#include <juce_core/juce_core.h>

struct ProjectItem
{
    int id = 0;        // the project's slot number on the instrument
    juce::String name; // the project's name
    int count = 0;     // the number of patterns in the project
    juce::String date; // empty for instrument rows
};
