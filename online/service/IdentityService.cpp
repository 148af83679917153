#include "online/service/IdentityService.h"

#include "infra/AppConfig.h"
#include "online/service/OnlineIo.h"

namespace online
{
juce::URL IdentityService::makeLoginRequest (const juce::String& endpoint,
                                             const juce::String& apiKey,
                                             const juce::String& loginId,
                                             const juce::String& password)
{
    return juce::URL (endpoint)
        .withParameter ("apiKey", apiKey)
        .withParameter ("loginID", loginId)
        .withParameter ("password", password);
}

IdentityService::Outcome IdentityService::interpretReply (const HttpClient::Result& reply)
{
    Outcome outcome;
    if (!reply.opened)
        return outcome; // kLoginNoNetwork

    if (reply.body.isEmpty())
    {
        outcome.result = kLoginConnectionError;
        return outcome;
    }

    const auto document = parseJson (reply.body);
    auto* object = document.isArray() ? nullptr : document.getDynamicObject();
    // The account id is text or a number; anything else (an object, a list, null) names nobody.
    const auto uid = object != nullptr ? object->getProperty ("UID") : juce::var();
    if (object == nullptr || !object->hasProperty ("UID") ||
        !(uid.isString() || uid.isInt() || uid.isInt64() || uid.isDouble()))
    {
        outcome.result = kLoginIncorrect;
        return outcome;
    }

    outcome.result = kLoginSucceeded;
    outcome.uid = uid.toString();
    return outcome;
}

IdentityService::Outcome IdentityService::login (HttpClient& client, const juce::String& endpoint,
                                                 const juce::String& apiKey,
                                                 const juce::String& loginId,
                                                 const juce::String& password, int timeoutMs)
{
    // Without a key or with an endpoint that is not allowed, the password goes nowhere.
    if (apiKey.isEmpty() || !infra::AppConfig::isAllowedEndpoint (endpoint))
        return {};
    return interpretReply (
        client.get (makeLoginRequest (endpoint, apiKey, loginId, password), timeoutMs));
}

juce::String IdentityService::failureText (eLoginResult result)
{
    switch (result)
    {
    case kLoginNoNetwork:
        return "No network connected.";
    case kLoginConnectionError:
        return "Connection error.";
    case kLoginIncorrect:
        return "Incorrect email or password.";
    case kLoginSucceeded:
        break;
    }
    return {};
}
} // namespace online
