#include "screens/PatternView.h"

#include "library/PatternDataManager.h"
#include "protocol/SequenceCommand.h"

PatternView::PatternView (HidSequenceManager& engine, PatternDataComponent::StatusSink status,
                          PatternDataManager* store)
    : View ("PatternView"), m_engine (engine),
      m_store (store != nullptr ? *store : *PatternDataManager::getInstance()),
      m_status (std::move (status))
{
    setWantsKeyboardFocus (true);
    m_pData = std::make_unique<PatternDataComponent> (m_engine, m_store, m_status);
    setLookAndFeel (&m_lookAndFeel);
    addAndMakeVisible (m_pData.get());
    m_engine.addListener (this);
    changeVisuals();
    startTimer (kPollMs);
}

PatternView::~PatternView()
{
    HidSequenceManager::removeListenerFromAllEngines (this);
    stopTimer();
    setLookAndFeel (nullptr);
    if (m_pData != nullptr)
        m_pData->setLookAndFeel (nullptr);
    removeAllChildren();
    m_pData.reset();
}

//==============================================================================
void PatternView::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (kBackgroundColour));
    g.setColour (juce::Colour (kFrameColour));
    g.drawRect (getLocalBounds(), 1);
    // Open under this screen's tab (the third, 100 pixels wide), which joins the frame from above.
    g.setColour (juce::Colour (kBackgroundColour));
    g.fillRect (201, 0, 98, 1);
}

bool PatternView::keyPressed (const juce::KeyPress&)
{
    return true;
}

void PatternView::resized()
{
    m_pData->setBounds (getLocalBounds().reduced (kContentInset));
}

void PatternView::onTransitioned (bool shown)
{
    isShown = shown;

    if (shown)
    {
        // Only a screen on the desktop can hold the focus (a window that is not open yet has none).
        if (isShowing())
            grabKeyboardFocus();
        if (m_status)
            m_status ({});
        changeVisuals();
        return;
    }

    // A poll reserved but not sent yet is not sent after the screen has gone; whatever another
    // screen reserved stays.
    if (auto* requestor = m_engine.getRequestor())
        requestor->clearReservationOf (kGetPatternInfo);
}

void PatternView::timerCallback()
{
    if (isShown && m_engine.m_isConnected.load())
        m_engine.requestGetPatternInfo();
}

bool PatternView::shouldDropFilesWhenDraggedExternally (
    const juce::DragAndDropTarget::SourceDetails& details, juce::StringArray& files,
    bool& canMoveFiles)
{
    const auto path = details.description.toString();
    if (path.isEmpty() || !juce::File::isAbsolutePath (path) || !juce::File (path).exists())
        return false;

    // Handed over as a file URI: the framework puts plain paths into the drop's URI list as they
    // are, and this one always has a space (the settings folder's name), which a URI must escape.
    files.add (juce::URL (juce::File (path)).toString (false));
    canMoveFiles = true;
    return true;
}

void PatternView::dragOperationEnded (const juce::DragAndDropTarget::SourceDetails&)
{
    // Called while the drag image still holds the focus it took for its own Escape key; once it
    // has gone nothing holds the focus and the tab bar's keys reach nothing until the next click.
    // A window opened meanwhile (a message box) keeps its focus.
    juce::Component::SafePointer<PatternView> self (this);
    juce::MessageManager::callAsync (
        [self]
        {
            if (self != nullptr && self->isShowing() &&
                juce::Component::getCurrentlyFocusedComponent() == nullptr)
                self->grabKeyboardFocus();
        });
}

void PatternView::connectionChanged()
{
    // On the engine's thread: the lock gives up when that thread is asked to stop.
    const juce::MessageManagerLock lock (juce::Thread::getCurrentThread());
    if (!lock.lockWasGained())
        return;

    m_pData->forgetRender();
    changeVisuals();
}

void PatternView::changeVisuals()
{
    m_store.m_currentTrack = -1;
    m_store.m_currentPattern = -1;

    const bool connected = m_engine.m_isConnected.load();
    if (!connected)
        m_pData->hideConvertingBar();
    m_pData->setEnabled (connected);
    m_pData->repaint();
    repaint();
}
