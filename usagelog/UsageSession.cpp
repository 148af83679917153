#include "usagelog/UsageSession.h"

namespace
{
struct SessionState
{
    juce::CriticalSection lock;
    juce::String sessionId;
};

SessionState& sessionState()
{
    static SessionState state;
    return state;
}
} // namespace

void UsageSession::setSessionId (const juce::String& sessionId)
{
    auto& state = sessionState();
    const juce::ScopedLock sl (state.lock);
    state.sessionId = sessionId;
}

juce::String UsageSession::getSessionId()
{
    auto& state = sessionState();
    const juce::ScopedLock sl (state.lock);
    return state.sessionId;
}

juce::String UsageSession::makeSessionId()
{
    return juce::Uuid().toString();
}

bool UsageSession::isValidSessionId (const juce::String& text)
{
    return text.length() == 32 && text.containsOnly ("0123456789abcdefABCDEF");
}
