// The data folder setting: the settings record that holds the full path of the folder where the
// user's .prj and .chs files live. Value-tree type "DirectorySetting", one string property
// "dataDirectory". A new record holds the default folder <home>/VESKAR/Morlaine.
//
// Threads: a record is used by one thread at a time; DirectorySettingManager guards the one that
// the whole application reads.
#pragma once

#include "infra/ValueTreeConvertible.h"

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

class DirectorySetting : public infra::ValueTreeConvertible
{
public:
    DirectorySetting();
    ~DirectorySetting();

    // A copy is a new record (with binders of its own) holding the other's field.
    DirectorySetting (const DirectorySetting& other);
    DirectorySetting& operator= (const DirectorySetting& other);

    //==============================================================================
    // "DirectorySetting"
    static const juce::Identifier& messageTypeId();
    // "dataDirectory"
    static const juce::Identifier& dataDirectory_ID();

    // <home>/VESKAR/Morlaine as a full path, worked out once.
    static const juce::String& defaultDataDirectory();
    static juce::String getDefault_dataDirectory() { return defaultDataDirectory(); }

    //==============================================================================
    juce::String dataDirectory; // full path of the data folder
};
