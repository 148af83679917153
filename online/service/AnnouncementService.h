// The announcement service, as the Information page uses it: four GETs in a fixed order, each
// the configured base address with its path appended, and the change check against the
// last-update file ".lastupdate.bin" of the application data folder.
//
// "/top-messages", "/fw-release-info" and "/mgr-release-info" carry app_id=morlaine_manager_v1
// and request_count=-1; "/url-information" carries app_id only. Every one of the four has a
// time-out of kRequestTimeoutMs. Only a 2xx reply counts as fetched: the first request that
// cannot be opened or answers otherwise ends the fetch as failed, the later ones are not made
// and the last-update file is not touched. A document's "last_update" later than the stored time
// marks the fetch as new; the newest one seen is then written to the file as local time
// "%Y-%m-%dT%H:%M:%S" (no line end).
//
// Any thread (the callers run it on a worker); no state. Nothing throws.
#pragma once

#include "online/service/HttpClient.h"

#include <juce_core/juce_core.h>

#include <array>

namespace online
{
// The date-time of a "last_update" text read as local time: the text is cut before its first
// "+" and then its first "Z"; the date (before "T") must be three "-"-separated numbers, the
// time (after "T", fractions dropped) up to three ":"-separated numbers. The time 0 when the date
// is not usable.
juce::Time parseDateTime (const juce::String& text);

class AnnouncementService
{
public:
    static constexpr int kRequestTimeoutMs = 5000;
    static constexpr const char* kAppId = "morlaine_manager_v1";

    enum eDocument
    {
        kTopMessages = 0,
        kFirmwareRelease,
        kManagerRelease,
        kUrlInformation,
        kNumDocuments
    };

    // The request path of a document.
    static const char* path (eDocument document);

    // The request of a document for the base address.
    static juce::URL makeRequest (const juce::String& baseAddress, eDocument document);

    struct FetchResult
    {
        bool ok = false;     // all four fetched with a 2xx reply
        bool hasNew = false; // some "last_update" is later than the stored time
        std::array<juce::String, kNumDocuments> replies;
    };

    // Fetches the four documents and updates the last-update file. timeoutMs is for tests.
    static FetchResult fetch (HttpClient& client, const juce::String& baseAddress,
                              const juce::File& lastUpdateFile, int timeoutMs = kRequestTimeoutMs);

    // The stored time of the last-update file (0 when it is missing or does not parse).
    static juce::Time readLastUpdate (const juce::File& lastUpdateFile);

    // ".lastupdate.bin" in the application data folder.
    static juce::File defaultLastUpdateFile();
};
} // namespace online
