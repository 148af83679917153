#include "online/service/AnnouncementContent.h"

#include "online/service/OnlineIo.h"

namespace online
{
namespace
{
// A member of an object, void for anything else (arrays included).
juce::var member (const juce::var& value, const juce::String& name)
{
    if (value.isArray() || name.isEmpty())
        return {};
    if (auto* object = value.getDynamicObject())
        return object->getProperty (juce::Identifier (name));
    return {};
}

// A member that should be a text: "" when missing or not a text.
juce::String textMember (const juce::var& value, const juce::String& name)
{
    const auto m = member (value, name);
    return m.isString() ? m.toString() : juce::String();
}

juce::var contents (const juce::var& item, const juce::String& languageKey)
{
    return member (member (item, "contents"), languageKey);
}

// Release notes: the first item's title after the prefix, then the items that count.
bool buildNotes (const juce::var& list, const juce::String& languageKey, const juce::String& prefix,
                 juce::String& title, juce::String& notes)
{
    auto* items = list.getArray();
    if (items == nullptr || items->isEmpty())
        return false;

    title = prefix + textMember (contents (items->getReference (0), languageKey), "title");
    notes.clear();
    for (const auto& item : *items)
    {
        if (!AnnouncementContent::countsForThisApplication (item, languageKey))
            continue;
        notes << "==============" << textMember (item, "version") << "=============="
              << "\r\n"
              << textMember (contents (item, languageKey), "body") << "\r\n";
    }
    return true;
}
} // namespace

bool AnnouncementContent::countsForThisApplication (const juce::var& item,
                                                    const juce::String& languageKey)
{
    const auto platform = member (contents (item, languageKey), "platform");
    auto* list = platform.getArray();
    if (list == nullptr)
        return false;
    for (const auto& p : *list)
    {
        if (p.isString() && p.toString() == "Mac")
            return true;
    }
    return false;
}

juce::String AnnouncementContent::linkTarget (const juce::String& url,
                                              const std::optional<juce::String>& machineId)
{
    if (!url.startsWithIgnoreCase ("https:") || !url.containsChar ('?'))
        return url;

    const auto base = url.upToFirstOccurrenceOf ("?", false, false);
    auto query = url.fromFirstOccurrenceOf ("?", false, false);
    juce::String fragment;
    if (query.containsChar ('#'))
    {
        fragment = query.fromFirstOccurrenceOf ("#", true, false);
        query = query.upToFirstOccurrenceOf ("#", false, false);
    }

    juce::StringArray parameters;
    parameters.addTokens (query, "&", {});
    juce::StringArray others;
    bool survey = false;
    for (const auto& p : parameters)
    {
        const auto name = p.upToFirstOccurrenceOf ("=", false, false);
        const auto value =
            juce::URL::removeEscapeChars (p.fromFirstOccurrenceOf ("=", false, false));
        if (!survey && name == "s" && value == "!SURVEYID!")
            survey = true;
        else
            others.add (p);
    }
    if (!survey)
        return url;

    if (machineId.has_value())
        others.add ("s=" + juce::URL::addEscapeChars (*machineId, true));

    auto target = base;
    if (!others.isEmpty())
        target << "?" << others.joinIntoString ("&");
    return target + fragment;
}

AnnouncementContent AnnouncementContent::build (
    const std::array<juce::String, AnnouncementService::kNumDocuments>& replies,
    const juce::String& languageKey, const std::optional<juce::String>& machineId,
    const AddressRule& isAllowedAddress)
{
    AnnouncementContent page;
    page.pageTitle = languageKey == "ja" ? juce::String (juce::CharPointer_UTF8 (
                                               "\xe3\x81\x8a\xe7\x9f\xa5\xe3\x82\x89\xe3\x81\x9b"))
                                         : juce::String ("Information");

    const auto top = parseJson (replies[AnnouncementService::kTopMessages]);
    auto* list = member (top, "top_message_info").getArray();
    if (list == nullptr)
        return page;

    page.hasAnnouncementList = true;
    for (const auto& item : *list)
    {
        if (countsForThisApplication (item, languageKey))
        {
            const auto c = contents (item, languageKey);
            page.announcements.push_back ({textMember (c, "title"), textMember (c, "body")});
        }
    }

    page.hasFirmwareNotes = buildNotes (
        member (parseJson (replies[AnnouncementService::kFirmwareRelease]), "fw_release_info"),
        languageKey, "Morlaine FW:", page.firmwareTitle, page.firmwareNotes);
    page.hasManagerNotes = buildNotes (
        member (parseJson (replies[AnnouncementService::kManagerRelease]), "mgr_release_info"),
        languageKey, "Morlaine Manager:", page.managerTitle, page.managerNotes);

    const auto urls =
        member (parseJson (replies[AnnouncementService::kUrlInformation]), "url_info");
    for (int n = 1; n <= kMaxLinks; ++n)
    {
        const auto entry = member (member (urls, juce::String (n)), languageKey);
        const auto comment = textMember (entry, "comment");
        const auto url = textMember (entry, "url");
        if (comment.isEmpty() || url.isEmpty())
            continue;
        // The rule judges the address that a click opens, after the machine id is put in: a url
        // that passes can be rebuilt into one that the opener refuses (too long), and a link
        // that cannot be opened is not shown.
        const auto target = linkTarget (url, machineId);
        if (isAllowedAddress && !isAllowedAddress (target))
            continue;
        page.links.push_back ({comment, url, target});
    }
    return page;
}
} // namespace online
