// What makes the PROJECT and the CHORDSET screens different: one description per kind of item,
// read by the one implementation of both screens (ItemView), by their computer-side lists and by
// the pure rules of ItemScreenRules.
//
// The screens are the same but for these constants: the nouns of their texts, the name length
// and the highest id the instrument takes, whether an item can be in use on the instrument (only
// a project; the check also shifts the following event codes by one), whether the screen needs a
// signed-in user (only PROJECT), whether the export query carries a pattern count, the capacity
// lines, the gap in the top border under the screen's tab, and the usage events.
//
// Threads: constant data, any thread.
#pragma once

#include "usagelog/LogSender.h"

#include <juce_core/juce_core.h>

struct ItemKind
{
    const char* noun;      // in messages: "project" / "chordSet"
    const char* titleNoun; // in titles: "Project" / "Chordset"
    int maxNameLength;     // characters (code points)
    int maxId;             // the highest id of an item on the instrument
    bool hasItemInUse;     // an item can be in use on the instrument and is then protected
    bool needsSignIn;      // the screen works only for a signed-in user
    bool exportCarriesCount;
    int tabGapX;             // x of the opening of the top border under the screen's tab
    juce::uint8 infoCommand; // the screen's own poll of the instrument's list

    // The capacity lines under the instrument list (one or two).
    juce::StringArray capacityLabels;

    // Computer-side list.
    const char* fileExtension;   // ".prj" / ".chs"
    const char* nameColumnTitle; // "Project Name" / "Chordset Name"
    const char* listThreadName;  // the scanning thread

    // Usage events.
    eLogId deleteInstrumentEvent;
    eLogId renameInstrumentEvent;
    eLogId selectFolderEvent;
    eLogId deleteFileEvent;
    eLogId renameFileEvent;
    eLogId importEvent;
    eLogId exportEvent;

    static const ItemKind& project();
    static const ItemKind& chordset();

    //==============================================================================
    // Texts made from the nouns.
    juce::String title (const char* verb) const; // "Rename Project"
    juce::String fileFilterPattern() const;      // "*.prj"
    juce::String fileFilterDescription() const;  // "prj files"
};
