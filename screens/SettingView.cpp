#include "screens/SettingView.h"

#include "widgets/AppAlertWindow.h"
#include "widgets/PlatformOpener.h"
#include "widgets/ResourceManager.h"
#include "infra/AppConfig.h"
#include "online/InformationComponent.h"
#include "online/service/AnnouncementService.h"
#include "usagelog/LogSender.h"

namespace
{
// The button texts, made once.
const juce::String& englishText()
{
    static const juce::String text (juce::CharPointer_UTF8 ("\xe8\x8b\xb1\xe8\xaa\x9e/English"));
    return text;
}
const juce::String& japaneseText()
{
    static const juce::String text (
        juce::CharPointer_UTF8 ("\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e/Japanese"));
    return text;
}
const juce::String& informationText()
{
    static const juce::String text (
        juce::CharPointer_UTF8 ("\xe3\x81\x8a\xe7\x9f\xa5\xe3\x82\x89\xe3\x81\x9b/Information"));
    return text;
}
} // namespace

SettingView::SettingView (StatusLine setStatusLine)
    : View ("SettingView"), m_englishButton (englishText()), m_japaneseButton (japaneseText()),
      m_setStatusLine (std::move (setStatusLine))
{
    setName ("SettingView");
    m_englishButton.setButtonText (englishText());
    m_japaneseButton.setButtonText (japaneseText());
    m_pInformationButton = std::make_unique<juce::TextButton> (informationText());
    m_pInformationButton->setButtonText (informationText());

    setWantsKeyboardFocus (true);
    setLookAndFeel (&m_lookAndFeel);

    m_englishButton.addListener (this);
    addAndMakeVisible (m_englishButton);
    m_japaneseButton.addListener (this);
    addAndMakeVisible (m_japaneseButton);
    m_pInformationButton->addListener (this);
    addAndMakeVisible (m_pInformationButton.get());
}

SettingView::~SettingView()
{
    setLookAndFeel (nullptr);
    m_englishButton.setLookAndFeel (nullptr);
    m_japaneseButton.setLookAndFeel (nullptr);
    m_pInformationButton->removeListener (this);
    m_pInformationButton.reset();
    m_englishButton.removeListener (this);
    m_japaneseButton.removeListener (this);
}

//==============================================================================
void SettingView::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (kBackgroundColour));
    g.setColour (juce::Colour (kFrameColour));
    g.drawRect (getLocalBounds(), 1);
    g.setColour (juce::Colour (kBackgroundColour));
    g.fillRect (301, 0, 98, 1);

    g.setColour (juce::Colours::black);
    g.setFont (juce::Font (13.0f, juce::Font::plain));
    g.drawText ("Manual", 49, 0, 200, 50, juce::Justification::centredLeft, true);
    g.drawText ("Version", 49, 80, 90, 50, juce::Justification::centredLeft, true);
    g.drawText (LogSender::kAppVersion, 145, 80, 200, 50, juce::Justification::centredLeft, true);
}

bool SettingView::keyPressed (const juce::KeyPress&)
{
    return true;
}

void SettingView::resized()
{
    m_englishButton.setBounds (40, 40, 120, 30);
    m_japaneseButton.setBounds (180, 40, 120, 30);
    m_pInformationButton->setBounds (40, 150, 120, 30);
}

void SettingView::onTransitioned (bool shown)
{
    isShown = shown;
    if (shown)
    {
        if (isShowing()) // a window that is not on screen yet cannot give the focus
            grabKeyboardFocus();
        if (m_setStatusLine)
            m_setStatusLine ({});
    }
    View::onTransitioned (shown);
}

void SettingView::buttonClicked (juce::Button* button)
{
    if (button == &m_englishButton)
        openManual ("English");
    else if (button == &m_japaneseButton)
        openManual ("Japanese");
    else if (button == m_pInformationButton.get())
        showInformation();
}

//==============================================================================
void SettingView::openManual (const juce::String& name)
{
    const auto manual = ResourceManager::manualFile (name);
    if (manual.getFullPathName().isEmpty() || !manual.existsAsFile())
        return;
    (void)PlatformOpener::openFile (manual);
}

void SettingView::showInformation()
{
    if (m_fetch.isBusy())
        return;

    m_launchOptions.dialogTitle = "Information";
    m_launchOptions.dialogBackgroundColour = juce::Colours::white;

    auto result = std::make_shared<online::AnnouncementService::FetchResult>();
    m_pInformationButton->setEnabled (false);
    m_fetch.start (
        [result, base = infra::AppConfig::get().announcementEndpoint,
         file = online::AnnouncementService::defaultLastUpdateFile()] (online::HttpClient& client)
        { *result = online::AnnouncementService::fetch (client, base, file); },
        [this, result]
        {
            m_pInformationButton->setEnabled (true);
            if (!result->ok)
            {
                AppAlertWindow::showOkBox ({AppAlertWindow::kIconWarning, "Failure",
                                            "Failed to retrieve annoucement information."});
                return;
            }
            auto page = std::make_unique<InformationComponent>();
            page->setReplies (result->replies);
            page->setTitleAndMessage();
            InformationComponent::showInDialog (std::move (page), m_launchOptions);
        });
}
