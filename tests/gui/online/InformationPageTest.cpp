// The Information page: its children, filling and paging, the language change, links opened
// through the opener, the window's size, and the ABOUT screen that shows it.
#include "OnlineGuiSupport.h"
#include "online/InformationComponent.h"
#include "screens/SettingView.h"
#include "usagelog/LogSender.h"
#include "widgets/ResourceManager.h"

using morlaine::test::HttpFixture;
using morlaine::test::HttpReply;
using morlaine::test::pumpMessagesUntil;
using onlinetest::announcement;
using onlinetest::document;

namespace
{
const juce::String
    kJapaneseNone (juce::CharPointer_UTF8 ("\xe3\x81\x8a\xe7\x9f\xa5\xe3\x82\x89\xe3\x81\x9b\xe6"
                                           "\x83\x85\xe5\xa0\xb1\xe7\x84\xa1\xe3\x81\x97"));

// Three announcements in English, one in Japanese; two firmware notes; links 1 and 3.
std::array<juce::String, 4> sampleReplies()
{
    const auto top = "[" + announcement ("A", "a", R"(["Mac"])", R"(["Win"])") + "," +
                     announcement ("B", "b", R"(["Mac"])", R"(["Win"])") + "," +
                     announcement ("C", "c", R"(["Mac","Win"])", R"(["Mac"])") + "]";
    const auto fw = "[{\"version\":\"1.3\"," +
                    announcement ("FW", "fix", R"(["Mac"])", R"(["Mac"])").substring (1);
    const auto urls = juce::String (
        R"j({"1":{"en":{"comment":"one","url":"https://a.invalid/1"}},)j"
        R"j("2":{"en":{"comment":"","url":"https://a.invalid/2"}},)j"
        R"j("3":{"en":{"comment":"three","url":"https://a.invalid/q?s=!SURVEYID!"}},)j"
        R"j("4":{"en":{"comment":"bad","url":"javascript:alert(1)"}}})j");
    return {document ("top_message_info", top, "2024-01-01"),
            document ("fw_release_info", fw + "]", "2024-01-01"),
            document ("mgr_release_info", "[]", "2024-01-01"),
            document ("url_info", urls, "2024-01-01")};
}

class InformationPage : public ::testing::Test
{
protected:
    void SetUp() override
    {
        online::LanguageCode::setSourceForTesting ([] { return juce::String ("en"); });
    }
    void TearDown() override
    {
        online::LanguageCode::setSourceForTesting ({});
        onlinetest::closeAllModals();
    }
};
} // namespace

TEST_F (InformationPage, ChildrenStartWithTheirNamesPlacesAndTexts)
{
    InformationComponent page;
    EXPECT_EQ (page.getWidth(), 600);
    EXPECT_EQ (page.getHeight(), 930);
    EXPECT_EQ (page.getNumChildComponents(), 21);
    struct Case
    {
        juce::Component* child;
        const char* name;
        juce::Rectangle<int> bounds;
    };
    const Case cases[] = {
        {&page.getAnnouncementTitle(), "label_infoTitle", {20, 64, 560, 30}},
        {&page.getFirmwareTitle(), "label_FWReleaseTitle", {20, 260, 560, 30}},
        {&page.getLanguageChoice(), "new combo box", {434, 11, 150, 24}},
        {&page.getFirmwareNotes(), "textEditor_FWReleaseMessage", {20, 290, 560, 148}},
        {&page.getManagerTitle(), "label_MngReleaseTitle", {20, 448, 560, 30}},
        {&page.getManagerNotes(), "textEditor_MngReleaseMessage", {20, 478, 560, 150}},
        {&page.getNextButton(), "button_back", {338, 215, 30, 24}},
        {&page.getPreviousButton(), "button_prev", {232, 215, 30, 24}},
        {&page.getPageNumber(), "label_page", {280, 215, 40, 24}},
        {&page.getAnnouncementText(), "textEditor_infoMessage", {20, 94, 560, 114}},
        {&page.getPageTitle(), "new label", {225, 8, 150, 24}},
        {&page.getLinkComment (0), "label_Link1Comment", {20, 660, 560, 24}},
        {&page.getLinkComment (4), "label_Link5Comment", {20, 860, 560, 24}},
        {&page.getLinkButton (0), "", {20, 684, 560, 24}},
        {&page.getLinkButton (4), "", {20, 884, 560, 24}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (c.child->getName(), c.name);
        EXPECT_EQ (c.child->getBounds(), c.bounds);
    }
    EXPECT_EQ (page.getPageTitle().getText(), "Information");
    EXPECT_EQ (page.getPageNumber().getText(), "1");
    EXPECT_EQ (page.getNextButton().getButtonText(), ">>");
    EXPECT_EQ (page.getLanguageChoice().getSelectedId(), InformationComponent::kEnglishId);
}

TEST_F (InformationPage, TheSystemLanguagePresetsTheChoice)
{
    struct Case
    {
        const char* code;
        int id;
        const char* key;
    };
    // Every language but Japanese shows (and reads) English; no language (C.UTF-8) too.
    const Case cases[] = {{"ja", 1, "ja"}, {"en", 2, "en"},  {"de", 2, "en"}, {"fr", 2, "en"},
                          {"zh", 2, "en"}, {"jpn", 2, "en"}, {"", 2, "en"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.code);
        online::LanguageCode::setSourceForTesting ([code = juce::String (c.code)] { return code; });
        InformationComponent page;
        EXPECT_EQ (page.getLanguageChoice().getSelectedId(), c.id);
        EXPECT_EQ (page.languageKey(), c.key);
    }
}

TEST_F (InformationPage, FillingPagingAndLinks)
{
    const auto machineId = LogSender::getMachineIdFile();
    ASSERT_TRUE (machineId.getParentDirectory().createDirectory());
    ASSERT_TRUE (machineId.replaceWithText ("00112233445566778899aabbccddeeff"));

    InformationComponent page;
    page.setReplies (sampleReplies());
    page.setTitleAndMessage();

    EXPECT_EQ (page.getAnnouncementTitle().getText(), "A");
    EXPECT_EQ (page.getAnnouncementText().getText(), "a");
    EXPECT_EQ (page.getFirmwareTitle().getText(), "Morlaine FW:FW");
    EXPECT_EQ (page.getFirmwareNotes().getText(), "==============1.3==============\nfix\n");
    EXPECT_EQ (page.getManagerTitle().getText(), "\n"); // an empty list keeps the section
    EXPECT_EQ (page.getHeight(), 780);
    EXPECT_EQ (page.getPageTitle().findColour (juce::Label::textColourId), juce::Colours::white);

    // Links 1 and 3 in slots 0 and 1; the javascript: one is not shown at all.
    EXPECT_TRUE (page.getLinkButton (0).isVisible());
    EXPECT_TRUE (page.getLinkButton (1).isVisible());
    EXPECT_FALSE (page.getLinkButton (2).isVisible());
    EXPECT_FALSE (page.getLinkComment (2).isVisible());
    EXPECT_EQ (page.getLinkComment (1).getText(), "three");
    EXPECT_EQ (page.getLinkButton (1).getButtonText(), "https://a.invalid/q?s=!SURVEYID!");
    EXPECT_EQ (page.getLinkButton (1).getTooltip(), "https://a.invalid/q?s=!SURVEYID!");
    EXPECT_EQ (page.getLinkButton (1).getTarget(),
               "https://a.invalid/q?s=00112233445566778899aabbccddeeff");

    struct Step
    {
        juce::Button* button;
        const char* title;
        const char* number;
    };
    const Step steps[] = {
        {&page.getNextButton(), "B", "2"},     {&page.getNextButton(), "C", "3"},
        {&page.getNextButton(), "A", "1"},     {&page.getPreviousButton(), "C", "3"},
        {&page.getPreviousButton(), "B", "2"},
    };
    for (const auto& s : steps)
    {
        s.button->triggerClick();
        pumpMessagesUntil ([&] { return page.getAnnouncementTitle().getText() == s.title; }, 1000);
        EXPECT_EQ (page.getAnnouncementTitle().getText(), s.title);
        EXPECT_EQ (page.getPageNumber().getText(), s.number);
    }

    // A link click goes through the opener with the rebuilt target.
    onlinetest::RecordingOpener opener;
    page.getLinkButton (1).triggerClick();
    const auto args = opener.waitForRecord();
    ASSERT_EQ (args.size(), 1);
    EXPECT_EQ (args[0], "https://a.invalid/q?s=00112233445566778899aabbccddeeff");
}

TEST_F (InformationPage, ASurveyLinkShowsOnlyWhenTheOpenerTakesTheAddressWithTheMachineId)
{
    // The id file as another tool may leave it, with a line end: the link carries the id itself.
    const juce::String id = "00112233445566778899aabbccddeeff";
    const auto machineId = LogSender::getMachineIdFile();
    ASSERT_TRUE (machineId.getParentDirectory().createDirectory());
    ASSERT_TRUE (machineId.replaceWithText (id + "\n", false, false, "\n"));

    // "s=!SURVEYID!&" goes and "&s=" and the id come: a target is 22 characters longer than its
    // url. The opener takes addresses of up to 8,192 characters.
    auto url = [] (int length)
    {
        const juce::String start = "https://a.invalid/q?s=!SURVEYID!&p=";
        return start + juce::String::repeatedString ("x", length - start.length());
    };
    const auto fits = url (8192 - 22);
    const auto tooLong = url (8192);
    ASSERT_TRUE (PlatformOpener::isAllowedAddress (tooLong)); // the url alone passes
    auto replies = sampleReplies();
    replies[3] =
        document ("url_info",
                  R"j({"1":{"en":{"comment":"fits","url":")j" + fits +
                      R"j("}},"2":{"en":{"comment":"too long","url":")j" + tooLong + "\"}}}",
                  "2024-01-01");

    InformationComponent page;
    page.setReplies (replies);
    page.setTitleAndMessage();
    EXPECT_EQ (page.getHeight(), 730); // one link
    EXPECT_TRUE (page.getLinkButton (0).isVisible());
    EXPECT_FALSE (page.getLinkButton (1).isVisible());
    EXPECT_EQ (page.getLinkComment (0).getText(), "fits");
    const auto target = page.getLinkButton (0).getTarget();
    EXPECT_EQ (target.length(), 8192);
    EXPECT_TRUE (target.endsWith ("&s=" + id));

    onlinetest::RecordingOpener opener;
    page.getLinkButton (0).triggerClick();
    const auto args = opener.waitForRecord();
    ASSERT_EQ (args.size(), 1);
    EXPECT_EQ (args[0], target);
}

TEST_F (InformationPage, ALanguageWithFewerAnnouncementsGoesBackToTheFirstPage)
{
    InformationComponent page;
    page.setReplies (sampleReplies());
    page.setTitleAndMessage();
    page.getNextButton().triggerClick();
    page.getNextButton().triggerClick();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return page.getCurrentIndex() == 2; }, 1000));

    // Japanese holds one announcement (C): index 2 would be past its end.
    page.getLanguageChoice().setSelectedId (InformationComponent::kJapaneseId,
                                            juce::sendNotificationSync);
    EXPECT_EQ (page.getCurrentIndex(), 0);
    EXPECT_EQ (page.getAnnouncementTitle().getText(), "C-ja");
    EXPECT_EQ (page.getPageNumber().getText(), "1");
    EXPECT_EQ (
        page.getPageTitle().getText(),
        juce::String (juce::CharPointer_UTF8 ("\xe3\x81\x8a\xe7\x9f\xa5\xe3\x82\x89\xe3\x81\x9b")));

    // Nothing for this application in Japanese: the "none" text, and paging does nothing.
    auto none = sampleReplies();
    none[0] = document ("top_message_info",
                        "[" + announcement ("A", "a", R"(["Mac"])", R"(["Win"])") + "]", "2024");
    page.setReplies (none);
    page.setTitleAndMessage();
    EXPECT_EQ (page.getAnnouncementTitle().getText(), kJapaneseNone);
    EXPECT_EQ (page.getAnnouncementText().getText(), "");
    page.getNextButton().triggerClick();
    morlaine::test::pumpMessagesFor (50);
    EXPECT_EQ (page.getPageNumber().getText(), "1");
    page.getLanguageChoice().setSelectedId (InformationComponent::kEnglishId,
                                            juce::sendNotificationSync);
    EXPECT_EQ (page.getAnnouncementTitle().getText(), "A");
}

TEST_F (InformationPage, TheWindowFitsTheDisplayLessAHundredAndCopesWithoutOne)
{
    struct Case
    {
        const char* what;
        std::optional<juce::Rectangle<int>> area;
        juce::Rectangle<int> expected;
    };
    const Case cases[] = {
        {"large", juce::Rectangle<int> (0, 0, 1920, 1200), {0, 0, 600, 902}},
        {"small", juce::Rectangle<int> (0, 0, 640, 480), {0, 0, 540, 380}},
        {"no display", std::nullopt, {0, 0, 600, 902}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto size = InformationComponent::viewportSize (
            {0, 0, 600, 930}, c.area.has_value() ? &*c.area : nullptr);
        EXPECT_EQ (size, c.expected);
    }

    juce::DialogWindow::LaunchOptions options;
    auto page = std::make_unique<InformationComponent>();
    page->setReplies (sampleReplies());
    page->setTitleAndMessage();
    juce::Component::SafePointer<juce::DialogWindow> window (
        InformationComponent::showInDialog (std::move (page), options));
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getName(), "Information");
    EXPECT_TRUE (window->isCurrentlyModal());
    EXPECT_FALSE (window->isResizable());
    EXPECT_TRUE (window->isUsingNativeTitleBar());
    auto* viewport = dynamic_cast<juce::Viewport*> (window->getContentComponent());
    ASSERT_NE (viewport, nullptr);
    EXPECT_EQ (viewport->getWidth(), 600);
    // 780 - 28, unless the screen is too small for it.
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE (display, nullptr);
    EXPECT_EQ (viewport->getHeight(), juce::jmin (752, display->userArea.getHeight() - 100));
    EXPECT_FALSE (viewport->isHorizontalScrollBarShown());
    onlinetest::closeAllModals();
    EXPECT_EQ (window, nullptr);
}

//==============================================================================
namespace
{
class AboutScreen : public InformationPage
{
protected:
    void SetUp() override
    {
        InformationPage::SetUp();
        ASSERT_TRUE (resources.get().getChildFile ("Manual").createDirectory());
        ResourceManager::setResourcesFolderForTesting (resources.get());
        window.setSize (835, 410);
        window.addAndMakeVisible (view);
        view.setBounds (0, 50, 800, 340);
        window.addToDesktop (0);
        window.setVisible (true);
    }
    void TearDown() override
    {
        window.removeFromDesktop();
        ResourceManager::setResourcesFolderForTesting ({});
        AboutScreen::InformationPage::TearDown();
    }

    void serveAll (const char* lastUpdate)
    {
        const auto r = sampleReplies();
        const char* paths[] = {"/top-messages", "/fw-release-info", "/mgr-release-info",
                               "/url-information"};
        for (int i = 0; i < 4; ++i)
            server.setReply ("GET", paths[i],
                             HttpReply::json (r[(size_t)i].replace ("2024-01-01", lastUpdate)));
    }

    HttpFixture server;
    onlinetest::ScopedConfig config{server.baseUrl()};
    AppAlertWindow::ScopedCapture boxes;
    morlaine::test::ScopedTempFolder resources;
    juce::Component window;
    juce::String status = "unchanged";
    SettingView view{[this] (const juce::String& s) { status = s; }};
};
} // namespace

TEST_F (AboutScreen, ShowsTheVersionAndOpensTheManualsThroughTheOpener)
{
    EXPECT_EQ (view.getEnglishButton().getBounds(), juce::Rectangle<int> (40, 40, 120, 30));
    EXPECT_EQ (view.getJapaneseButton().getBounds(), juce::Rectangle<int> (180, 40, 120, 30));
    EXPECT_EQ (view.getInformationButton().getBounds(), juce::Rectangle<int> (40, 150, 120, 30));
    EXPECT_TRUE (view.keyPressed (juce::KeyPress ('a')));

    view.onTransitioned (true);
    EXPECT_EQ (status, "");

    // No manual in the resources: nothing is opened.
    {
        onlinetest::RecordingOpener opener;
        view.getEnglishButton().triggerClick();
        EXPECT_TRUE (opener.waitForRecord (500).isEmpty());
    }

    const auto manual = resources.get().getChildFile ("Manual").getChildFile ("Japanese");
    ASSERT_TRUE (manual.replaceWithText ("manual"));
    onlinetest::RecordingOpener opener;
    view.getJapaneseButton().triggerClick();
    const auto args = opener.waitForRecord();
    ASSERT_EQ (args.size(), 1);
    EXPECT_EQ (args[0], manual.getFullPathName());
}

TEST_F (AboutScreen, InformationShowsFailureWhenTheServiceIsDownOrAnswersAnError)
{
    struct Case
    {
        const char* what;
        std::function<void()> prepare;
    };
    const Case cases[] = {
        {"down",
         [this]
         {
             auto c = infra::AppConfig::get();
             c.announcementEndpoint =
                 "http://127.0.0.1:" + juce::String (HttpFixture::closedPort());
             infra::AppConfig::setForTesting (c);
         }},
        {"500",
         [this]
         {
             infra::AppConfig::setForTesting (onlinetest::ScopedConfig::makeFor (server.baseUrl()));
             serveAll ("2024-01-01");
             server.setReply ("GET", "/mgr-release-info", HttpReply::withStatus (500, "{}"));
         }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        boxes.clear();
        c.prepare();
        view.getInformationButton().triggerClick();
        ASSERT_TRUE (pumpMessagesUntil ([&] { return !boxes.boxes().empty(); }, 20000));
        EXPECT_EQ (boxes.boxes()[0].title, "Failure");
        EXPECT_EQ (boxes.boxes()[0].message, "Failed to retrieve annoucement information.");
        EXPECT_EQ (onlinetest::findDialog ("Information"), nullptr);
        EXPECT_TRUE (view.getInformationButton().isEnabled());
    }
}

TEST_F (AboutScreen, InformationOpensThePageWhetherOrNotAnythingIsNew)
{
    const auto stored = online::AnnouncementService::defaultLastUpdateFile();
    ASSERT_TRUE (stored.getParentDirectory().createDirectory());
    ASSERT_TRUE (stored.replaceWithText ("2030-01-01T00:00:00"));
    serveAll ("2000-01-01"); // older than the stored time: nothing new
    view.getInformationButton().triggerClick();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return view.isFetching(); }, 2000));
    EXPECT_FALSE (view.getInformationButton().isEnabled());
    ASSERT_TRUE (pumpMessagesUntil (
        [&] { return onlinetest::findDialog ("Information") != nullptr; }, 20000));
    EXPECT_TRUE (view.getInformationButton().isEnabled());
    EXPECT_EQ (server.requestCount(), 4u);
    EXPECT_TRUE (boxes.boxes().empty());
    EXPECT_EQ (stored.loadFileAsString(), "2030-01-01T00:00:00");
    stored.deleteFile();
    onlinetest::closeAllModals();
}

TEST_F (AboutScreen, TheViewGoingWhileTheFetchHangsNeitherWaitsNorAnswers)
{
    server.setDefaultReply (HttpReply::hang());
    auto doomed = std::make_unique<SettingView>();
    doomed->getInformationButton().triggerClick();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return server.requestCount() >= 1; }, 5000));
    const auto started = juce::Time::getMillisecondCounter();
    doomed.reset();
    EXPECT_LT (juce::Time::getMillisecondCounter() - started, 3000u);
    server.releaseHeldConnections();
    morlaine::test::pumpMessagesFor (300);
    EXPECT_TRUE (boxes.boxes().empty());
    EXPECT_EQ (onlinetest::findDialog ("Information"), nullptr);
}
