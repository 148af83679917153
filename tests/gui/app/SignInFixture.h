// The sign-in test bed: the shell's fixture with the configuration pointed at a loopback server
// that plays the identity and announcement services, a machine id, the account notice turned off
// and the stored sign-in step of the application; window lookups on the desktop.
#pragma once

#include "ShellFixture.h"
#include "common/DesktopWindows.h"
#include "http/HttpFixture.h"
#include "infra/AppConfig.h"
#include "online/LoginComponent.h"
#include "online/service/AnnouncementService.h"
#include "online/service/NoticeSetting.h"
#include "online/service/StoredCredential.h"

using morlaine::test::HttpFixture;
using morlaine::test::HttpReply;
using morlaine::test::pumpMessagesFor;
using morlaine::test::pumpMessagesUntil;

namespace signintest
{
using morlaine::test::findAlert;
using morlaine::test::findDialog;

class SignIn : public ShellFixture
{
protected:
    void SetUp() override
    {
        ShellFixture::SetUp();
        auto config = infra::AppConfig::defaults();
        config.loginEndpoint = server.url ("/accounts.login");
        config.identityApiKey = "Abcdefghijklmnopqrstu_12";
        config.announcementEndpoint = server.baseUrl();
        infra::AppConfig::setForTesting (config);

        machineIdFile = LogSender::getMachineIdFile();
        ASSERT_TRUE (machineIdFile.getParentDirectory().createDirectory());
        (void)LogSender::readOrCreateMachineId (machineIdFile);
        ASSERT_TRUE (online::NoticeSetting().setDoNotShowAgain());
        MainWindow::setStoredSignInStep (&MainContentComponent::signInWithStoredCredential);
    }

    void TearDown() override
    {
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        pumpMessagesFor (50);
        MainWindow::setStoredSignInStep ({});
        ShellFixture::TearDown();
        server.releaseHeldConnections();
        store.remove();
        online::NoticeSetting().file().deleteFile();
        online::AnnouncementService::defaultLastUpdateFile().deleteFile();
        infra::AppConfig::setForTesting (infra::AppConfig::defaults());
    }

    void serveAnnouncements (const char* lastUpdate)
    {
        const char* docs[][2] = {{"/top-messages", "top_message_info"},
                                 {"/fw-release-info", "fw_release_info"},
                                 {"/mgr-release-info", "mgr_release_info"},
                                 {"/url-information", "url_info"}};
        for (auto& d : docs)
            server.setReply ("GET", d[0],
                             HttpReply::json (juce::String ("{\"last_update\":\"") + lastUpdate +
                                              "\",\"" + d[1] + "\":[]}"));
    }

    LoginComponent* loginForm (MainWindow& w)
    {
        auto* dialog = w.getMainContent()->m_loginWindow.getComponent();
        return dialog != nullptr ? dynamic_cast<LoginComponent*> (dialog->getContentComponent())
                                 : nullptr;
    }

    HttpFixture server;
    online::StoredCredential store;
    juce::File machineIdFile;
};
} // namespace signintest
