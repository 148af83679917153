// The identity service's login, as the login form uses it.
//
// The request is a GET of the configured "accounts.login" endpoint with the query parameters
// "apiKey", "loginID" and "password", in this order (the service expects them in the query
// string), escaped as the framework escapes parameters (letters, digits and "_-.~" kept,
// everything else as %XX). It has an explicit time-out of kLoginTimeoutMs, keeps TLS
// verification on, and its address is never written to any log. A reply counts when it is a JSON
// object with the member "UID"; its text is the account id.
//
// Any thread (the form runs it on a worker). Failures come back as values; nothing throws.
#pragma once

#include "online/service/HttpClient.h"

#include <juce_core/juce_core.h>

namespace online
{
class IdentityService
{
public:
    static constexpr int kLoginTimeoutMs = 15000;

    enum eLoginResult
    {
        kLoginSucceeded = 0,
        kLoginNoNetwork,       // the request could not be opened
        kLoginConnectionError, // the reply is empty
        kLoginIncorrect        // the reply is not a JSON object with "UID"
    };

    struct Outcome
    {
        eLoginResult result = kLoginNoNetwork;
        juce::String uid;
    };

    // The request for the endpoint, key and what was typed (nothing trimmed).
    static juce::URL makeLoginRequest (const juce::String& endpoint, const juce::String& apiKey,
                                       const juce::String& loginId, const juce::String& password);

    // What a reply means.
    static Outcome interpretReply (const HttpClient::Result& reply);

    // Builds, sends and interprets the request; timeoutMs is for tests. Without an API key or
    // with an endpoint that is not allowed nothing is sent and the result is kLoginNoNetwork.
    static Outcome login (HttpClient& client, const juce::String& endpoint,
                          const juce::String& apiKey, const juce::String& loginId,
                          const juce::String& password, int timeoutMs = kLoginTimeoutMs);

    // The "Login Error" text of a failure ("" for success).
    static juce::String failureText (eLoginResult result);
};
} // namespace online
