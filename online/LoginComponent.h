// LoginComponent: the content of the "Login Form" window, 400 by 250: e-mail and password
// editors, "Login", "新規登録/Register" and "App Close".
//
// Login checks that both fields are filled ("Login Error" boxes otherwise), then asks the
// identity service on a worker (BackgroundRequest): the button is disabled until the answer is
// back, while the form stays modal. A success stores the account id and the e-mail as typed in
// the signed-in user record and ends the window's modal state with 1; a failure shows its
// "Login Error" box and keeps what was typed. Register opens the configured registration page
// through the platform opener; App Close ends the modal state with 3.
//
// Owns its children and its request; destroying the form (its window closed, the application
// quitting) cancels a running request, whose answer is then dropped unseen. Message thread only.
#pragma once

#include "online/service/BackgroundRequest.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class UserInfo;

class LoginComponent : public juce::Component, public juce::Button::Listener
{
public:
    static constexpr int kWidth = 400;
    static constexpr int kHeight = 250;
    static constexpr int kResultLogin = 1;
    static constexpr int kResultAppClose = 3;

    // user: the record a sign-in fills (the application's record when null).
    explicit LoginComponent (UserInfo* user = nullptr);
    ~LoginComponent() override;

    //==============================================================================
    void paint (juce::Graphics& g) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress& key) override;
    void inputAttemptWhenModal() override;
    void buttonClicked (juce::Button* button) override;

    //==============================================================================
    juce::TextEditor& getEmailEditor() const noexcept { return *m_pEmail; }
    juce::TextEditor& getPasswordEditor() const noexcept { return *m_pPassword; }
    juce::TextButton& getLoginButton() const noexcept { return *m_pLoginButton; }
    juce::TextButton& getRegisterButton() const noexcept { return *m_pRegisterButton; }
    juce::TextButton& getCloseButton() const noexcept { return *m_pCloseButton; }
    bool isRequestRunning() const noexcept { return m_request.isBusy(); }

private:
    void startLogin();
    void finishLogin (const juce::String& email, int result, const juce::String& uid);
    void endModalState (int result);

    UserInfo* m_pUser;
    std::unique_ptr<juce::TextEditor> m_pEmail;
    std::unique_ptr<juce::Label> m_pEmailCaption;
    std::unique_ptr<juce::TextEditor> m_pPassword;
    std::unique_ptr<juce::Label> m_pPasswordCaption;
    std::unique_ptr<juce::TextButton> m_pLoginButton;
    std::unique_ptr<juce::TextButton> m_pRegisterButton;
    std::unique_ptr<juce::TextButton> m_pCloseButton;
    online::BackgroundRequest m_request{"loginRequest"};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoginComponent)
};
