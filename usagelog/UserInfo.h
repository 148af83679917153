// The signed-in user record: the account id, the login id as typed and the signed-in flag.
//
// One instance lives for the whole run; the application shell owns it (reached through
// MainContentComponent::getUserInfoInstance) and hands it to LogSender::setUserInfo so that usage
// events carry the account id. The sign-in writes it on the message thread while the protocol
// thread reads the account id for the instrument's log lines, so every field is guarded by one
// lock: any thread may call any operation. Logout clears the e-mail and the flag and keeps the
// account id, so events recorded after a logout still carry it.
#pragma once

#include <juce_core/juce_core.h>

class UserInfo
{
public:
    UserInfo() = default;

    //==============================================================================
    juce::String getUid() const;
    void setUid (const juce::String& newUid);

    juce::String getEmail() const;
    void setEmail (const juce::String& newEmail);

    bool isLoggedIn() const;
    void setLoggedIn (bool shouldBeLoggedIn);

    //==============================================================================
    // A completed sign-in: account id, e-mail and flag change together.
    void signIn (const juce::String& newUid, const juce::String& newEmail);

    // A confirmed logout: clears the e-mail and the flag, keeps the account id.
    void logOut();

private:
    mutable juce::CriticalSection m_lock;
    juce::String m_uid;
    juce::String m_email;
    bool m_loggedIn = false;

    JUCE_DECLARE_NON_COPYABLE (UserInfo)
};
