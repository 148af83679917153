#include "online/service/AnnouncementService.h"

#include "infra/AppConfig.h"
#include "infra/FileTools.h"
#include "infra/TextTools.h"
#include "online/service/OnlineIo.h"

namespace online
{
namespace
{
// A token's leading decimal digits (with an optional sign), 0 when there are none, as atoi reads
// it; out-of-range values are clamped instead of overflowing.
int leadingInteger (const juce::String& token)
{
    auto p = token.getCharPointer();
    while (*p == ' ' || *p == '\t')
        ++p;
    bool negative = false;
    if (*p == '-' || *p == '+')
    {
        negative = *p == '-';
        ++p;
    }
    juce::int64 value = 0;
    while (*p >= '0' && *p <= '9')
    {
        value = juce::jmin ((juce::int64)1000000000, value * 10 + (*p - '0'));
        ++p;
    }
    return (int)(negative ? -value : value);
}
} // namespace

juce::Time parseDateTime (const juce::String& input)
{
    auto text = input;
    if (text.containsChar ('+'))
        text = text.upToFirstOccurrenceOf ("+", false, false);
    if (text.containsChar ('Z'))
        text = text.upToFirstOccurrenceOf ("Z", false, false);

    const bool hasT = text.containsChar ('T');
    const auto datePart = hasT ? text.upToFirstOccurrenceOf ("T", false, false) : text;
    auto timePart = hasT ? text.fromFirstOccurrenceOf ("T", false, false) : juce::String();

    juce::StringArray date;
    date.addTokens (datePart, "-", {});
    if (date.size() != 3)
        return juce::Time (0);

    int hours = 0, minutes = 0, seconds = 0;
    if (timePart.isNotEmpty())
    {
        if (timePart.containsChar ('.'))
            timePart = timePart.upToFirstOccurrenceOf (".", false, false);
        juce::StringArray time;
        time.addTokens (timePart, ":", {});
        hours = time.size() > 0 ? leadingInteger (time[0]) : 0;
        minutes = time.size() > 1 ? leadingInteger (time[1]) : 0;
        seconds = time.size() > 2 ? leadingInteger (time[2]) : 0;
    }

    return juce::Time (leadingInteger (date[0]), leadingInteger (date[1]) - 1,
                       leadingInteger (date[2]), hours, minutes, seconds, 0, true);
}

//==============================================================================
const char* AnnouncementService::path (eDocument document)
{
    switch (document)
    {
    case kTopMessages:
        return "/top-messages";
    case kFirmwareRelease:
        return "/fw-release-info";
    case kManagerRelease:
        return "/mgr-release-info";
    case kUrlInformation:
    case kNumDocuments:
        break;
    }
    return "/url-information";
}

juce::URL AnnouncementService::makeRequest (const juce::String& baseAddress, eDocument document)
{
    auto request =
        juce::URL (baseAddress).getChildURL (path (document)).withParameter ("app_id", kAppId);
    if (document != kUrlInformation)
        request = request.withParameter ("request_count", "-1");
    return request;
}

juce::File AnnouncementService::defaultLastUpdateFile()
{
    return infra::AppConfig::applicationDataFolder().getChildFile (".lastupdate.bin");
}

juce::Time AnnouncementService::readLastUpdate (const juce::File& lastUpdateFile)
{
    if (!lastUpdateFile.existsAsFile() || lastUpdateFile.getSize() > 256)
        return juce::Time (0);
    juce::MemoryBlock data;
    if (infra::FileTools::readRegularFile (lastUpdateFile, data, 256).failed())
        return juce::Time (0);
    return parseDateTime (
        infra::TextTools::fromUtf8Lossy ((const char*)data.getData(), data.getSize()));
}

AnnouncementService::FetchResult AnnouncementService::fetch (HttpClient& client,
                                                             const juce::String& baseAddress,
                                                             const juce::File& lastUpdateFile,
                                                             int timeoutMs)
{
    FetchResult result;
    if (!infra::AppConfig::isAllowedEndpoint (baseAddress))
        return result;

    auto stored = readLastUpdate (lastUpdateFile);
    for (int i = 0; i < kNumDocuments; ++i)
    {
        const auto reply = client.get (makeRequest (baseAddress, (eDocument)i), timeoutMs);
        if (!reply.isSuccess())
        {
            result.hasNew = false;
            return result; // not ok; the file stays as it was
        }

        result.replies[(size_t)i] = reply.body;
        const auto document = parseJson (reply.body);
        juce::String lastUpdate;
        if (auto* object = document.isArray() ? nullptr : document.getDynamicObject())
            lastUpdate = object->getProperty ("last_update").toString();

        const auto t = parseDateTime (lastUpdate);
        if (t > stored)
        {
            result.hasNew = true;
            stored = t;
        }
    }

    if (result.hasNew)
    {
        const auto folder = lastUpdateFile.getParentDirectory();
        if (folder.isDirectory() || folder.createDirectory())
            (void)writeWholeFile (lastUpdateFile, stored.formatted ("%Y-%m-%dT%H:%M:%S"), 0600);
    }

    result.ok = true;
    return result;
}
} // namespace online
