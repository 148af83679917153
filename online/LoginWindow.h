// LoginWindow: the windows around the login form.
//
// createLoginForm fills the caller's launch options ("Login Form", white, a new LoginComponent as
// owned content, centred on the screen, escape does not close it, not resizable) and creates the
// dialog with the framework's own title bar and no title-bar buttons; the caller enters it as a
// modal window. ShowLoginInformation shows the account notice: the Japanese and English notice
// texts, a "do not show again" toggle under each and "OK"; "OK" with either toggle ticked writes
// the notice setting (NoticeSetting), after which the notice never appears again.
//
// No state; message thread only. The notice window owns its labels and toggles and is deleted
// by the framework when dismissed.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class UserInfo;

class LoginWindow
{
public:
    // The notice texts, as shown.
    static juce::String japaneseNoticeText();
    static juce::String englishNoticeText();

    static juce::DialogWindow* createLoginForm (juce::DialogWindow::LaunchOptions& options,
                                                UserInfo* user = nullptr);

    // Shows the account notice as an asynchronous modal window and returns it (owned by the
    // framework; deleted when dismissed).
    static juce::AlertWindow* ShowLoginInformation (juce::File applicationDataFolder = {});
};
