#include "online/LoginComponent.h"

#include "widgets/AppAlertWindow.h"
#include "widgets/PlatformOpener.h"
#include "infra/AppConfig.h"
#include "online/service/IdentityService.h"
#include "usagelog/LogSender.h"
#include "usagelog/UserInfo.h"

namespace
{
void setUpEditor (juce::TextEditor& editor)
{
    editor.setMultiLine (false);
    editor.setReturnKeyStartsNewLine (false);
    editor.setEscapeAndReturnKeysConsumed (false);
    editor.setReadOnly (false);
    editor.setScrollbarsShown (true);
    editor.setCaretVisible (true);
    editor.setPopupMenuEnabled (true);
    editor.setColour (juce::TextEditor::textColourId, juce::Colours::black);
    editor.setColour (juce::TextEditor::backgroundColourId, juce::Colours::white);
    editor.setColour (juce::TextEditor::highlightColourId, juce::Colour (0xBFBCC5FFu));
}

void setUpCaption (juce::Label& label, juce::Rectangle<int> bounds)
{
    label.setFont (juce::Font (12.0f, juce::Font::plain).withTypefaceStyle ("Regular"));
    label.setJustificationType (juce::Justification::centredLeft);
    label.setEditable (false, false, false);
    label.setColour (juce::Label::textColourId, juce::Colours::black);
    label.setColour (juce::TextEditor::textColourId, juce::Colours::black);
    label.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x00000000));
    label.setBounds (bounds);
}

void setUpButton (juce::TextButton& button, juce::uint32 colour, juce::uint32 onColour,
                  juce::Rectangle<int> bounds)
{
    button.setColour (juce::TextButton::buttonColourId, juce::Colour (colour));
    button.setColour (juce::TextButton::buttonOnColourId, juce::Colour (onColour));
    button.setColour (juce::TextButton::textColourOffId, juce::Colours::black);
    button.setBounds (bounds);
}

void loginError (const juce::String& text)
{
    AppAlertWindow::showOkBox ({AppAlertWindow::kIconWarning, "Login Error", text});
}
} // namespace

//==============================================================================
LoginComponent::LoginComponent (UserInfo* user) : m_pUser (user)
{
    if (m_pUser == nullptr)
        m_pUser = LogSender::getUserInfo();

    m_pEmail = std::make_unique<juce::TextEditor> ("text_mailAddress");
    setUpEditor (*m_pEmail);
    addAndMakeVisible (m_pEmail.get());

    m_pEmailCaption = std::make_unique<juce::Label> ("new label", TRANS ("e-mail:"));
    setUpCaption (*m_pEmailCaption, {40, 32, 80, 24});
    addAndMakeVisible (m_pEmailCaption.get());

    m_pPassword = std::make_unique<juce::TextEditor> ("text_password", (juce::juce_wchar)'*');
    setUpEditor (*m_pPassword);
    addAndMakeVisible (m_pPassword.get());

    m_pPasswordCaption = std::make_unique<juce::Label> ("new label 2", TRANS ("password:"));
    setUpCaption (*m_pPasswordCaption, {40, 80, 80, 21});
    addAndMakeVisible (m_pPasswordCaption.get());

    m_pLoginButton = std::make_unique<juce::TextButton> ("button_login");
    m_pLoginButton->setButtonText (TRANS ("Login"));
    setUpButton (*m_pLoginButton, 0xFFCFFFD1, 0xFF8BD38E, {40, 136, 320, 32});
    m_pLoginButton->addShortcut (juce::KeyPress (juce::KeyPress::returnKey));
    m_pLoginButton->addListener (this);
    addAndMakeVisible (m_pLoginButton.get());

    m_pRegisterButton = std::make_unique<juce::TextButton> ("button_create");
    m_pRegisterButton->setButtonText (juce::String (
        juce::CharPointer_UTF8 ("\xe6\x96\xb0\xe8\xa6\x8f\xe7\x99\xbb\xe9\x8c\xb2/Register")));
    setUpButton (*m_pRegisterButton, 0xFFE3E3E3, 0xFFB7B7B7, {40, 208, 120, 24});
    m_pRegisterButton->addListener (this);
    addAndMakeVisible (m_pRegisterButton.get());

    m_pCloseButton = std::make_unique<juce::TextButton> ("button_Close");
    m_pCloseButton->setButtonText (TRANS ("App Close"));
    setUpButton (*m_pCloseButton, 0xFFFF5F5F, 0xFFB7B7B7, {240, 208, 120, 24});
    m_pCloseButton->addListener (this);
    addAndMakeVisible (m_pCloseButton.get());

    setSize (kWidth, kHeight);
}

LoginComponent::~LoginComponent()
{
    m_request.cancel();
    m_pLoginButton->removeListener (this);
    m_pRegisterButton->removeListener (this);
    m_pCloseButton->removeListener (this);
}

//==============================================================================
void LoginComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xFFEDEDEDu));
    g.setColour (juce::Colours::black);
    g.setFont (juce::Font (25.0f, juce::Font::plain).withTypefaceStyle ("Regular"));
    g.drawText (TRANS ("Login"), 99, 6, 200, 30, juce::Justification::centred, true);
}

void LoginComponent::resized()
{
    m_pEmail->setBounds (40, 56, 320, 24);
    m_pPassword->setBounds (40, 104, 320, 24);
}

bool LoginComponent::keyPressed (const juce::KeyPress&)
{
    return false;
}

void LoginComponent::inputAttemptWhenModal()
{
    // A click on the form while the account notice is up is ignored quietly.
}

void LoginComponent::buttonClicked (juce::Button* button)
{
    if (button == m_pLoginButton.get())
        startLogin();
    else if (button == m_pRegisterButton.get())
        (void)PlatformOpener::openUrl (infra::AppConfig::get().registrationPage);
    else if (button == m_pCloseButton.get())
        endModalState (kResultAppClose);
}

//==============================================================================
void LoginComponent::startLogin()
{
    if (m_request.isBusy())
        return;

    const auto email = m_pEmail->getText();
    const auto password = m_pPassword->getText();
    if (email.isEmpty())
    {
        loginError ("Please enter your email address.");
        return;
    }
    if (password.isEmpty())
    {
        loginError ("Please enter your password.");
        return;
    }

    const auto& config = infra::AppConfig::get();
    auto outcome = std::make_shared<online::IdentityService::Outcome>();
    m_pLoginButton->setEnabled (false);
    m_request.start (
        [outcome, endpoint = config.loginEndpoint, key = config.identityApiKey, email,
         password] (online::HttpClient& client)
        { *outcome = online::IdentityService::login (client, endpoint, key, email, password); },
        [this, outcome, email] { finishLogin (email, outcome->result, outcome->uid); });
}

void LoginComponent::finishLogin (const juce::String& email, int result, const juce::String& uid)
{
    m_pLoginButton->setEnabled (true);
    if (result != online::IdentityService::kLoginSucceeded)
    {
        loginError (
            online::IdentityService::failureText ((online::IdentityService::eLoginResult)result));
        return;
    }

    if (m_pUser != nullptr)
    {
        m_pUser->setUid (uid);
        m_pUser->setEmail (email);
    }
    endModalState (kResultLogin);
}

void LoginComponent::endModalState (int result)
{
    if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
    {
        window->exitModalState (result);
        if (result == kResultLogin)
            window->setVisible (false);
    }
}
