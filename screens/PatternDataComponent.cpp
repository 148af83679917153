#include "screens/PatternDataComponent.h"

#include "widgets/MessageThreadRepost.h"

#include "widgets/AppAlertWindow.h"
#include "widgets/ResourceManager.h"
#include "infra/AsyncTaskWithArgs.h"
#include "infra/ZnqLog.h"
#include "library/PatternDataManager.h"
#include "protocol/SequenceCommand.h"
#include "screens/PatternConvertingBar.h"
#include "screens/PatternFileDropArea.h"
#include "screens/PatternScreenRules.h"
#include "sequencer/PatternConversion.h"
#include "usagelog/LogSender.h"

#include <tuple>

namespace
{

const char* const kLengthTexts[] = {"1 bar", "2 bar", "4 bar", "8 bar", "16 bar", "32 bar"};
constexpr int kImportItems = 6;    // 1 to 32 bars
constexpr int kExportItems = 4;    // 1 to 8 pages
constexpr int kStartingItemId = 4; // "8 bar"

void fillSelector (juce::ComboBox& box, int items)
{
    for (int i = 0; i < items; ++i)
        box.addItem (kLengthTexts[i], i + 1);
    box.setSelectedId (kStartingItemId, juce::dontSendNotification);
    box.setJustificationType (juce::Justification::centred);
}

void record (eLogId id, int errorCode, juce::Array<juce::String> strs, juce::Array<short> values)
{
    LogSender::getInstance()->ManagerEntryLog (id, LogSender::kOwnLogVersion,
                                               (unsigned char)errorCode, 0, std::move (strs),
                                               std::move (values));
}

// One warning box and one usage event for a failure.
void showAndRecord (eLogId id, const pattern_rules::Outcome& outcome, int result)
{
    AppAlertWindow::showOkBox ({AppAlertWindow::kIconWarning, {}, outcome.message});
    juce::Array<short> values;
    if (outcome.resultAsValue)
        values.add ((short)result);
    record (id, outcome.errorCode, {}, values);
}

juce::Image fadedCopy (const juce::Image& source, int width, int height)
{
    if (source.isNull())
        return {};
    // A copy of its own: the framework's image cache shares the source.
    auto image = source.createCopy().convertedToFormat (juce::Image::ARGB);
    if (width > 0 && height > 0)
        image = image.rescaled (width, height);
    image = image.createCopy();
    image.multiplyAllAlphas (0.6f);
    return image;
}
} // namespace

//==============================================================================
PatternDataComponent::PatternDataComponent (HidSequenceManager& engine, PatternDataManager& store,
                                            StatusSink status)
    : m_engine (engine), m_store (store), m_status (std::move (status))
{
    m_self = this;
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);

    const auto instrument = ResourceManager::pngImage ("HW-morlaine.png");
    if (instrument.isValid())
        m_picture = instrument.createCopy().rescaled (kPictureWidth, kPictureHeight);
    m_fadedPicture = fadedCopy (instrument, kPictureWidth, kPictureHeight);

    const auto fileIcon = ResourceManager::pngImage ("smf_file_icon.png");
    if (fileIcon.isValid())
        m_fileIcon = fileIcon.createCopy();
    m_dragImage = fadedCopy (fileIcon, 0, 0);

    const auto dropIcon = ResourceManager::pngImage ("drop_area_icon.png");
    if (dropIcon.isValid())
        m_dropIcon = dropIcon.createCopy().rescaled (kDropIconWidth, kDropIconHeight);

    m_pConvertingBar = std::make_unique<ConvertingBar>();
    m_pDropArea = std::make_unique<FileDropArea> (*this);
    addAndMakeVisible (m_pDropArea.get());
    m_pDropArea->addActionListener (this);
    addChildComponent (m_pConvertingBar.get());

    fillSelector (m_importSelector, kImportItems);
    fillSelector (m_exportSelector, kExportItems);
    addAndMakeVisible (m_importSelector);
    addAndMakeVisible (m_exportSelector);

    m_engine.addListener (this);
}

PatternDataComponent::~PatternDataComponent()
{
    // No engine call may reach this object once it starts going.
    HidSequenceManager::removeListenerFromAllEngines (this);
    m_pDropArea->removeActionListener (this);
    removeAllChildren();
    m_pDropArea.reset();
    m_pConvertingBar.reset();
}

//==============================================================================
int PatternDataComponent::getIntImportLength() const
{
    return pattern_rules::lengthFromSelectorText (m_importSelector.getText());
}

int PatternDataComponent::getIntExportLength() const
{
    return pattern_rules::lengthFromSelectorText (m_exportSelector.getText());
}

void PatternDataComponent::forgetRender()
{
    m_renderAsked = false;
    m_renderWanted = false;
}

void PatternDataComponent::hideConvertingBar()
{
    m_pConvertingBar->setVisible (false);
}

//==============================================================================
// Drag-out
void PatternDataComponent::mouseDrag (const juce::MouseEvent& event)
{
    if (!isEnabled())
        return;

    if (m_waitingFile.isEmpty())
    {
        if (!m_dragReady)
            return; // the render of this gesture is still running

        // Until the instrument has reported its track and pattern a render would carry unknown
        // numbers in the file's name; the poll brings them within a second.
        if (m_store.m_currentTrack.load() == -1 || m_store.m_currentPattern.load() == -1)
            return;

        m_dragReady = false;
        m_pConvertingBar->setVisible (true);

        if (hasOutstandingRender())
            m_renderWanted = true; // asked for once the earlier gesture's render is answered
        else
            askForRender();
        return;
    }

    auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this);
    if (container == nullptr || container->isDragAndDropActive())
        return;

    const juce::Point<int> offset (-event.getPosition());
    container->startDragging (m_waitingFile, this, juce::ScaledImage (m_dragImage, 1.0), true,
                              &offset, &event.source);
    m_pConvertingBar->setVisible (false);
}

void PatternDataComponent::mouseUp (const juce::MouseEvent&)
{
    m_waitingFile.clear();
    m_dragReady = true;
    m_renderWanted = false;
    ++m_gesture;
    m_pConvertingBar->setVisible (false);
}

void PatternDataComponent::askForRender()
{
    m_renderLength = getIntImportLength();
    m_store.m_importLength = m_renderLength;
    m_renderAsked = true;
    m_renderGesture = m_gesture;
    m_renderAskedMs = juce::Time::getMillisecondCounterHiRes();
    m_renderWanted = false;
    m_engine.requestImportPatternData();
}

bool PatternDataComponent::hasOutstandingRender()
{
    if (!m_renderAsked)
        return false;

    auto* requestor = m_engine.getRequestor();
    const bool stillWithEngine = requestor != nullptr && requestor->isPending (kImportPatternData);
    if (!stillWithEngine &&
        juce::Time::getMillisecondCounterHiRes() - m_renderAskedMs > m_lostRenderMs)
    {
        infra::ZnqLog::print ("PatternDataComponent: render request lost, asking again");
        m_renderAsked = false;
    }
    return m_renderAsked;
}

void PatternDataComponent::importPatternDataResponsed (juce::File file, int result)
{
    if (widgets::repostedToMessageThread (
            m_taskBox, m_self, &PatternDataComponent::importPatternDataResponsed, file, result))
        return;

    if (!m_renderAsked)
        return; // not asked for by this screen, or asked before the connection changed
    m_renderAsked = false;

    const bool forThisGesture = m_renderGesture == m_gesture && !m_dragReady;
    if (!forThisGesture)
    {
        // The gesture that asked has ended: its result goes, and a gesture waiting behind it
        // asks for its own render now.
        if (m_renderWanted && !m_dragReady)
            askForRender();
        return;
    }

    if (result == HidSequenceManager::kSequenceSuccess)
    {
        m_waitingFile = file.getFullPathName();
        record (kLogImportPattern, 0, {juce::String (m_renderLength)}, {});
        return;
    }

    showAndRecord (kLogImportPattern, pattern_rules::renderFailure (result), result);
}

void PatternDataComponent::onTransferEndedWithoutAnswer (unsigned char cmd)
{
    if (cmd != kImportPatternData || !m_renderAsked)
        return;
    m_renderAsked = false;
    if (m_renderWanted && !m_dragReady)
        askForRender();
}

void PatternDataComponent::sendErrorOccurred (unsigned char cmd, IHidTransport::eResult result)
{
    if (widgets::repostedToMessageThread (m_taskBox, m_self,
                                             &PatternDataComponent::sendErrorOccurred, cmd, result))
        return;
    onTransferEndedWithoutAnswer (cmd);
}

void PatternDataComponent::receiveErrorOccurred (unsigned char cmd, IHidTransport::eResult result)
{
    if (widgets::repostedToMessageThread (
            m_taskBox, m_self, &PatternDataComponent::receiveErrorOccurred, cmd, result))
        return;
    onTransferEndedWithoutAnswer (cmd);
}

//==============================================================================
// Pattern information
void PatternDataComponent::getPatternInfoResponsed (int result)
{
    if (widgets::repostedToMessageThread (
            m_taskBox, m_self, &PatternDataComponent::getPatternInfoResponsed, result))
        return;

    if (result == HidSequenceManager::kSequenceSuccess)
    {
        if (m_status)
            m_status ({});
        repaint();
        return;
    }

    if (m_status)
        m_status ("Get Pattern Info | " + pattern_rules::communicationError (result));
}

//==============================================================================
// Drop-in
bool PatternDataComponent::isSendUnderWay()
{
    // The engine takes one pattern send at a time and ignores a drop while one is under way; so
    // does the screen, which keeps the length of the send that is running.
    auto* requestor = m_engine.getRequestor();
    return requestor != nullptr && (requestor->isPending (kQueryExportablePattern) ||
                                    requestor->isPending (kExportPatternData));
}

juce::File PatternDataComponent::fileTakenFromDrop (const juce::StringArray& files)
{
    // A drop on a screen behind a message box would reach nothing.
    if (files.isEmpty() || !isEnabled() || isCurrentlyBlockedByAnotherModalComponent())
        return {};

    if (isSendUnderWay())
    {
        if (m_status)
            m_status (pattern_rules::busyText());
        return {};
    }

    const auto dropped =
        pattern_rules::resolveDroppedPath (files[0], PatternDataManager::dirTemp());
    return dropped.verdict == pattern_rules::eDropVerdict::kAccepted ? dropped.file : juce::File();
}

void PatternDataComponent::actionListenerCallback (const juce::String& path)
{
    // The drop area sends the resolved path of a file it took.
    if (!path.startsWithChar ('/'))
        return;

    if (isSendUnderWay())
    {
        infra::ZnqLog::print ("PatternDataComponent: a pattern send is under way, drop ignored");
        if (m_status)
            m_status (pattern_rules::busyText());
        return;
    }

    const juce::File file (path);
    m_sentExportLength = getIntExportLength();
    m_store.m_exportLength = m_sentExportLength;

    // The reader takes files up to this size only; a larger one is refused here, unread.
    if (file.getSize() > sequencer::kMaxMidiFileSize)
    {
        showAndRecord (kLogExportPattern, pattern_rules::unreadableFile(), 0);
        return;
    }

    m_engine.requestQueryExportablePattern (file);
}

void PatternDataComponent::queryExportPatternResponsed (int result)
{
    if (widgets::repostedToMessageThread (
            m_taskBox, m_self, &PatternDataComponent::queryExportPatternResponsed, result))
        return;

    if (result == HidSequenceManager::kSequenceSuccess)
        return; // the engine converts and sends the pattern now
    showAndRecord (kLogExportPattern, pattern_rules::sendQueryFailure (result), result);
}

void PatternDataComponent::readSmfErrorOccurred()
{
    if (widgets::repostedToMessageThread (m_taskBox, m_self,
                                             &PatternDataComponent::readSmfErrorOccurred))
        return;
    showAndRecord (kLogExportPattern, pattern_rules::unreadableFile(), 0);
}

void PatternDataComponent::exportPatternDataResponsed (int result)
{
    if (widgets::repostedToMessageThread (
            m_taskBox, m_self, &PatternDataComponent::exportPatternDataResponsed, result))
        return;

    if (result == HidSequenceManager::kSequenceSuccess)
    {
        record (kLogExportPattern, 0, {juce::String (m_sentExportLength)}, {});
        return;
    }
    showAndRecord (kLogExportPattern, pattern_rules::transferFailure (result), result);
}

//==============================================================================
void PatternDataComponent::resized()
{
    const int w = getWidth(), h = getHeight();
    m_pDropArea->setBounds (w / 2, 0, w / 2, h);
    m_pConvertingBar->setBounds (40, h - 75, w / 2 - 120, 8);
    m_importSelector.setBounds (160, h - 55, w / 2 - 270, 25);
    m_exportSelector.setBounds (w / 2 + 160, h - 55, w / 2 - 270, 25);
}

void PatternDataComponent::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const auto left = juce::Justification::centredLeft;
    const juce::Font plain (12.0f, juce::Font::plain);

    g.fillAll (juce::Colours::white);

    if (isEnabled())
    {
        g.setColour (juce::Colours::black);
        if (m_picture.isValid())
            g.drawImageAt (m_picture, 40, 40);
        if (m_fileIcon.isValid())
            g.drawImageAt (m_fileIcon, w / 2 - 70, h - 115);
        if (m_dropIcon.isValid())
            g.drawImageAt (m_dropIcon, 3 * w / 4 - 87, 40);

        g.setFont (juce::Font (12.0f, juce::Font::bold));
        g.drawText ("Current Pattern", 235, 60, 110, 20, left, true);

        const auto numbers = pattern_rules::currentNumberTexts (m_store.m_currentTrack.load(),
                                                                m_store.m_currentPattern.load());
        g.setFont (plain);
        g.drawText ("Track", 245, 80, 50, 20, left, true);
        g.drawText ("Pattern", 245, 100, 50, 20, left, true);
        g.drawText (numbers.track, 295, 80, 30, 20, left, true);
        g.drawText (numbers.pattern, 295, 100, 30, 20, left, true);
    }
    else
    {
        g.setColour (juce::Colour (kDisabledColour));
        if (m_fadedPicture.isValid())
            g.drawImageAt (m_fadedPicture, 40, 40);
    }

    g.drawRect (getLocalBounds(), 1);
    if (h >= 41)
        g.fillRect (w / 2, 20, 1, h - 40);

    g.setFont (plain);
    g.drawText ("Length", 110, h - 55, 50, 25, left, true);
    g.drawText ("Length", w / 2 + 110, h - 55, 50, 25, left, true);

    g.setFont (juce::Font (21.0f, juce::Font::plain));
    g.drawText ("Drag icon to get MIDI file.", 0, h - 110, w / 2 - 40, 30,
                juce::Justification::centredBottom, true);
    g.drawText ("Drop MIDI file to send Morlaine.", w / 2, h - 110, w / 2, 30,
                juce::Justification::centredBottom, true);
}
