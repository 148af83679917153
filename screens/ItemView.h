// The one implementation of the PROJECT and CHORDSET screens, driven by the kind's description
// (ItemKind); ProjectView and ChordsetView are thin classes over it that bind the kind's store and
// requests and receive the kind's listener calls.
//
// The screen shows the instrument's items (left, a ZarroListTableComponent) beside the files of
// the data folder (right, a PcListComponentBase), with RENAME and DELETE under each list, the
// import arrow (instrument to folder) and the export arrow (folder to instrument) between them,
// the folder button at the top right and the capacity lines under the instrument list. Every
// action is checked first (ItemScreenRules), then handed to the protocol engine or done on the
// file; every outcome becomes a usage event and every failure a warning box.
//
// What a dialog acts on is taken when it opens: the instrument item's id and name, or the file
// row's own file and name. The list may be refilled by a poll, or rescanned, while the dialog is
// open; the dialog still acts on what it showed, and refuses with the "does not exist" message
// when the instrument no longer holds that id under that name. The import hands the item's name
// to the engine with the request, so a second press cannot rename the first import.
//
// Owns its children, the three look and feel objects, the dialogs and the folder chooser (a seam;
// the application's is the native one). Hiding the screen drops only its own poll from the
// engine's reservation slot.
//
// A transfer's result after the user's Cancel took effect shows no box: the instrument's answer to
// the abort the user asked for is no failure. Its usage event is recorded as for any result.
//
// Threads: message thread, except the listener calls: the engine's result calls arrive on its
// thread and are re-posted to the screen's message-thread task box (a posted call holds a weak
// reference to the screen); connectionChanged runs changeVisuals() on the engine's thread under
// the message-manager lock. The destructor unregisters from the engine first.
#pragma once

#include "infra/MessageThreadTaskBox.h"
#include "library/IInstrumentItemList.h"
#include "protocol/HidSequenceManager.h"
#include "protocol/HidSequenceManagerListener.h"
#include "screens/IFolderChooser.h"
#include "screens/ItemKind.h"
#include "screens/ItemScreenRules.h"
#include "screens/PcListComponentBase.h"
#include "screens/ZarroListTableComponent.h"
#include "widgets/AppArrowButton.h"
#include "widgets/AppImageButton.h"
#include "widgets/View.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

class ItemView : public View,
                 public juce::ActionListener,
                 public juce::Button::Listener,
                 public juce::Timer,
                 public juce::TextEditor::Listener,
                 public HidSequenceManagerListener
{
public:
    static constexpr int kPollMs = 1000;
    static constexpr juce::uint32 kBackgroundColour = 0xffc8c8c8;
    static constexpr juce::uint32 kFrameColour = 0xff007de1;
    static constexpr juce::uint32 kGreyTextColour = 0xff7d7d7d;
    static constexpr juce::uint32 kArrowColour = 0xff323232;

    // What the screen uses from outside; empty members take the application's.
    struct Services
    {
        HidSequenceManager* engine = nullptr;                       // the protocol engine
        std::function<void (const juce::String&)> setStatusMessage; // the window's status line
        std::function<bool()> isSignedIn;                           // the signed-in user record
        std::shared_ptr<IFolderChooser> folderChooser;              // the native chooser
        // Opens the progress window of a request that went out (title, message, Cancel button,
        // what Cancel does).
        std::function<void (const juce::String&, const juce::String&, bool, std::function<void()>)>
            openProgressWindow;
        juce::File dataFolder;              // the data folder setting, read once
        PcAppFileList::Clock fileListClock; // the computer list's folder watch
    };

    ~ItemView() override;

    const ItemKind& getKind() const noexcept { return m_kind; }

    //==============================================================================
    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;
    void onTransitioned (bool shown) override;

    void actionListenerCallback (const juce::String& message) override;
    void buttonClicked (juce::Button* button) override;
    void timerCallback() override;
    void connectionChanged() override;
    void textEditorTextChanged (juce::TextEditor& editor) override;

    // Re-evaluates connected and signed in: enables the controls, empties the instrument list and
    // forgets the capacities until the next information reply, repaints.
    void changeVisuals();

    //==============================================================================
    // The button actions.
    void onFolderSelectButton();
    void onRenameInstrumentItem();
    void onDeleteInstrumentItem();
    void onRenameFileItem();
    void onDeleteFileItem();
    void onImportButton();
    void onExportButton();

    //==============================================================================
    // Children and dialogs (tests and the thin classes).
    ZarroListTableComponent& getInstrumentList() const noexcept { return *m_pInstrumentList; }
    PcListComponentBase& getComputerList() const noexcept { return *m_pComputerList; }
    AppImageButton& getFolderButton() const noexcept { return *m_pFolderButton; }
    juce::TextButton& getInstrumentRenameButton() const noexcept { return *m_pInstrumentRename; }
    juce::TextButton& getInstrumentDeleteButton() const noexcept { return *m_pInstrumentDelete; }
    juce::TextButton& getComputerRenameButton() const noexcept { return *m_pComputerRename; }
    juce::TextButton& getComputerDeleteButton() const noexcept { return *m_pComputerDelete; }
    AppArrowButton& getImportArrow() const noexcept { return *m_pImportArrow; }
    AppArrowButton& getExportArrow() const noexcept { return *m_pExportArrow; }
    juce::AlertWindow* getRenameWindow() const noexcept { return m_pRenameWindow.get(); }
    juce::AlertWindow* getInstrumentDeleteWindow() const noexcept
    {
        return m_pInstrumentDeleteWindow.get();
    }
    juce::AlertWindow* getComputerDeleteWindow() const noexcept
    {
        return m_pComputerDeleteWindow.get();
    }
    const juce::Label& getCounterLabel() const noexcept { return m_counterLabel; }
    HidSequenceManager& getEngine() const noexcept { return *m_pEngine; }

    int m_selectedId = -1;       // the instrument item taken by the last RENAME, DELETE or import
    juce::String m_selectedName; // the item of the rename dialog opened last

protected:
    // What the thin classes hand over: the kind's lists (owned from here on), the instrument
    // list's model (for its selection messages) and the three look and feel objects.
    struct Parts
    {
        std::unique_ptr<ZarroListTableComponent> instrumentList;
        juce::ActionBroadcaster* instrumentModel = nullptr;
        std::unique_ptr<PcListComponentBase> computerList;
        std::unique_ptr<juce::LookAndFeel> screenLookAndFeel;
        std::unique_ptr<juce::LookAndFeel> instrumentListLookAndFeel;
        std::unique_ptr<juce::LookAndFeel> computerListLookAndFeel;
    };

    ItemView (const juce::Identifier& viewId, const ItemKind& kind, Services services);
    // Builds the screen from the parts; called by the thin class's constructor.
    void build (Parts parts);
    // What the computer list reads: this screen's signed-in query, data folder and clock.
    PcListComponentBase::Options listOptions() const;
    // Unregisters and detaches everything; called first by the thin class's destructor.
    void tearDown();

    //==============================================================================
    // The kind's store and requests.
    virtual void requestInfo() = 0;
    virtual void requestDelete (juce::uint8 id) = 0;
    virtual void requestRename (juce::uint8 id, const juce::String& name) = 0;
    virtual void requestImport (juce::uint8 id, const juce::String& name) = 0;
    virtual void requestQueryExport (const juce::File& file, int patternCount) = 0;
    // The instrument's items as the last information reply listed them.
    virtual const IInstrumentItemList& instrumentRows() const = 0;
    virtual void clearInstrumentRows() = 0;
    virtual bool nameExistsOnInstrument (const juce::String& name) const = 0;
    // The id of the item in use on the instrument (kinds without one: -1).
    virtual int itemInUseId() const = 0;
    // The capacity values as shown ("--" while unknown), one per capacity line.
    virtual juce::StringArray capacityTexts() const = 0;
    virtual void forgetCapacities() = 0;

    //==============================================================================
    // The kind's listener calls end here (any thread; re-posted to the message thread).
    void onInfoResponsed (int result, bool changed);
    void onResult (itemscreen::eOperation operation, int result);
    void onRequestStarted (itemscreen::eOperation operation);
    // The transfer's Cancel took effect: its result, which comes next, shows nothing (its usage
    // event is still recorded).
    void onTransferCanceled (itemscreen::eOperation operation);
    void onFileErrorOccurred (const char* debugLine);

    bool isSignedIn() const;
    bool isConnected() const { return m_pEngine->m_isConnected.load(); }

private:
    using Verdict = itemscreen::Verdict;

    // Runs the call on the message thread: at once there, otherwise through the task box.
    bool postedToMessageThread (std::function<void (ItemView&)> call);
    void openRenameDialog (std::function<void (int result, const juce::String& typed)> onClosed);
    std::unique_ptr<juce::AlertWindow> makeDeleteDialog (const juce::String& name);
    void showRefusal (const juce::String& title, eLogId event, const Verdict& verdict);
    void record (eLogId event, int code, const juce::StringArray& strings = {},
                 const juce::Array<short>& values = {});
    void setStatus (const juce::String& text);
    static void hideDialog (juce::AlertWindow* window);
    static bool listHolds (const IInstrumentItemList& rows, int id, const juce::String& name);

    const ItemKind& m_kind;
    Services m_services;
    HidSequenceManager* m_pEngine;

    infra::MessageThreadTaskBox m_taskBox;
    std::unique_ptr<juce::LookAndFeel> m_pScreenLookAndFeel;
    std::unique_ptr<juce::LookAndFeel> m_pInstrumentListLookAndFeel;
    std::unique_ptr<juce::LookAndFeel> m_pComputerListLookAndFeel;
    std::unique_ptr<ZarroListTableComponent> m_pInstrumentList;
    juce::ActionBroadcaster* m_pInstrumentModel = nullptr;
    std::unique_ptr<PcListComponentBase> m_pComputerList;
    std::unique_ptr<AppImageButton> m_pFolderButton;
    std::unique_ptr<juce::TextButton> m_pInstrumentRename, m_pInstrumentDelete;
    std::unique_ptr<juce::TextButton> m_pComputerRename, m_pComputerDelete;
    std::unique_ptr<AppArrowButton> m_pImportArrow, m_pExportArrow;
    std::shared_ptr<IFolderChooser> m_pFolderChooser;
    std::unique_ptr<juce::AlertWindow> m_pRenameWindow;
    std::unique_ptr<juce::AlertWindow> m_pInstrumentDeleteWindow;
    std::unique_ptr<juce::AlertWindow> m_pComputerDeleteWindow;
    juce::Component m_counterHolder;
    juce::Label m_counterLabel;

    bool m_oldLogin = false; // the signed-in state the previous tick saw
    // Per operation: its next result follows a Cancel that took effect.
    std::array<bool, 5> m_quietResult{};
    juce::Component::SafePointer<ItemView> m_self;

    JUCE_DECLARE_NON_COPYABLE (ItemView)
};
