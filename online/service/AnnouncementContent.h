// What the Information page shows, read from the four announcement documents for one language.
//
// The documents come from the network, so every member is optional: a missing member reads as an
// empty text, a member of the wrong kind as missing. An announcement or release note counts for
// this application when its "platform" list for the language holds the text "Mac" exactly.
// Links are taken from "url_info" members "1" to "5" in order, only when both comment and url
// are non-empty and the address that a click opens (the target below, after any rebuild)
// passes the given address rule (the opener's own check); they fill the slots from the first
// one. In a link whose query has s=!SURVEYID!, the machine id replaces that value (moved to the
// end of the query) only when the address is https: and there is a machine id; any other link
// keeps its address as received.
//
// Pure functions; any thread.
#pragma once

#include "online/service/AnnouncementService.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>
#include <vector>

namespace online
{
struct AnnouncementContent
{
    static constexpr int kMaxLinks = 5;
    static constexpr int kBaseHeight = 680;
    static constexpr int kLinkHeight = 50;

    struct Announcement
    {
        juce::String title;
        juce::String body;
    };

    struct Link
    {
        juce::String comment;
        juce::String text;   // the url as received (button text and tooltip)
        juce::String target; // the address opened on a click
    };

    juce::String pageTitle;

    // False when "top_message_info" is not a list: then nothing below it is filled either.
    bool hasAnnouncementList = false;
    std::vector<Announcement> announcements; // those that count, in order

    bool hasFirmwareNotes = false; // "fw_release_info" is a list with an item
    juce::String firmwareTitle;
    juce::String firmwareNotes;

    bool hasManagerNotes = false; // "mgr_release_info" is a list with an item
    juce::String managerTitle;
    juce::String managerNotes;

    std::vector<Link> links;

    int pageHeight() const noexcept { return kBaseHeight + kLinkHeight * (int)links.size(); }

    //==============================================================================
    using AddressRule = std::function<bool (const juce::String&)>;

    // languageKey is "ja" or "en"; machineId is the installation's id (none when there is no
    // usable one). isAllowedAddress judges each link's target.
    static AnnouncementContent
    build (const std::array<juce::String, AnnouncementService::kNumDocuments>& replies,
           const juce::String& languageKey, const std::optional<juce::String>& machineId,
           const AddressRule& isAllowedAddress);

    // The link target for a url (the SURVEYID rule above).
    static juce::String linkTarget (const juce::String& url,
                                    const std::optional<juce::String>& machineId);

    // Whether an item's "platform" for the language holds "Mac".
    static bool countsForThisApplication (const juce::var& item, const juce::String& languageKey);
};
} // namespace online
