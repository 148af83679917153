#include "online/InformationComponent.h"

#include "widgets/PlatformOpener.h"
#include "widgets/TransientOwner.h"
#include "infra/AppConfig.h"
#include "infra/MachineId.h"
#include "online/service/LanguageCode.h"
#include "usagelog/LogSender.h"

namespace
{
const juce::String& japaneseTitle()
{
    static const juce::String text (
        juce::CharPointer_UTF8 ("\xe3\x81\x8a\xe7\x9f\xa5\xe3\x82\x89\xe3\x81\x9b"));
    return text;
}

const juce::String& japaneseNoAnnouncements()
{
    static const juce::String text (
        juce::CharPointer_UTF8 ("\xe3\x81\x8a\xe7\x9f\xa5\xe3\x82\x89\xe3\x81\x9b\xe6\x83\x85\xe5"
                                "\xa0\xb1\xe7\x84\xa1\xe3\x81\x97"));
    return text;
}

juce::Font regular (float height)
{
    return juce::Font (height, juce::Font::plain).withTypefaceStyle ("Regular");
}

std::unique_ptr<juce::Label> makeTitle (const char* name, const juce::String& text,
                                        juce::Rectangle<int> bounds, float fontHeight)
{
    auto label = std::make_unique<juce::Label> (name, text);
    label->setFont (regular (fontHeight));
    label->setJustificationType (juce::Justification::centredLeft);
    label->setEditable (false, false, false);
    label->setColour (juce::Label::backgroundColourId, juce::Colours::white);
    label->setColour (juce::Label::textColourId, juce::Colours::black);
    label->setColour (juce::TextEditor::textColourId, juce::Colours::black);
    label->setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x00000000));
    label->setBounds (bounds);
    return label;
}

std::unique_ptr<juce::TextEditor> makeNotes (const char* name, juce::Rectangle<int> bounds)
{
    auto editor = std::make_unique<juce::TextEditor> (name);
    editor->setMultiLine (true);
    editor->setReturnKeyStartsNewLine (false);
    editor->setReadOnly (true);
    editor->setScrollbarsShown (true);
    editor->setCaretVisible (false);
    editor->setPopupMenuEnabled (true);
    editor->setColour (juce::TextEditor::textColourId, juce::Colours::black);
    editor->setColour (juce::TextEditor::backgroundColourId, juce::Colours::white);
    editor->setFont (juce::Font (10.0f));
    editor->setBounds (bounds);
    return editor;
}

std::unique_ptr<juce::TextButton> makePagingButton (const char* name, const char* text)
{
    auto button = std::make_unique<juce::TextButton> (name);
    button->setButtonText (TRANS (text));
    button->setColour (juce::TextButton::buttonColourId, juce::Colour (0xFFE3E3E3u));
    button->setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xFFB7B7B7u));
    button->setColour (juce::TextButton::textColourOffId, juce::Colours::black);
    return button;
}

std::unique_ptr<InformationComponent::LinkButton> makeLink (juce::Rectangle<int> bounds)
{
    auto link = std::make_unique<InformationComponent::LinkButton>();
    link->setFont (juce::Font (13.0f), false);
    link->setBounds (bounds);
    return link;
}

// The id that the usage lines carry, read by the one rule for the file; none without one.
std::optional<juce::String> machineIdText()
{
    const auto id = infra::MachineId::read (LogSender::getMachineIdFile());
    if (id.isEmpty())
        return std::nullopt;
    return id;
}
} // namespace

//==============================================================================
InformationComponent::LinkButton::LinkButton() : juce::HyperlinkButton ({}, juce::URL()) {}

void InformationComponent::LinkButton::setTarget (const juce::String& target)
{
    m_target = target;
    setURL (juce::URL (target));
}

void InformationComponent::LinkButton::clicked()
{
    // Never the framework's own launcher, which passes the address through a shell.
    (void)PlatformOpener::openUrl (m_target);
}

//==============================================================================
InformationComponent::InformationComponent()
{
    m_pInfoTitle = makeTitle ("label_infoTitle", TRANS ("\n"), {20, 64, 560, 30}, 17.0f);
    addAndMakeVisible (m_pInfoTitle.get());
    m_pFwTitle = makeTitle ("label_FWReleaseTitle", TRANS ("\n"), {20, 260, 560, 30}, 17.0f);
    addAndMakeVisible (m_pFwTitle.get());
    m_pLink1Comment = makeTitle ("label_Link1Comment", {}, {20, 660, 560, 24}, 12.0f);
    addAndMakeVisible (m_pLink1Comment.get());
    m_pLink2Comment = makeTitle ("label_Link2Comment", {}, {20, 710, 560, 24}, 12.0f);
    addAndMakeVisible (m_pLink2Comment.get());
    m_pLink3Comment = makeTitle ("label_Link3Comment", {}, {20, 760, 560, 24}, 12.0f);
    addAndMakeVisible (m_pLink3Comment.get());

    m_pLanguage = std::make_unique<juce::ComboBox> ("new combo box");
    m_pLanguage->setEditableText (false);
    m_pLanguage->setJustificationType (juce::Justification::centredLeft);
    m_pLanguage->addItem (TRANS ("Japanese"), kJapaneseId);
    m_pLanguage->addItem (TRANS ("English"), kEnglishId);
    m_pLanguage->setColour (juce::ComboBox::backgroundColourId, juce::Colours::white);
    m_pLanguage->addListener (this);
    m_pLanguage->setBounds (434, 11, 150, 24);
    addAndMakeVisible (m_pLanguage.get());

    m_pLink1 = makeLink ({20, 684, 560, 24});
    addAndMakeVisible (m_pLink1.get());
    m_pFwMessage = makeNotes ("textEditor_FWReleaseMessage", {20, 290, 560, 148});
    addAndMakeVisible (m_pFwMessage.get());
    m_pMngTitle = makeTitle ("label_MngReleaseTitle", TRANS ("\n"), {20, 448, 560, 30}, 17.0f);
    addAndMakeVisible (m_pMngTitle.get());
    m_pMngMessage = makeNotes ("textEditor_MngReleaseMessage", {20, 478, 560, 150});
    addAndMakeVisible (m_pMngMessage.get());

    m_pNext = makePagingButton ("button_back", ">>");
    m_pNext->addListener (this);
    addAndMakeVisible (m_pNext.get());
    m_pPrev = makePagingButton ("button_prev", "<<");
    m_pPrev->addListener (this);
    addAndMakeVisible (m_pPrev.get());

    m_pPage = std::make_unique<juce::Label> ("label_page", TRANS ("1"));
    m_pPage->setFont (regular (10.0f));
    m_pPage->setJustificationType (juce::Justification::centred);
    m_pPage->setEditable (false, false, false);
    m_pPage->setColour (juce::TextEditor::textColourId, juce::Colours::black);
    m_pPage->setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x00000000));
    addAndMakeVisible (m_pPage.get());

    m_pLink4Comment = makeTitle ("label_Link4Comment", {}, {20, 810, 560, 24}, 12.0f);
    addAndMakeVisible (m_pLink4Comment.get());
    m_pLink5Comment = makeTitle ("label_Link5Comment", {}, {20, 860, 560, 24}, 12.0f);
    addAndMakeVisible (m_pLink5Comment.get());
    m_pLink2 = makeLink ({20, 734, 560, 24});
    addAndMakeVisible (m_pLink2.get());
    m_pLink3 = makeLink ({20, 784, 560, 24});
    addAndMakeVisible (m_pLink3.get());
    m_pLink4 = makeLink ({20, 834, 560, 24});
    addAndMakeVisible (m_pLink4.get());
    m_pLink5 = makeLink ({20, 884, 560, 24});
    addAndMakeVisible (m_pLink5.get());

    m_pInfoMessage = makeNotes ("textEditor_infoMessage", {20, 94, 560, 114});
    addAndMakeVisible (m_pInfoMessage.get());

    m_pPageTitle = std::make_unique<juce::Label> ("new label", TRANS ("Information"));
    m_pPageTitle->setFont (regular (30.0f));
    m_pPageTitle->setColour (juce::TextEditor::textColourId, juce::Colours::white);
    m_pPageTitle->setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x00000000));
    addAndMakeVisible (m_pPageTitle.get());

    m_linkComments = {m_pLink1Comment.get(), m_pLink2Comment.get(), m_pLink3Comment.get(),
                      m_pLink4Comment.get(), m_pLink5Comment.get()};
    m_linkButtons = {m_pLink1.get(), m_pLink2.get(), m_pLink3.get(), m_pLink4.get(),
                     m_pLink5.get()};

    // Any language but Japanese reads the English texts, so the box shows English for it too
    // rather than staying blank.
    const auto code = online::LanguageCode::system();
    m_pLanguage->setSelectedId (code == "ja" ? kJapaneseId : kEnglishId,
                                juce::dontSendNotification);

    setSize (kWidth, kInitialHeight);
}

InformationComponent::~InformationComponent()
{
    m_pLanguage->removeListener (this);
    m_pNext->removeListener (this);
    m_pPrev->removeListener (this);
}

//==============================================================================
bool InformationComponent::getAnnoucementinfo (bool& hasNew)
{
    online::HttpClient client;
    const auto result =
        online::AnnouncementService::fetch (client, infra::AppConfig::get().announcementEndpoint,
                                            online::AnnouncementService::defaultLastUpdateFile());
    hasNew = result.hasNew;
    if (result.ok)
        setReplies (result.replies);
    return result.ok;
}

void InformationComponent::setReplies (
    const std::array<juce::String, online::AnnouncementService::kNumDocuments>& replies)
{
    m_replies = replies;
}

juce::String InformationComponent::languageKey() const
{
    return m_pLanguage->getSelectedId() == kJapaneseId ? "ja" : "en";
}

void InformationComponent::setTitleAndMessage()
{
    const auto key = languageKey();
    const auto page = online::AnnouncementContent::build (
        m_replies, key, machineIdText(),
        [] (const juce::String& address) { return PlatformOpener::isAllowedAddress (address); });

    m_pPageTitle->setText (page.pageTitle, juce::dontSendNotification);
    m_pPageTitle->setColour (juce::Label::textColourId, juce::Colours::white);

    if (!page.hasAnnouncementList)
        return;

    m_announcements = page.announcements;
    // The list can be shorter in the other language: never read past its end.
    if (m_currentIndex >= (int)m_announcements.size())
    {
        m_currentIndex = 0;
        m_pPage->setText ("1", juce::dontSendNotification);
    }

    if (!m_announcements.empty())
    {
        showAnnouncement();
    }
    else
    {
        m_pInfoTitle->setText (key == "ja" ? japaneseNoAnnouncements()
                                           : juce::String ("No annoucements."),
                               juce::dontSendNotification);
        m_pInfoMessage->setText ({}, false);
    }

    if (page.hasFirmwareNotes)
    {
        m_pFwTitle->setText (page.firmwareTitle, juce::dontSendNotification);
        m_pFwMessage->setText (page.firmwareNotes, false);
    }
    if (page.hasManagerNotes)
    {
        m_pMngTitle->setText (page.managerTitle, juce::dontSendNotification);
        m_pMngMessage->setText (page.managerNotes, false);
    }

    for (size_t n = 0; n < m_linkButtons.size(); ++n)
    {
        m_linkComments[n]->setVisible (false);
        m_linkButtons[n]->setVisible (false);
    }
    for (size_t k = 0; k < page.links.size() && k < m_linkButtons.size(); ++k)
    {
        const auto& link = page.links[k];
        m_linkComments[k]->setText (link.comment, juce::dontSendNotification);
        m_linkButtons[k]->setButtonText (link.text);
        m_linkButtons[k]->setTarget (link.target); // before the tooltip, which it would replace
        m_linkButtons[k]->setTooltip (link.text);
        m_linkButtons[k]->setJustificationType (juce::Justification::centredLeft);
        m_linkComments[k]->setVisible (true);
        m_linkButtons[k]->setVisible (true);
    }

    setSize (kWidth, page.pageHeight());
}

void InformationComponent::showAnnouncement()
{
    const auto& item = m_announcements[(size_t)m_currentIndex];
    m_pInfoTitle->setText (item.title, juce::dontSendNotification);
    m_pInfoMessage->setText (item.body, false);
}

//==============================================================================
juce::Rectangle<int> InformationComponent::viewportSize (juce::Rectangle<int> page,
                                                         const juce::Rectangle<int>* userArea)
{
    if (userArea == nullptr)
        return {page.getWidth(), page.getHeight() - 28};
    return {juce::jmin (userArea->getWidth() - 100, page.getWidth()),
            juce::jmin (userArea->getHeight() - 100, page.getHeight() - 28)};
}

juce::DialogWindow* InformationComponent::showInDialog (std::unique_ptr<InformationComponent> page,
                                                        juce::DialogWindow::LaunchOptions& options)
{
    if (page == nullptr)
        return nullptr;

    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    juce::Rectangle<int> userArea;
    if (display != nullptr)
        userArea = display->userArea;
    const auto size = viewportSize (page->getBounds(), display != nullptr ? &userArea : nullptr);

    auto* viewport = new juce::Viewport (juce::String());
    viewport->setScrollBarsShown (true, false);
    viewport->setViewedComponent (page.release(), true);
    viewport->setSize (size.getWidth(), size.getHeight());

    options.dialogTitle = "Information";
    options.dialogBackgroundColour = juce::Colours::white;
    options.content.setOwned (viewport);
    options.componentToCentreAround = nullptr;
    options.escapeKeyTriggersCloseButton = false;
    options.resizable = false;
    options.useNativeTitleBar = true;

    auto* window = options.create();
    TransientOwner::follow (*window);
    // The switch to the native title bar keeps the window's size and gives the framework's own
    // title bar and border to the content: size the content again, the window follows.
    viewport->setSize (size.getWidth(), size.getHeight());
    window->centreWithSize (window->getWidth(), window->getHeight());
    window->enterModalState (true, nullptr, true);
    return window;
}

//==============================================================================
void InformationComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xFF191919u));
    g.setColour (juce::Colours::grey);
    g.fillRect (15, 56, 570, 189);
    g.fillRect (15, 256, 570, 379);
    g.fillRect (15, 650, getWidth() - 30, getHeight() - 658);
    g.setColour (juce::Colours::white);
    g.fillRect (20, 660, getWidth() - 40, getHeight() - 676);
}

void InformationComponent::resized()
{
    const int half = getWidth() / 2;
    m_pNext->setBounds (half + 38, 215, 30, 24);
    m_pPrev->setBounds (half - 68, 215, 30, 24);
    m_pPage->setBounds (half - 20, 215, 40, 24);
    m_pPageTitle->setBounds (juce::roundToInt (getWidth() * 0.5) - 75, 8, 150, 24);
}

void InformationComponent::comboBoxChanged (juce::ComboBox* box)
{
    if (box == m_pLanguage.get())
        setTitleAndMessage();
}

void InformationComponent::buttonClicked (juce::Button* button)
{
    if (button != m_pNext.get() && button != m_pPrev.get())
        return;
    const int count = (int)m_announcements.size();
    if (count == 0)
        return;

    if (button == m_pNext.get())
        m_currentIndex = (m_currentIndex + 1) % count;
    else
        m_currentIndex = (m_currentIndex + count - 1) % count;

    showAnnouncement();
    m_pPage->setText (juce::String (m_currentIndex + 1), juce::dontSendNotification);
}
