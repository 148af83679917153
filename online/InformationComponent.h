// InformationComponent: the Information page, 600 wide: the paged announcements, the firmware
// and application release notes and up to five links, in Japanese or English, fetched from the
// announcement service.
//
// Its caller fetches the four documents (getAnnoucementinfo here, or AnnouncementService::fetch
// on a worker followed by setReplies), then fills the page with setTitleAndMessage() and shows it
// with showInDialog(). The language choice starts from the system's language ("ja" Japanese,
// any other language or none English) and refills the page when changed; the paging buttons
// move through the announcements that count for this application, wrapping at both ends. After a language change a page index past the new list goes back to the
// first page. The page is 680 + 50 per shown link high.
//
// Links open only through the platform opener (https: and http: addresses with a host); others
// are not shown. Owns its children. Message thread only; getAnnoucementinfo blocks the calling
// thread while the service is asked.
#pragma once

#include "online/service/AnnouncementContent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

class InformationComponent : public juce::Component,
                             public juce::ComboBox::Listener,
                             public juce::Button::Listener
{
public:
    static constexpr int kWidth = 600;
    static constexpr int kInitialHeight = 930;
    static constexpr int kJapaneseId = 1;
    static constexpr int kEnglishId = 2;

    // A link button that opens its target through the platform opener only.
    class LinkButton : public juce::HyperlinkButton
    {
    public:
        LinkButton();
        void setTarget (const juce::String& target);
        const juce::String& getTarget() const noexcept { return m_target; }
        void clicked() override;

    private:
        juce::String m_target;
    };

    InformationComponent();
    ~InformationComponent() override;

    //==============================================================================
    // Fetches the four documents (blocking) and updates the last-update file; true when all
    // four came back with a 2xx reply. hasNew: some document changed since the last fetch.
    bool getAnnoucementinfo (bool& hasNew);

    // The replies of a fetch made elsewhere.
    void setReplies (const std::array<juce::String, online::AnnouncementService::kNumDocuments>&);

    // Fills the page from the replies for the chosen language and sets its height.
    void setTitleAndMessage();

    // Shows the filled page in a modal "Information" window made from the caller's launch
    // options, inside a viewport no larger than the primary display's user area less 100 pixels
    // (the page's own size when no display is known). The window is deleted when closed.
    static juce::DialogWindow* showInDialog (std::unique_ptr<InformationComponent> page,
                                             juce::DialogWindow::LaunchOptions& options);

    //==============================================================================
    void paint (juce::Graphics& g) override;
    void resized() override;
    void comboBoxChanged (juce::ComboBox* box) override;
    void buttonClicked (juce::Button* button) override;

    //==============================================================================
    // For tests and callers that inspect the page.
    juce::String languageKey() const;
    int getCurrentIndex() const noexcept { return m_currentIndex; }
    juce::ComboBox& getLanguageChoice() const noexcept { return *m_pLanguage; }
    juce::Label& getPageTitle() const noexcept { return *m_pPageTitle; }
    juce::Label& getAnnouncementTitle() const noexcept { return *m_pInfoTitle; }
    juce::TextEditor& getAnnouncementText() const noexcept { return *m_pInfoMessage; }
    juce::Label& getFirmwareTitle() const noexcept { return *m_pFwTitle; }
    juce::TextEditor& getFirmwareNotes() const noexcept { return *m_pFwMessage; }
    juce::Label& getManagerTitle() const noexcept { return *m_pMngTitle; }
    juce::TextEditor& getManagerNotes() const noexcept { return *m_pMngMessage; }
    juce::Label& getPageNumber() const noexcept { return *m_pPage; }
    juce::TextButton& getNextButton() const noexcept { return *m_pNext; }
    juce::TextButton& getPreviousButton() const noexcept { return *m_pPrev; }
    juce::Label& getLinkComment (int slot) const noexcept { return *m_linkComments[(size_t)slot]; }
    LinkButton& getLinkButton (int slot) const noexcept { return *m_linkButtons[(size_t)slot]; }

    // The viewport size for a page on a user area (null: no display known).
    static juce::Rectangle<int> viewportSize (juce::Rectangle<int> page,
                                              const juce::Rectangle<int>* userArea);

private:
    void showAnnouncement();

    std::array<juce::Label*, online::AnnouncementContent::kMaxLinks> m_linkComments{};
    std::array<LinkButton*, online::AnnouncementContent::kMaxLinks> m_linkButtons{};
    std::array<juce::String, online::AnnouncementService::kNumDocuments> m_replies;
    std::vector<online::AnnouncementContent::Announcement> m_announcements;
    int m_currentIndex = 0;

    std::unique_ptr<juce::Label> m_pInfoTitle;
    std::unique_ptr<juce::Label> m_pFwTitle;
    std::unique_ptr<juce::Label> m_pLink1Comment;
    std::unique_ptr<juce::Label> m_pLink2Comment;
    std::unique_ptr<juce::Label> m_pLink3Comment;
    std::unique_ptr<juce::ComboBox> m_pLanguage;
    std::unique_ptr<LinkButton> m_pLink1;
    std::unique_ptr<juce::TextEditor> m_pFwMessage;
    std::unique_ptr<juce::Label> m_pMngTitle;
    std::unique_ptr<juce::TextEditor> m_pMngMessage;
    std::unique_ptr<juce::TextButton> m_pNext;
    std::unique_ptr<juce::TextButton> m_pPrev;
    std::unique_ptr<juce::Label> m_pPage;
    std::unique_ptr<juce::Label> m_pLink4Comment;
    std::unique_ptr<juce::Label> m_pLink5Comment;
    std::unique_ptr<LinkButton> m_pLink2;
    std::unique_ptr<LinkButton> m_pLink3;
    std::unique_ptr<LinkButton> m_pLink4;
    std::unique_ptr<LinkButton> m_pLink5;
    std::unique_ptr<juce::TextEditor> m_pInfoMessage;
    std::unique_ptr<juce::Label> m_pPageTitle;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InformationComponent)
};
