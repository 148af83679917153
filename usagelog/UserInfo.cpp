/*
 * Each getter or setter locks for one field only, so two getters called in a row can straddle a
 * signIn or logOut and return a mismatched pair.
 */
#include "usagelog/UserInfo.h"

juce::String UserInfo::getUid() const
{
    const juce::ScopedLock sl (m_lock);
    // The copy is made before sl unlocks.
    return m_uid;
}

void UserInfo::setUid (const juce::String& newUid)
{
    const juce::ScopedLock sl (m_lock);
    m_uid = newUid;
}

juce::String UserInfo::getEmail() const
{
    const juce::ScopedLock sl (m_lock);
    return m_email;
}

void UserInfo::setEmail (const juce::String& newEmail)
{
    const juce::ScopedLock sl (m_lock);
    m_email = newEmail;
}

bool UserInfo::isLoggedIn() const
{
    const juce::ScopedLock sl (m_lock);
    return m_loggedIn;
}

void UserInfo::setLoggedIn (bool shouldBeLoggedIn)
{
    const juce::ScopedLock sl (m_lock);
    m_loggedIn = shouldBeLoggedIn;
}

void UserInfo::signIn (const juce::String& newUid, const juce::String& newEmail)
{
    const juce::ScopedLock sl (m_lock);
    // Calling the setters instead would unlock between fields, exposing a new uid with the old
    // e-mail.
    m_uid = newUid;
    m_email = newEmail;
    m_loggedIn = true;
}

void UserInfo::logOut()
{
    const juce::ScopedLock sl (m_lock);
    // m_uid stays, so a non-empty uid doesn't imply a signed-in user.
    m_email.clear();
    m_loggedIn = false;
}
