#include "online/LoginWindow.h"

#include "widgets/TransientOwner.h"
#include "online/LoginComponent.h"
#include "online/service/NoticeSetting.h"

namespace
{
// The notice window owns the components it shows; they go with it.
class NoticeWindow final : public juce::AlertWindow
{
public:
    NoticeWindow() : juce::AlertWindow ("Information", {}, juce::MessageBoxIconType::InfoIcon)
    {
        japanese.setText (LoginWindow::japaneseNoticeText(), juce::dontSendNotification);
        japanese.setSize (275, 125);
        japanese.setFont (juce::Font (10.0f));
        japanese.setMinimumHorizontalScale (1.0f);
        addCustomComponent (&japanese);

        japaneseToggle.setButtonText (
            juce::String (juce::CharPointer_UTF8 ("\xe6\xac\xa1\xe5\x9b\x9e\xe4\xbb\xa5\xe9\x99\x8d"
                                                  "\xe8\xa1\xa8\xe7\xa4\xba\xe3\x81\x97\xe3\x81\xaa"
                                                  "\xe3\x81\x84")));
        japaneseToggle.setSize (200, 24);
        addCustomComponent (&japaneseToggle);

        english.setText (LoginWindow::englishNoticeText(), juce::dontSendNotification);
        english.setSize (275, 125);
        english.setFont (juce::Font (12.0f));
        addCustomComponent (&english);

        englishToggle.setButtonText ("Do not show this message again.");
        englishToggle.setSize (200, 24);
        addCustomComponent (&englishToggle);

        addButton ("OK", 1);
        TransientOwner::follow (*this);
    }

    juce::Label japanese;
    juce::ToggleButton japaneseToggle;
    juce::Label english;
    juce::ToggleButton englishToggle;
};
} // namespace

juce::String LoginWindow::japaneseNoticeText()
{
    return juce::String (juce::CharPointer_UTF8 (
        "Morlaine Manager \xe3\x81\xa7\xe3\x81\xaf\xe3\x80\x81\xe3\x82\xa2\xe3\x83\x83\xe3\x83\x97"
        "\xe3\x83\x87\xe3\x83\xbc\xe3\x83\x88\xe6\x8f\x90\xe4\xbe\x9b\xe3\x82\x84\xe3\x82\xb5\xe3"
        "\x83\x9d\xe3\x83\xbc\xe3\x83\x88\n\xe4\xbd\x93\xe5\x88\xb6\xe3\x81\xae\xe5\x90\x91\xe4"
        "\xb8\x8a\xe3\x82\x92\xe7\x9b\xae\xe7\x9a\x84\xe3\x81\xa8\xe3\x81\x97\xe3\x81\xa6\xe3\x80"
        "\x81\xe3\x82\xa2\xe3\x82\xab\xe3\x82\xa6\xe3\x83\xb3\xe3\x83\x88\xe7\x99\xbb\xe9\x8c\xb2"
        "\xe5\x8f\x8a\xe3\x81\xb3\xe3\x83\xad\xe3\x82\xb0\xe3\x82\xa4\xe3\x83\xb3\xe6\xa9\x9f\xe8"
        "\x83\xbd\xe3\x82\x92\xe8\xbf\xbd\xe5\x8a\xa0\xe3\x81\x97\xe3\x81\xbe\xe3\x81\x97\xe3\x81"
        "\x9f\xe3\x80\x82\n\xe3\x81\x93\xe3\x82\x8c\xe3\x81\xab\xe3\x82\x88\xe3\x82\x8a\xe3\x80"
        "\x81\xe5\xb0\x86\xe6\x9d\xa5\xe7\x9a\x84\xe3\x81\xaa\xe6\xa9\x9f\xe8\x83\xbd\xe6\x94\xb9"
        "\xe5\x96\x84\xe3\x82\x84\xe4\xb8\x8d\xe5\x85\xb7\xe5\x90\x88\xe5\xaf\xbe\xe5\xbf\x9c\xe3"
        "\x82\x92\xe3\x82\x88\xe3\x82\x8a\xe7\xa2\xba\xe5\xae\x9f\xe3\x81\xab\xe8\xa1\x8c\xe3\x81"
        "\x88\xe3\x82\x8b\xe3\x82\x88\xe3\x81\x86\xe3\x81\xab\xe3\x81\xaa\xe3\x82\x8a\xe3\x81\xbe"
        "\xe3\x81\x99\xe3\x80\x82\n\xe7\x99\xbb\xe9\x8c\xb2\xe3\x81\x95\xe3\x82\x8c\xe3\x81\x9f"
        "\xe6\x83\x85\xe5\xa0\xb1\xe3\x81\xafMorlaine\xe6\x9c\xac\xe4\xbd\x93\xe3\x81\x8a\xe3\x82"
        "\x88\xe3\x81\xb3\xe3\x82\xb5\xe3\x83\x9d\xe3\x83\xbc\xe3\x83\x88\xe5\x93\x81\xe8\xb3\xaa"
        "\xe3\x81\xae\xe5\x90\x91\xe4\xb8\x8a\xe3\x81\xae\xe3\x81\x9f\xe3\x82\x81\xe3\x81\xab\xe5"
        "\x88\xa9\xe7\x94\xa8\xe3\x81\x97\xe3\x81\xbe\xe3\x81\x99\xe3\x80\x82"));
}

juce::String LoginWindow::englishNoticeText()
{
    return "We've added account registration and login functionality for Morlaine Manager.Now "
           "you can get software updates and other support information easily, such as new "
           "features, improvements, and bug fixes, via your Orvanti account.Registered "
           "information will be used to enhance the Morlaine hardware functionality and further "
           "improve our support.";
}

juce::DialogWindow* LoginWindow::createLoginForm (juce::DialogWindow::LaunchOptions& options,
                                                  UserInfo* user)
{
    options.dialogTitle = "Login Form";
    options.dialogBackgroundColour = juce::Colours::white;
    options.content.setOwned (new LoginComponent (user));
    options.componentToCentreAround = nullptr;
    options.escapeKeyTriggersCloseButton = false;
    options.resizable = false;
    options.useNativeTitleBar = false;

    auto* window = options.create();
    TransientOwner::follow (*window);
    window->setUsingNativeTitleBar (false);
    window->setTitleBarButtonsRequired (0, false);
    window->repaint();
    return window;
}

juce::AlertWindow* LoginWindow::ShowLoginInformation (juce::File applicationDataFolder)
{
    auto* notice = new NoticeWindow();
    notice->enterModalState (
        true,
        juce::ModalCallbackFunction::create (
            [notice, applicationDataFolder] (int result)
            {
                if (result == 1 && (notice->japaneseToggle.getToggleState() ||
                                    notice->englishToggle.getToggleState()))
                    (void)online::NoticeSetting (applicationDataFolder).setDoNotShowAgain();
            }),
        true);
    return notice;
}
