#include "infra/AppConfig.h"

#include "infra/FileTools.h"
#include "infra/JsonTools.h"
#include "infra/TextTools.h"
#include "infra/ZnqLog.h"

#include <mutex>

#include <sys/stat.h>

#ifndef MORLAINE_USB_VENDOR_ID
#error "the compiled-in configuration defaults are missing (morlaine_config_defaults)"
#endif

namespace infra
{
namespace
{
// Writes one line about the configuration to the debug output. Never called with a value.
void reportConfig (const juce::String& text)
{
    juce::Logger::outputDebugString ("config: " + text);
}

bool isLoopbackHost (const juce::String& host)
{
    const auto h = host.toLowerCase();
    // The IPv6 form is compared with its brackets, because isAllowedEndpoint() passes the host
    // with them.
    if (h == "localhost" || h == "[::1]")
        return true;

    // 127.0.0.0/8 in dotted decimal form only.
    juce::StringArray parts;
    parts.addTokens (h, ".", {});
    if (parts.size() != 4 || parts[0] != "127")
        return false;

    for (const auto& p : parts)
    {
        if (p.isEmpty() || p.length() > 3 || !p.containsOnly ("0123456789") ||
            p.getIntValue() > 255)
            return false;
    }
    return true;
}

struct ConfigState
{
    std::mutex lock;
    bool loaded = false;
    AppConfig config;
};

ConfigState& state()
{
    // Created on first use, so callers do not depend on the order in which statics are
    // initialised, and the language makes that creation thread-safe.
    static ConfigState s;
    return s;
}

// A USB id from a number or from a text such as "0x1209" or "4617"; -1 when it is none.
int parseUsbId (const juce::var& value)
{
    if (value.isInt() || value.isInt64())
    {
        // The range is tested on 64 bits before narrowing; cut to 32 bits first, 4294971913 would
        // pass as 4617.
        const auto v = (juce::int64)value;
        return (v >= 0 && v <= 0xFFFF) ? (int)v : -1;
    }

    if (value.isString())
    {
        auto text = value.toString().trim();
        int base = 10;
        if (text.startsWithIgnoreCase ("0x"))
        {
            text = text.substring (2);
            base = 16;
        }

        // Five characters are enough for 65535 and keep the conversion within an int. The prefix
        // is already gone, so "0x1209" counts as four and gives 4617.
        if (text.isEmpty() || text.length() > 5)
            return -1;

        const auto allowed = base == 16 ? "0123456789abcdefABCDEF" : "0123456789";
        // Signs are not in the allowed set, so "-5" is refused here.
        if (!text.containsOnly (allowed))
            return -1;

        const auto v = base == 16 ? text.getHexValue32() : text.getIntValue();
        return (v >= 0 && v <= 0xFFFF) ? v : -1;
    }

    // Other types end here, including booleans and floating-point numbers such as 4617.0.
    return -1;
}
} // namespace

//==============================================================================
AppConfig AppConfig::defaults()
{
    AppConfig c;
    c.usbVendorId = MORLAINE_USB_VENDOR_ID;
    c.usbProductId = MORLAINE_USB_PRODUCT_ID;
    c.loginEndpoint = MORLAINE_LOGIN_ENDPOINT;
    c.registrationPage = MORLAINE_REGISTER_PAGE;
    c.announcementEndpoint = MORLAINE_ANNOUNCE_ENDPOINT;
    c.logEndpoint = MORLAINE_LOG_ENDPOINT;
    c.logUser = MORLAINE_LOG_USER;
    // identityApiKey, logPassword and instrumentSocketPath have no built-in value.
    return c;
}

juce::File AppConfig::applicationDataFolder()
{
    static const juce::File folder =
        juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
            .getChildFile ("VESKAR")
            .getChildFile ("Morlaine Manager");
    return folder;
}

juce::File AppConfig::configFile()
{
    return applicationDataFolder().getChildFile ("config.json");
}

bool AppConfig::isAllowedEndpoint (const juce::String& url)
{
    if (url.isEmpty() || url.length() > 2048)
        return false;

    // Printable ASCII only: no blanks, control characters or anything a URL parser might read
    // differently.
    for (auto c : url)
    {
        if (c <= 0x20 || c >= 0x7f)
            return false;
    }

    // The lower-case copy serves only to recognise the scheme. The text is ASCII by now, so
    // positions 8 and 7 fit the original as well.
    const auto lower = url.toLowerCase();
    juce::String rest;
    bool secure = false;
    if (lower.startsWith ("https://"))
    {
        rest = url.substring (8);
        secure = true;
    }
    else if (lower.startsWith ("http://"))
    {
        rest = url.substring (7);
    }
    else
    {
        return false;
    }

    // The authority ends at the first "/", "?" or "#".
    const auto end = rest.indexOfAnyOf ("/?#");
    const auto authority = end < 0 ? rest : rest.substring (0, end);
    // Some URL parsers read a backslash as "/", so they could find a different host in the same
    // text.
    if (authority.isEmpty() || authority.containsChar ('@') || authority.containsChar ('\\'))
        return false; // no credentials in URLs, no host-less URLs

    juce::String host = authority;
    juce::String port;
    if (authority.startsWithChar ('['))
    {
        const auto close = authority.indexOfChar (']');
        if (close < 0)
            return false;
        // The bracketed part is cut out first, so the colons of an IPv6 address are not taken for
        // a port separator: "[::1]:8080" gives host "[::1]" and port "8080".
        host = authority.substring (0, close + 1);
        const auto after = authority.substring (close + 1);
        if (after.isNotEmpty())
        {
            if (!after.startsWithChar (':'))
                return false;
            port = after.substring (1);
        }
    }
    else if (authority.containsChar (':'))
    {
        // Split at the first colon; with a second one, as in "a:b:1", the port becomes "b:1" and
        // fails the digit test below.
        host = authority.upToFirstOccurrenceOf (":", false, false);
        port = authority.fromFirstOccurrenceOf (":", false, false);
    }

    if (host.isEmpty() || host == "[]")
        return false;

    // A trailing colon leaves port empty, as if none were given, so "host:" needs the second test
    // to be refused.
    if (port.isNotEmpty() || authority.endsWithChar (':'))
    {
        // At most five digits are converted, so getIntValue() cannot overflow before the range
        // test.
        if (port.isEmpty() || port.length() > 5 || !port.containsOnly ("0123456789") ||
            port.getIntValue() < 1 || port.getIntValue() > 65535)
            return false;
    }

    // https may go to any host, plain http only to this machine.
    return secure || isLoopbackHost (host);
}

AppConfig AppConfig::loadFromText (const juce::String& jsonText, juce::StringArray* rejectedKeys)
{
    auto config = defaults();

    auto reject = [rejectedKeys] (const juce::String& key, const juce::String& why)
    {
        reportConfig ("\"" + key + "\" ignored: " + why);
        if (rejectedKeys != nullptr)
            rejectedKeys->add (key);
    };

    // Checked before anything is parsed: the file is read before the window opens, so a hostile
    // one must not be able to stop the application from starting.
    if (JsonTools::nestingDepth (jsonText) > JsonTools::kMaxDepth)
    {
        reportConfig ("config.json is nested deeper than " + juce::String (JsonTools::kMaxDepth) +
                      " levels; the built-in defaults are used");
        if (rejectedKeys != nullptr)
            rejectedKeys->add ("*");
        return config;
    }

    juce::var root;
    const auto parsed = JsonTools::parse (jsonText, root);
    auto* object = parsed.wasOk() && !root.isArray() ? root.getDynamicObject() : nullptr;
    if (object == nullptr)
    {
        reportConfig ("config.json is not a JSON object; the built-in defaults are used");
        if (rejectedKeys != nullptr)
            rejectedKeys->add ("*");
        return config;
    }

    auto takeString = [&] (const char* key, juce::String& target, bool endpoint)
    {
        if (!object->hasProperty (key))
            return;

        const auto& value = object->getProperty (key);
        if (!value.isString())
        {
            reject (key, "not a text");
            return;
        }

        const auto text = value.toString();
        if (endpoint && !isAllowedEndpoint (text))
        {
            reject (key, "an endpoint must be an https:// URL (http:// only to a loopback host)");
            return;
        }

        target = text;
    };

    auto takeId = [&] (const char* key, int& target)
    {
        if (!object->hasProperty (key))
            return;

        const auto id = parseUsbId (object->getProperty (key));
        if (id < 0)
        {
            reject (key, "not a USB id (0 to 0xFFFF)");
            return;
        }
        target = id;
    };

    takeId ("usbVendorId", config.usbVendorId);
    takeId ("usbProductId", config.usbProductId);
    takeString ("loginEndpoint", config.loginEndpoint, true);
    takeString ("identityApiKey", config.identityApiKey, false);
    takeString ("registrationPage", config.registrationPage, true);
    takeString ("announcementEndpoint", config.announcementEndpoint, true);
    takeString ("logEndpoint", config.logEndpoint, true);
    takeString ("logUser", config.logUser, false);
    takeString ("logPassword", config.logPassword, false);
    takeString ("instrumentSocketPath", config.instrumentSocketPath, false);

    if (config.instrumentSocketPath.isNotEmpty() &&
        !juce::File::isAbsolutePath (config.instrumentSocketPath))
    {
        reject ("instrumentSocketPath", "not an absolute path");
        config.instrumentSocketPath = {};
    }

    return config;
}

AppConfig AppConfig::loadFrom (const juce::File& json)
{
    if (!json.existsAsFile())
        return defaults();

    const auto size = json.getSize();
    if (size > kMaxFileSize)
    {
        reportConfig ("config.json is larger than " + juce::String (kMaxFileSize) +
                      " bytes; the built-in defaults are used");
        return defaults();
    }

    juce::MemoryBlock content;
    if (FileTools::readRegularFile (json, content, (size_t)kMaxFileSize).failed())
    {
        reportConfig ("config.json cannot be read; the built-in defaults are used");
        return defaults();
    }

    // The file may have grown between the size check and the read.
    if ((juce::int64)content.getSize() > kMaxFileSize)
        return defaults();

    const auto* bytes = static_cast<const char*> (content.getData());
    if (!TextTools::isValidUtf8 (bytes, content.getSize()))
    {
        reportConfig ("config.json is not UTF-8 text; the built-in defaults are used");
        return defaults();
    }

    return loadFromText (juce::String::fromUTF8 (bytes, (int)content.getSize()));
}

bool AppConfig::warnIfReadableByOthers (const juce::File& json)
{
    struct stat st
    {
    };
    if (::stat (json.getFullPathName().toRawUTF8(), &st) != 0 || (st.st_mode & 077) == 0)
        return false;
    ZnqLog::fprintf ("config.json holds secrets but can be read by other users (mode %03o); "
                     "make it private with: chmod 600 \"%s\"",
                     (unsigned int)(st.st_mode & 0777), json.getFullPathName().toRawUTF8());
    return true;
}

const AppConfig& AppConfig::get()
{
    auto& s = state();
    std::lock_guard<std::mutex> guard (s.lock);
    if (!s.loaded)
    {
        warnIfReadableByOthers (configFile()); // once: the file is read once
        s.config = loadFrom (configFile());
        s.loaded = true;
    }
    return s.config;
}

void AppConfig::setForTesting (const AppConfig& config)
{
    auto& s = state();
    std::lock_guard<std::mutex> guard (s.lock);
    s.config = config;
    // Marks the state as loaded, so that get() does not replace the given values with those of the
    // file.
    s.loaded = true;
}
} // namespace infra
