// Replies of the identity and announcement services. The first byte chooses the language and
// whether a machine id exists; the rest, split at NUL bytes, is the identity service's reply and
// the four announcement documents (bytes that are not UTF-8 become '?', as the HTTP client
// does). The login succeeds exactly when the reply is a JSON object with "UID", whose text is
// the account id; the Information page holds at most five links, each with a comment and an
// address that passes the address rule, opening either that address or, for an https survey
// link, the same address with its survey parameter set to the machine id (or left out without
// one); every text is well-formed UTF-8; a "last_update" text reads as a time or as none.
#include "FuzzSupport.h"

#include "infra/AppConfig.h"
#include "infra/JsonTools.h"
#include "infra/TextTools.h"
#include "online/service/AnnouncementContent.h"
#include "online/service/AnnouncementService.h"
#include "online/service/IdentityService.h"

#include <algorithm>
#include <vector>

using namespace morlaine::fuzz;
using namespace online;

namespace
{
// The query parameters of an address, in order (without its fragment).
std::vector<juce::String> queryOf (const juce::String& url)
{
    const auto query =
        url.fromFirstOccurrenceOf ("?", false, false).upToFirstOccurrenceOf ("#", false, false);
    juce::StringArray parameters;
    parameters.addTokens (query, "&", {});
    return std::vector<juce::String> (parameters.begin(), parameters.end());
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    start();
    if (size < 1)
        return 0;

    std::vector<juce::String> parts;
    const auto* p = data + 1;
    const auto* end = data + size;
    while (parts.size() < 5)
    {
        const auto* nul = std::find (p, end, 0);
        parts.push_back (
            infra::TextTools::fromUtf8Lossy (reinterpret_cast<const char*> (p), (size_t)(nul - p)));
        if (nul == end)
            break;
        p = nul + 1;
    }
    parts.resize (5);

    // The identity service.
    HttpClient::Result reply;
    reply.opened = true;
    reply.status = 200;
    reply.body = parts[0];
    const auto outcome = IdentityService::interpretReply (reply);
    const auto document = infra::JsonTools::parse (parts[0]);
    const bool hasUid = document.getDynamicObject() != nullptr && !document.isArray() &&
                        document.getDynamicObject()->hasProperty ("UID");
    // Only a UID that is text or a number names an account.
    const auto uidValue = hasUid ? document["UID"] : juce::var();
    const bool namesAccount = hasUid && (uidValue.isString() || uidValue.isInt() ||
                                         uidValue.isInt64() || uidValue.isDouble());
    require ((outcome.result == IdentityService::kLoginSucceeded) == namesAccount,
             "login success differs from the reply holding a UID of text or a number");
    if (namesAccount)
        require (outcome.uid == uidValue.toString(), "the account id is not the UID's text");
    if (parts[0].isEmpty())
        require (outcome.result == IdentityService::kLoginConnectionError, "an empty reply");
    require (isWellFormedUtf8 (outcome.uid), "account id not UTF-8");

    // The announcement documents.
    std::array<juce::String, AnnouncementService::kNumDocuments> documents;
    for (size_t i = 0; i < documents.size(); ++i)
        documents[i] = parts[i + 1];
    const juce::String language = (data[0] & 1) != 0 ? "ja" : "en";
    std::optional<juce::String> machineId;
    if ((data[0] & 2) != 0)
        machineId = "0123456789abcdef0123456789abcdef";
    const auto page = AnnouncementContent::build (
        documents, language, machineId,
        [] (const juce::String& url) { return infra::AppConfig::isAllowedEndpoint (url); });

    require (page.links.size() <= (size_t)AnnouncementContent::kMaxLinks, "more than five links");
    require (page.pageHeight() == AnnouncementContent::kBaseHeight +
                                      AnnouncementContent::kLinkHeight * (int)page.links.size(),
             "page height");
    for (const auto& link : page.links)
    {
        require (link.comment.isNotEmpty() && link.text.isNotEmpty(), "a link without text");
        require (infra::AppConfig::isAllowedEndpoint (link.target),
                 "a link whose target fails the rule");
        if (link.target != link.text)
        {
            // Only an https survey link is rebuilt: its first "s=!SURVEYID!" parameter goes, the
            // others keep their order, and the machine id comes last as "s" (when there is one).
            require (link.text.startsWithIgnoreCase ("https:"), "a link opens another address");
            auto expected = queryOf (link.text);
            const auto survey =
                std::find_if (expected.begin(), expected.end(),
                              [] (const juce::String& p)
                              {
                                  return p.upToFirstOccurrenceOf ("=", false, false) == "s" &&
                                         juce::URL::removeEscapeChars (p.fromFirstOccurrenceOf (
                                             "=", false, false)) == "!SURVEYID!";
                              });
            require (survey != expected.end(), "a link without a survey parameter was rebuilt");
            expected.erase (survey);
            if (machineId.has_value())
                expected.push_back ("s=" + juce::URL::addEscapeChars (*machineId, true));
            require (queryOf (link.target) == expected, "a survey link's parameters");
            require (link.target.upToFirstOccurrenceOf ("?", false, false) ==
                         link.text.upToFirstOccurrenceOf ("?", false, false),
                     "a survey link changed its address");
        }
        require (isWellFormedUtf8 (link.comment) && isWellFormedUtf8 (link.target), "link text");
    }
    for (const auto& a : page.announcements)
        require (isWellFormedUtf8 (a.title) && isWellFormedUtf8 (a.body), "announcement text");
    require (isWellFormedUtf8 (page.pageTitle) && isWellFormedUtf8 (page.firmwareNotes) &&
                 isWellFormedUtf8 (page.managerNotes),
             "page text");

    // A "last_update" text and the last-update file.
    parseDateTime (parts[1]);
    const auto file = scratch().getChildFile (".lastupdate.bin");
    file.replaceWithText (parts[2]);
    AnnouncementService::readLastUpdate (file);
    return 0;
}
