// Shared pieces of the online GUI tests: a recording opener program, captured message boxes, the
// configuration pointed at a loopback fixture, and window lookups.
#pragma once

#include "widgets/AppAlertWindow.h"
#include "widgets/PlatformOpener.h"
#include "common/DesktopWindows.h"
#include "common/TestSupport.h"
#include "http/HttpFixture.h"
#include "infra/AppConfig.h"
#include "online/service/LanguageCode.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

namespace onlinetest
{
// The opener program is replaced by a script that writes its arguments to a file.
class RecordingOpener
{
public:
    RecordingOpener()
    {
        program = folder.get().getChildFile ("opener.sh");
        record = folder.get().getChildFile ("record.txt");
        (void)program.replaceWithText ("#!/bin/sh\nout=\"" + record.getFullPathName() +
                                           "\"\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> "
                                           "\"$out.tmp\"; done\nmv \"$out.tmp\" \"$out\"\n",
                                       false, false, "\n");
        (void)program.setExecutePermission (true);
        PlatformOpener::setOpenerProgramForTesting (program);
    }
    ~RecordingOpener() { PlatformOpener::setOpenerProgramForTesting ({}); }

    // The arguments of the first opening, or nothing after the time limit.
    juce::StringArray waitForRecord (int timeoutMs = 5000)
    {
        morlaine::test::pumpMessagesUntil ([&] { return record.existsAsFile(); }, timeoutMs);
        juce::StringArray lines;
        record.readLines (lines);
        lines.removeEmptyStrings (false);
        return lines;
    }

    morlaine::test::ScopedTempFolder folder;
    juce::File program, record;
};

// The configuration of this run, pointed at the fixture for the time of a test.
class ScopedConfig
{
public:
    explicit ScopedConfig (const juce::String& baseUrl)
    {
        infra::AppConfig::setForTesting (makeFor (baseUrl));
    }

    static infra::AppConfig makeFor (const juce::String& baseUrl)
    {
        auto config = infra::AppConfig::defaults();
        config.loginEndpoint = baseUrl + "/accounts.login";
        config.identityApiKey = "Abcdefghijklmnopqrstu_12";
        config.announcementEndpoint = baseUrl;
        config.registrationPage = "https://accounts.example.invalid/account/register/";
        return config;
    }
    ~ScopedConfig() { infra::AppConfig::setForTesting (infra::AppConfig::defaults()); }
};

using morlaine::test::findAlert;
using morlaine::test::findDialog;

// Dismisses every modal component (deleting those that asked for it).
inline void closeAllModals()
{
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    morlaine::test::pumpMessagesFor (50);
}

// Documents as the announcement service sends them.
inline juce::String document (const char* root, const juce::String& body, const char* lastUpdate)
{
    return juce::String ("{\"last_update\":\"") + lastUpdate + "\",\"" + root + "\":" + body + "}";
}

inline juce::String announcement (const char* title, const char* body, const char* enPlatform,
                                  const char* jaPlatform)
{
    return juce::String ("{\"contents\":{\"en\":{\"platform\":") + enPlatform + ",\"title\":\"" +
           title + "\",\"body\":\"" + body + "\"},\"ja\":{\"platform\":" + jaPlatform +
           ",\"title\":\"" + title + "-ja\",\"body\":\"" + body + "-ja\"}}}";
}
} // namespace onlinetest
