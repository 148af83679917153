// The application's configuration: the instrument's USB ids, the endpoints of the three outside
// services and their credentials, and the socket path of the instrument bridge used by test and
// demonstration builds.
//
// The values that are not secret have compiled-in defaults (set at build time). A file
// "config.json" in the application data folder overrides them; it is read once, on the first
// get(). Secrets (the identity service's API key, the log collection password) have no built-in
// value: they come from config.json only, and a feature whose secret is empty must not run.
// Secrets are never written to any log by this class.
//
// Endpoints are accepted only as https:// URLs, or http:// URLs whose host is a loopback address
// (127.0.0.1, ::1, localhost); a rejected value keeps the default and writes one line to the
// debug output. A file that cannot be read, is too large or is not a JSON object leaves every
// default in place.
//
// Threads: get() may be called from any thread; the record never changes after it has been
// read, except through setForTesting(), which tests call before anything reads the record.
#pragma once

#include <juce_core/juce_core.h>

namespace infra
{
struct AppConfig
{
    int usbVendorId = 0;
    int usbProductId = 0;
    juce::String loginEndpoint;
    juce::String identityApiKey;   // secret: from config.json only
    juce::String registrationPage; // the account registration page the login form opens
    juce::String announcementEndpoint;
    juce::String logEndpoint;
    juce::String logUser;
    juce::String logPassword; // secret: from config.json only
    juce::String instrumentSocketPath;

    //==============================================================================
    // The compiled-in defaults (no secret among them).
    static AppConfig defaults();

    // The record of this run: read once from config.json in the application data folder.
    static const AppConfig& get();

    // The defaults overridden by the given file. A missing, unreadable, oversized or malformed
    // file gives the defaults; each rejected value keeps its default.
    static AppConfig loadFrom (const juce::File& json);

    // Overrides from JSON text; the same rules as loadFrom. Rejected keys are added to
    // rejectedKeys when given (their values are never reported).
    static AppConfig loadFromText (const juce::String& jsonText,
                                   juce::StringArray* rejectedKeys = nullptr);

    // Replaces the record that get() returns.
    static void setForTesting (const AppConfig&);

    // https://host..., or http:// to a loopback host; nothing else (no credentials in the URL).
    static bool isAllowedEndpoint (const juce::String& url);

    //==============================================================================
    // The per-user folder where the application keeps its own files:
    // <user application data>/VESKAR/Morlaine Manager.
    static juce::File applicationDataFolder();

    // config.json in that folder.
    static juce::File configFile();

    // Writes one log line (with the command that mends it) and returns true when the file can
    // be read by its group or by others: it holds the service secrets. get() checks once.
    static bool warnIfReadableByOthers (const juce::File& json);

    // The largest config.json that is read.
    static constexpr juce::int64 kMaxFileSize = 64 * 1024;
};
} // namespace infra
