#include "screens/ItemView.h"

#include "infra/ZnqLog.h"
#include "library/DirectorySettingManager.h"
#include "library/ItemBlock.h"
#include "screens/NativeFolderChooser.h"
#include "usagelog/UserInfo.h"
#include "widgets/AppAlertWindow.h"
#include "widgets/AppProgressWindow.h"
#include "widgets/TransientOwner.h"

#include <utility>

using namespace itemscreen;

namespace
{
// A re-posted listener call: runs only while the screen still exists.
class WeakCall final : public infra::IAsyncTask
{
public:
    WeakCall (juce::Component::SafePointer<ItemView> self, std::function<void (ItemView&)> call)
        : m_self (std::move (self)), m_call (std::move (call))
    {
    }

    void execute() override
    {
        if (auto* view = m_self.getComponent())
            m_call (*view);
    }

private:
    juce::Component::SafePointer<ItemView> m_self;
    std::function<void (ItemView&)> m_call;
};

bool isOnMessageThread()
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    return mm != nullptr && mm->isThisTheMessageThread();
}

struct ProgressTexts
{
    const char* verb;
    const char* message;
    bool cancel;
};

ProgressTexts progressTexts (eOperation operation)
{
    switch (operation)
    {
    case eOperation::kDelete:
        return {"Delete", "Deleting...", false};
    case eOperation::kRename:
        return {"Rename", "Renaming...", false};
    case eOperation::kImport:
        return {"Import", "Transferring...", true};
    case eOperation::kQueryExport:
    case eOperation::kExport:
        break;
    }
    return {"Export", "Transferring...", true};
}
} // namespace

//==============================================================================
ItemView::ItemView (const juce::Identifier& viewId, const ItemKind& kind, Services services)
    : View (viewId), m_kind (kind), m_services (std::move (services)),
      m_pEngine (m_services.engine != nullptr ? m_services.engine
                                              : HidSequenceManager::getInstance())
{
    m_self = this;
    m_pFolderChooser = m_services.folderChooser != nullptr
                           ? m_services.folderChooser
                           : std::make_shared<NativeFolderChooser>();
}

PcListComponentBase::Options ItemView::listOptions() const
{
    PcListComponentBase::Options options;
    options.isSignedIn = [this] { return isSignedIn(); };
    options.folder = m_services.dataFolder;
    options.clock = m_services.fileListClock;
    return options;
}

void ItemView::build (Parts parts)
{
    m_pScreenLookAndFeel = std::move (parts.screenLookAndFeel);
    m_pInstrumentListLookAndFeel = std::move (parts.instrumentListLookAndFeel);
    m_pComputerListLookAndFeel = std::move (parts.computerListLookAndFeel);
    m_pInstrumentList = std::move (parts.instrumentList);
    m_pInstrumentModel = parts.instrumentModel;
    m_pComputerList = std::move (parts.computerList);

    m_pFolderButton =
        std::make_unique<AppImageButton> ("folder_select_button", "folder_button.png");
    m_pInstrumentRename = std::make_unique<juce::TextButton> ("RENAME");
    m_pInstrumentDelete = std::make_unique<juce::TextButton> ("DELETE");
    m_pComputerRename = std::make_unique<juce::TextButton> ("RENAME");
    m_pComputerDelete = std::make_unique<juce::TextButton> ("DELETE");
    for (auto* b : {m_pInstrumentRename.get(), m_pInstrumentDelete.get(), m_pComputerRename.get(),
                    m_pComputerDelete.get()})
        b->setButtonText (b->getName());
    m_pImportArrow =
        std::make_unique<AppArrowButton> ("import_button", 0.0f, juce::Colour (kArrowColour));
    m_pExportArrow =
        std::make_unique<AppArrowButton> ("export_button", 0.5f, juce::Colour (kArrowColour));

    setWantsKeyboardFocus (true);

    setLookAndFeel (m_pScreenLookAndFeel.get());
    m_pInstrumentList->setLookAndFeel (m_pInstrumentListLookAndFeel.get());
    m_pComputerList->setLookAndFeel (m_pComputerListLookAndFeel.get());
    addAndMakeVisible (*m_pInstrumentList);
    addAndMakeVisible (*m_pComputerList);

    for (juce::Button* b :
         {(juce::Button*)m_pFolderButton.get(), (juce::Button*)m_pInstrumentRename.get(),
          (juce::Button*)m_pInstrumentDelete.get(), (juce::Button*)m_pComputerRename.get(),
          (juce::Button*)m_pComputerDelete.get(), (juce::Button*)m_pImportArrow.get(),
          (juce::Button*)m_pExportArrow.get()})
    {
        b->addListener (this);
        b->setWantsKeyboardFocus (false);
        addAndMakeVisible (b);
    }

    if (m_pInstrumentModel != nullptr)
        m_pInstrumentModel->addActionListener (this);
    m_pEngine->addListener (this);

    changeVisuals();
    startTimer (kPollMs);
}

ItemView::~ItemView()
{
    tearDown();
}

void ItemView::tearDown()
{
    // No engine call may reach the screen once it starts going.
    HidSequenceManager::removeListenerFromAllEngines (this);
    stopTimer();
    if (m_pInstrumentModel != nullptr)
    {
        m_pInstrumentModel->removeActionListener (this);
        m_pInstrumentModel = nullptr;
    }

    m_pRenameWindow.reset();
    m_pInstrumentDeleteWindow.reset();
    m_pComputerDeleteWindow.reset();

    if (m_pComputerList != nullptr)
        m_pComputerList->setLookAndFeel (nullptr);
    if (m_pInstrumentList != nullptr)
        m_pInstrumentList->setLookAndFeel (nullptr);
    setLookAndFeel (nullptr);
    for (auto* child : getChildren())
        child->setLookAndFeel (nullptr);
    removeAllChildren();
}

//==============================================================================
bool ItemView::isSignedIn() const
{
    if (m_services.isSignedIn)
        return m_services.isSignedIn();
    auto* user = LogSender::getUserInfo();
    return user != nullptr && user->isLoggedIn();
}

void ItemView::setStatus (const juce::String& text)
{
    if (m_services.setStatusMessage)
        m_services.setStatusMessage (text);
}

void ItemView::record (eLogId event, int code, const juce::StringArray& strings,
                       const juce::Array<short>& values)
{
    juce::Array<juce::String> texts;
    for (const auto& s : strings)
        texts.add (s);
    LogSender::getInstance()->ManagerEntryLog (event, LogSender::kOwnLogVersion,
                                               static_cast<unsigned char> (code), 0, texts, values);
}

void ItemView::showRefusal (const juce::String& title, eLogId event, const Verdict& verdict)
{
    AppAlertWindow::showOkBox ({AppAlertWindow::kIconWarning, title, verdict.message});
    record (event, verdict.code, verdict.strings);
}

void ItemView::hideDialog (juce::AlertWindow* window)
{
    if (window == nullptr)
        return;
    if (window->isCurrentlyModal())
        window->exitModalState (0);
    window->setVisible (false);
}

bool ItemView::listHolds (const IInstrumentItemList& rows, int id, const juce::String& name)
{
    for (int row = 0; row < rows.getNumRows(); ++row)
        if (rows.getIdOfRow (row) == id && rows.getNameOfRow (row) == name)
            return true;
    return false;
}

bool ItemView::postedToMessageThread (std::function<void (ItemView&)> call)
{
    if (isOnMessageThread())
        return false;
    m_taskBox.postTask (std::make_unique<WeakCall> (m_self, std::move (call)),
                        infra::IAsyncTaskBox::kBlockUnlessTimeCritical);
    return true;
}

//==============================================================================
void ItemView::paint (juce::Graphics& g)
{
    const auto enabling = enablingFor (m_kind, isConnected(), isSignedIn());

    g.fillAll (juce::Colour (kBackgroundColour));
    g.setColour (juce::Colour (kFrameColour));
    g.drawRect (getLocalBounds(), 1);
    // The opening under the screen's own tab, which is drawn in the same colour.
    g.setColour (juce::Colour (kBackgroundColour));
    g.fillRect (m_kind.tabGapX, 0, 98, 1);

    g.setFont (12.0f);
    g.setColour (enabling.instrumentHeaderBlack ? juce::Colours::black
                                                : juce::Colour (kGreyTextColour));
    g.drawText ("Morlaine", 15, 10, 160, 19, juce::Justification::bottomLeft, true);
    g.setColour (juce::Colours::black);
    g.drawText ("PC/Mac", 410, 10, 80, 19, juce::Justification::bottomLeft, true);

    if (!enabling.capacityLines)
        return;

    g.setFont (11.0f);
    const auto values = capacityTexts();
    for (int i = 0; i < m_kind.capacityLabels.size(); ++i)
    {
        const int y = 303 + 20 * i;
        g.drawText (m_kind.capacityLabels[i], 115, y, 200, 20, juce::Justification::centredRight,
                    true);
        g.drawText (values[i], 315, y, 40, 20, juce::Justification::centredLeft, true);
    }
}

bool ItemView::keyPressed (const juce::KeyPress&)
{
    return true; // no key goes on to the main content
}

void ItemView::resized()
{
    m_pInstrumentList->setBounds (15, 39, 330, 235);
    m_pComputerList->setBounds (410, 39, 390, 235);
    m_pFolderButton->setBounds (776, 10, 24, 24);
    m_pInstrumentRename->setBounds (200, 279, 70, 24);
    m_pInstrumentDelete->setBounds (275, 279, 70, 24);
    m_pComputerRename->setBounds (655, 279, 70, 24);
    m_pComputerDelete->setBounds (730, 279, 70, 24);
    m_pImportArrow->setBounds (360, 114, 38, 38);
    m_pExportArrow->setBounds (360, 172, 38, 38);
}

//==============================================================================
void ItemView::changeVisuals()
{
    const auto enabling = enablingFor (m_kind, isConnected(), isSignedIn());

    m_pInstrumentList->setEnabled (enabling.instrumentSide);
    clearInstrumentRows();
    m_pInstrumentList->updateList();
    forgetCapacities();

    for (juce::Component* c :
         {(juce::Component*)m_pInstrumentRename.get(), (juce::Component*)m_pInstrumentDelete.get(),
          (juce::Component*)m_pImportArrow.get(), (juce::Component*)m_pExportArrow.get()})
        c->setEnabled (enabling.instrumentSide);

    if (enabling.refreshFileList)
    {
        m_pComputerList->updateList();
        for (juce::Component* c :
             {(juce::Component*)m_pComputerList.get(), (juce::Component*)m_pComputerRename.get(),
              (juce::Component*)m_pComputerDelete.get()})
            c->setEnabled (enabling.computerSide);
    }

    repaint();
}

void ItemView::actionListenerCallback (const juce::String& message)
{
    const int enable = selectionEnables (message, isConnected());
    if (enable < 0)
        return;
    for (juce::Component* c :
         {(juce::Component*)m_pInstrumentRename.get(), (juce::Component*)m_pInstrumentDelete.get(),
          (juce::Component*)m_pImportArrow.get()})
        c->setEnabled (enable == 1);
}

void ItemView::buttonClicked (juce::Button* button)
{
    if (button == m_pFolderButton.get())
        onFolderSelectButton();
    else if (button == m_pInstrumentRename.get())
        onRenameInstrumentItem();
    else if (button == m_pInstrumentDelete.get())
        onDeleteInstrumentItem();
    else if (button == m_pComputerRename.get())
        onRenameFileItem();
    else if (button == m_pComputerDelete.get())
        onDeleteFileItem();
    else if (button == m_pImportArrow.get())
        onImportButton();
    else if (button == m_pExportArrow.get())
        onExportButton();
}

void ItemView::timerCallback()
{
    const bool signedIn = isSignedIn();
    if (m_kind.needsSignIn && signedIn != m_oldLogin)
    {
        m_oldLogin = signedIn;
        changeVisuals();
        return;
    }

    if (isConnected() && isShown && (!m_kind.needsSignIn || signedIn))
        requestInfo();
}

void ItemView::onTransitioned (bool shown)
{
    isShown = shown;
    if (!shown)
    {
        // Only this screen's own poll: the slot may hold another requester's command.
        if (auto* pacer = m_pEngine->getRequestor())
            pacer->clearReservationOf (m_kind.infoCommand);
        return;
    }
    setStatus ({});
    changeVisuals();
}

void ItemView::connectionChanged()
{
    if (isOnMessageThread())
    {
        changeVisuals();
        return;
    }
    const juce::MessageManagerLock lock (juce::Thread::getCurrentThread());
    if (lock.lockWasGained())
        changeVisuals();
}

void ItemView::textEditorTextChanged (juce::TextEditor& editor)
{
    m_counterLabel.setFont (9.0f);
    m_counterLabel.setText (counterText (m_kind, editor.getText()), juce::dontSendNotification);
}

//==============================================================================
void ItemView::onFolderSelectButton()
{
    juce::Component::SafePointer<ItemView> self (this);
    m_pFolderChooser->chooseFolder (DirectorySettingManager::currentDataDirectoryFile(),
                                    [self] (const juce::File& folder)
                                    {
                                        auto* view = self.getComponent();
                                        if (view == nullptr || folder.getFullPathName().isEmpty() ||
                                            !folder.isDirectory())
                                            return;
                                        view->m_pComputerList->pointAt (folder);
                                        // Kept exactly as chosen: a backslash is a character of a
                                        // file name here.
                                        if (auto* setting = DirectorySettingManager::getInstance())
                                            setting->setDataDirectory (folder.getFullPathName());
                                        view->record (view->m_kind.selectFolderEvent, 0);
                                    });
}

void ItemView::openRenameDialog (std::function<void (int, const juce::String&)> onClosed)
{
    m_pRenameWindow = std::make_unique<juce::AlertWindow> (m_kind.title ("Rename"), juce::String(),
                                                           juce::MessageBoxIconType::NoIcon);
    auto& window = *m_pRenameWindow;
    TransientOwner::follow (window);
    window.addTextEditor ("text", juce::String(), juce::String (m_kind.titleNoun) + " Name:");
    auto* editor = window.getTextEditor ("text");
    editor->setFont (juce::Font (12.0f));
    editor->setText (m_selectedName, true);
    editor->addListener (this);
    // The buttons are first in the dialog's focus order; the field must come before them, or the
    // window manager's activation (after this opened) focuses "OK" and typed letters are lost.
    editor->setExplicitFocusOrder (1);

    m_counterLabel.setFont (9.0f);
    m_counterLabel.setText (counterText (m_kind, m_selectedName), juce::dontSendNotification);
    m_counterHolder.setSize (390, 12);
    m_counterHolder.addAndMakeVisible (m_counterLabel);
    m_counterLabel.setBounds (m_counterHolder.getLocalBounds());
    window.addCustomComponent (&m_counterHolder);

    window.addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));
    window.addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    juce::Component::SafePointer<juce::AlertWindow> safeWindow (&window);
    window.enterModalState (true,
                            juce::ModalCallbackFunction::create (
                                [safeWindow, callback = std::move (onClosed)] (int result)
                                {
                                    if (safeWindow == nullptr)
                                        return;
                                    const auto typed = safeWindow->getTextEditorContents ("text");
                                    callback (result, typed);
                                    hideDialog (safeWindow.getComponent());
                                }),
                            false);
    editor->grabKeyboardFocus();
}

std::unique_ptr<juce::AlertWindow> ItemView::makeDeleteDialog (const juce::String& name)
{
    auto window =
        std::make_unique<juce::AlertWindow> (m_kind.title ("Delete"), deleteQuestion (m_kind, name),
                                             juce::MessageBoxIconType::QuestionIcon);
    TransientOwner::follow (*window);
    window->addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    return window;
}

void ItemView::onRenameInstrumentItem()
{
    m_selectedId = m_pInstrumentList->getSelectedItemId();
    m_selectedName = m_pInstrumentList->getSelectedItemName();
    if (static_cast<unsigned> (m_selectedId) > static_cast<unsigned> (m_kind.maxId))
        return;

    // What the dialog acts on is what it shows: the poll may refill the list meanwhile.
    const int id = m_selectedId;
    const auto originalName = m_selectedName;
    juce::Component::SafePointer<ItemView> self (this);
    openRenameDialog (
        [self, id, originalName] (int result, const juce::String& typed)
        {
            auto* view = self.getComponent();
            if (view == nullptr || result != 1)
                return;

            InstrumentRenameFacts facts;
            facts.typedName = typed;
            facts.originalName = originalName;
            facts.connected = view->isConnected();
            facts.inUse = view->m_kind.hasItemInUse && id == view->itemInUseId();
            facts.stillThere = listHolds (view->instrumentRows(), id, originalName);
            facts.typedNameExists = view->nameExistsOnInstrument (typed);

            const auto verdict = checkInstrumentRename (view->m_kind, facts);
            if (verdict.action == Verdict::kGoAhead)
                view->requestRename (static_cast<juce::uint8> (id & 0xFF), typed);
            else if (verdict.action == Verdict::kRefuse)
                view->showRefusal (view->m_kind.title ("Rename"),
                                   view->m_kind.renameInstrumentEvent, verdict);
        });
}

void ItemView::onDeleteInstrumentItem()
{
    m_selectedId = m_pInstrumentList->getSelectedItemId();
    if (static_cast<unsigned> (m_selectedId) > static_cast<unsigned> (m_kind.maxId))
        return;

    const int id = m_selectedId;
    const auto name = m_pInstrumentList->getSelectedItemName();
    m_pInstrumentDeleteWindow = makeDeleteDialog (name);

    juce::Component::SafePointer<ItemView> self (this);
    m_pInstrumentDeleteWindow->enterModalState (
        true,
        juce::ModalCallbackFunction::create (
            [self, id, name] (int result)
            {
                auto* view = self.getComponent();
                if (view == nullptr)
                    return;
                if (result == 1)
                {
                    InstrumentDeleteFacts facts;
                    facts.originalName = name;
                    facts.connected = view->isConnected();
                    facts.inUse = view->m_kind.hasItemInUse && id == view->itemInUseId();
                    facts.stillThere = listHolds (view->instrumentRows(), id, name);

                    const auto verdict = checkInstrumentDelete (view->m_kind, facts);
                    if (verdict.action == Verdict::kGoAhead)
                        view->requestDelete (static_cast<juce::uint8> (id & 0xFF));
                    else
                        view->showRefusal (view->m_kind.title ("Delete"),
                                           view->m_kind.deleteInstrumentEvent, verdict);
                }
                hideDialog (view->m_pInstrumentDeleteWindow.get());
            }),
        false);
}

void ItemView::onRenameFileItem()
{
    const auto file = m_pComputerList->getSelectedFile();
    if (!file.existsAsFile())
        return;
    m_selectedName = m_pComputerList->getSelectedName();

    const auto originalName = m_selectedName;
    juce::Component::SafePointer<ItemView> self (this);
    openRenameDialog (
        [self, file, originalName] (int result, const juce::String& typed)
        {
            auto* view = self.getComponent();
            if (view == nullptr || result != 1 || !file.existsAsFile())
                return;

            const auto& kind = view->m_kind;
            const auto verdict = checkNewName (kind, typed, originalName);
            if (verdict.action == Verdict::kRefuse)
                view->showRefusal (kind.title ("Rename"), kind.renameFileEvent, verdict);
            if (verdict.action != Verdict::kGoAhead)
                return;

            const auto renamed = library::renameItemInFile (file, typed);
            if (renamed == library::eRenameResult::kRenamed)
            {
                view->m_pComputerList->updateList();
                view->record (kind.renameFileEvent, 0);
            }
            else if (file.existsAsFile())
            {
                view->showRefusal (kind.title ("Rename"), kind.renameFileEvent,
                                   fileRenameFailed (kind));
            }
        });
}

void ItemView::onDeleteFileItem()
{
    const auto file = m_pComputerList->getSelectedFile();
    if (!file.existsAsFile())
        return;
    const auto name = m_pComputerList->getSelectedName();
    m_pComputerDeleteWindow = makeDeleteDialog (name);

    juce::Component::SafePointer<ItemView> self (this);
    m_pComputerDeleteWindow->enterModalState (
        true,
        juce::ModalCallbackFunction::create (
            [self, file] (int result)
            {
                auto* view = self.getComponent();
                if (view == nullptr)
                    return;
                const auto& kind = view->m_kind;
                if (result == 1 && file.existsAsFile())
                {
                    if (file.deleteFile())
                    {
                        view->m_pComputerList->updateList();
                        view->record (kind.deleteFileEvent, 0);
                    }
                    else
                    {
                        view->showRefusal (kind.title ("Delete"), kind.deleteFileEvent,
                                           fileDeleteFailed (kind));
                    }
                }
                hideDialog (view->m_pComputerDeleteWindow.get());
            }),
        false);
}

void ItemView::onImportButton()
{
    m_selectedId = m_pInstrumentList->getSelectedItemId();
    const auto name = m_pInstrumentList->getSelectedItemName();
    if (static_cast<unsigned> (m_selectedId) <= static_cast<unsigned> (m_kind.maxId))
        requestImport (static_cast<juce::uint8> (m_selectedId), name);
}

void ItemView::onExportButton()
{
    const auto name = m_pComputerList->getSelectedName();
    const auto file = m_pComputerList->getSelectedFile();
    const int patternCount = m_pComputerList->getSelectedCount();
    if (!file.existsAsFile())
        return;

    if (nameExistsOnInstrument (name))
    {
        showRefusal ({}, m_kind.exportEvent, exportNameExists (m_kind, name));
        return;
    }
    requestQueryExport (file, patternCount);
}

//==============================================================================
void ItemView::onInfoResponsed (int result, bool changed)
{
    if (postedToMessageThread ([result, changed] (ItemView& v)
                               { v.onInfoResponsed (result, changed); }))
        return;

    setStatus (infoStatusText (m_kind, result));
    if (result == HidSequenceManager::kSequenceSuccess && changed)
    {
        m_pInstrumentList->updateList();
        repaint();
    }
}

void ItemView::onResult (eOperation operation, int result)
{
    if (postedToMessageThread ([operation, result] (ItemView& v)
                               { v.onResult (operation, result); }))
        return;

    const auto reaction = reactionTo (m_kind, operation, result);
    auto& quiet = m_quietResult[static_cast<size_t> (operation)];
    const bool afterCancel = std::exchange (quiet, false);
    if (reaction.showBox && !afterCancel)
        AppAlertWindow::showOkBox (
            {AppAlertWindow::kIconWarning, reaction.title, reaction.message});
    if (reaction.eventCode >= 0)
        record (eventOf (m_kind, operation), reaction.eventCode, {}, reaction.values);
    if (reaction.refreshFileList)
        m_pComputerList->updateList();
}

void ItemView::onRequestStarted (eOperation operation)
{
    if (postedToMessageThread ([operation] (ItemView& v) { v.onRequestStarted (operation); }))
        return;

    const auto texts = progressTexts (operation);
    const auto title = m_kind.title (texts.verb);
    auto* engine = m_pEngine;

    // The window follows this request's own record, and its Cancel reaches only this request.
    auto* followed = engine->getAnnouncedRequest();
    const auto serial = followed != nullptr ? followed->serial.load() : 0u;
    std::function<void()> cancel = [engine, serial]
    {
        if (serial != 0)
            engine->requestCancel (serial);
        else
            engine->requestCancel();
    };

    if (m_services.openProgressWindow)
    {
        m_services.openProgressWindow (title, texts.message, texts.cancel, std::move (cancel));
        return;
    }
    auto* window = followed != nullptr
                       ? new AppProgressWindow (title, texts.message, true, texts.cancel,
                                                followed->progress, followed->finished, cancel)
                       : new AppProgressWindow (title, texts.message, true, texts.cancel,
                                                engine->m_progress, engine->m_isFinished, cancel);
    window->launchThread();
}

void ItemView::onTransferCanceled (eOperation operation)
{
    if (postedToMessageThread ([operation] (ItemView& v) { v.onTransferCanceled (operation); }))
        return;

    m_quietResult[static_cast<size_t> (operation)] = true;
}

void ItemView::onFileErrorOccurred (const char* debugLine)
{
    infra::ZnqLog::print (debugLine);
}
