// The PATTERN screen (view id "PatternView", tab "PATTERN"): hosts the PatternDataComponent, asks
// the instrument for its current track and pattern once a second while shown and connected, and
// turns a drag of a rendered MIDI file that leaves the window into a file drag of the system
// (the receiver may move the file: it lies in a folder of its own below the temporary folder,
// which the next start deletes).
//
// Owns its look and feel and the content component.
//
// Threads: message thread, except connectionChanged, which the engine calls on its own thread:
// it then takes the framework's message-manager lock in the form that gives up when the calling
// thread is asked to stop (shut-down), and touches no component when the lock is not gained.
// Leaving the screen drops this screen's own poll if it is still waiting to be sent, and nothing
// that another screen reserved. The destructor unregisters from the engine first.
#pragma once

#include "widgets/View.h"
#include "infra/MessageThreadTaskBox.h"
#include "protocol/HidSequenceManager.h"
#include "protocol/HidSequenceManagerListener.h"
#include "screens/PatternDataComponent.h"
#include "screens/PatternViewLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class PatternDataManager;

class PatternView : public View,
                    public juce::DragAndDropContainer,
                    public juce::Timer,
                    public HidSequenceManagerListener
{
public:
    static constexpr juce::uint32 kBackgroundColour = 0xffc8c8c8;
    static constexpr juce::uint32 kFrameColour = 0xff007de1;
    static constexpr int kPollMs = 1000;
    static constexpr int kContentInset = 40;

    // engine: the protocol engine to ask and listen to; store: the pattern store (nullptr: the
    // application's); status: the status-line sink.
    PatternView (HidSequenceManager& engine, PatternDataComponent::StatusSink status,
                 PatternDataManager* store = nullptr);
    ~PatternView() override;

    //==============================================================================
    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;
    void onTransitioned (bool shown) override;
    void timerCallback() override;
    bool
    shouldDropFilesWhenDraggedExternally (const juce::DragAndDropTarget::SourceDetails& details,
                                          juce::StringArray& files, bool& canMoveFiles) override;
    // The drag image held the keyboard focus and leaves none; the screen takes it back.
    void dragOperationEnded (const juce::DragAndDropTarget::SourceDetails& details) override;

    void connectionChanged() override;

    //==============================================================================
    PatternDataComponent& getDataComponent() noexcept { return *m_pData; }
    PatternViewLookAndFeel& getPatternLookAndFeel() noexcept { return m_lookAndFeel; }

private:
    // Forgets the current numbers, enables the content exactly while connected, hides the
    // converting bar when not connected, repaints.
    void changeVisuals();

    HidSequenceManager& m_engine;
    PatternDataManager& m_store;
    PatternDataComponent::StatusSink m_status;
    infra::MessageThreadTaskBox m_taskBox;
    PatternViewLookAndFeel m_lookAndFeel;
    std::unique_ptr<PatternDataComponent> m_pData;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PatternView)
};
