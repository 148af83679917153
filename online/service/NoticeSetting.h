// The account notice's "do not show again" choice: ".settingShowInformation.bin" in the
// application data folder, written as the one byte 0x01. A missing or empty file, or a first
// byte 0x00, means that the notice is shown; any other first byte that it is not.
//
// Message thread in the application; no state, so tests use it with a folder of their own.
#pragma once

#include <juce_core/juce_core.h>

namespace online
{
class NoticeSetting
{
public:
    explicit NoticeSetting (juce::File applicationDataFolder = {});

    bool shouldShowNotice() const;

    // Writes the single byte 0x01 (creating the folder when needed); false when it cannot.
    bool setDoNotShowAgain() const;

    juce::File file() const;

private:
    juce::File m_dataFolder;
};
} // namespace online
