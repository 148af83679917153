// The content of the PATTERN screen: the instrument's current track and pattern numbers, the
// drag-out of the current pattern as a MIDI file (left half) and the drop-in of a MIDI file that
// is sent to the instrument as its pattern (right half), with a length selector for each.
//
// Drag-out, one gesture from press to release: ready -> rendering (the render is asked for, the
// converting bar runs) -> file waiting (the next drag event hands the file to the system drag)
// -> ready again at release. Nothing is asked for before the instrument has reported its track
// and pattern, so the file never carries unknown numbers. Each render result belongs to the
// gesture that asked for it: a result of an earlier gesture is dropped without a trace, and a
// gesture that starts while an earlier one's render is still outstanding asks for its own render
// once that result is in, so one gesture never takes another's file and one render is recorded
// once.
//
// Drop-in: the drop area (FileDropArea) takes only the first file of a drop, and only while the
// screen is enabled, not covered by a modal window (a message box) and no pattern send is under
// way; the dropped path is resolved once by the file system and only a real regular .mid file
// that this application did not render itself is taken, and that resolved file is the one sent.
// The drag source is told this same verdict. While a send is under way a drag over the area is
// refused and the status line says "Morlaine is busy.". A file larger than the MIDI reader takes
// is refused at once, without being read, with the box of an unreadable file. The length
// recorded with a successful send is the one taken at the drop.
//
// Every failure ends in one warning box and one usage event (217 for the drag-out, 218 for the
// drop-in). The status line is reached through the sink given at construction.
//
// Owns its selectors, the converting bar, the drop area and its images.
//
// Threads: message thread only, except the listener operations, which the engine calls on its own
// thread: each is re-posted, with its arguments, to this component's message-thread task box and
// handled there; a posted call holds only a weak reference, so one that arrives after the
// component has gone does nothing. The destructor unregisters from the engine first.
#pragma once

#include "infra/MessageThreadTaskBox.h"
#include "protocol/HidSequenceManager.h"
#include "protocol/HidSequenceManagerListener.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class PatternDataManager;

class PatternDataComponent : public juce::Component,
                             public juce::ActionListener,
                             public HidSequenceManagerListener
{
public:
    class FileDropArea;
    class ConvertingBar;

    // Puts a text on the application's status line (message thread).
    using StatusSink = std::function<void (const juce::String&)>;

    static constexpr juce::uint32 kDisabledColour = 0xff7d7d7d;
    static constexpr int kPictureWidth = 170, kPictureHeight = 100;
    static constexpr int kDropIconWidth = 173, kDropIconHeight = 100;
    // A render of this screen that the engine neither holds nor sends any more, and that has not
    // been answered this long after it was asked for, is taken as lost (the pacer dropped it for
    // a more urgent request), so that it cannot hold up the next gestures for ever.
    static constexpr double kLostRenderMs = 5000.0;

    PatternDataComponent (HidSequenceManager& engine, PatternDataManager& store, StatusSink status);
    ~PatternDataComponent() override;

    //==============================================================================
    // The selectors' values ("8 bar" gives 8).
    int getIntImportLength() const;
    int getIntExportLength() const;

    // The file a drop of these files would send now: the first file, resolved, when the screen
    // takes it (see the header comment); juce::File() when it refuses the drop. While a pattern
    // send is under way it refuses and puts "Morlaine is busy." on the status line.
    juce::File fileTakenFromDrop (const juce::StringArray& files);

    // The connection changed: a render asked for before is not answered any more.
    void forgetRender();
    // Hides the converting bar (disconnected).
    void hideConvertingBar();

    //==============================================================================
    void getPatternInfoResponsed (int result) override;
    void importPatternDataResponsed (juce::File file, int result) override;
    void queryExportPatternResponsed (int result) override;
    void exportPatternDataResponsed (int result) override;
    void readSmfErrorOccurred() override;
    // Only to learn that a render or a send ended without an answer; the shell shows these.
    void sendErrorOccurred (unsigned char cmd, IHidTransport::eResult result) override;
    void receiveErrorOccurred (unsigned char cmd, IHidTransport::eResult result) override;

    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    void actionListenerCallback (const juce::String& path) override;

    //==============================================================================
    juce::ComboBox& getImportSelector() noexcept { return m_importSelector; }
    juce::ComboBox& getExportSelector() noexcept { return m_exportSelector; }
    FileDropArea& getDropArea() noexcept { return *m_pDropArea; }
    ConvertingBar& getConvertingBar() noexcept { return *m_pConvertingBar; }
    // The rendered file waiting to be dragged out (empty when none).
    const juce::String& getWaitingFile() const noexcept { return m_waitingFile; }
    bool isDragReady() const noexcept { return m_dragReady; }
    const juce::Image& getDragImage() const noexcept { return m_dragImage; }
    // Replaces kLostRenderMs (tests).
    void setLostRenderMs (double ms) noexcept { m_lostRenderMs = ms; }

private:
    void askForRender();
    bool hasOutstandingRender();
    void onTransferEndedWithoutAnswer (unsigned char cmd);
    bool isSendUnderWay();

    HidSequenceManager& m_engine;
    PatternDataManager& m_store;
    StatusSink m_status;

    infra::MessageThreadTaskBox m_taskBox;
    juce::Image m_picture, m_fadedPicture, m_fileIcon, m_dragImage, m_dropIcon;
    std::unique_ptr<ConvertingBar> m_pConvertingBar;
    std::unique_ptr<FileDropArea> m_pDropArea;
    juce::String m_waitingFile;
    bool m_dragReady = true;
    juce::ComboBox m_importSelector{"import_length"}, m_exportSelector{"export_length"};

    // The tie between gestures and render results (see the header comment).
    juce::uint32 m_gesture = 0;       // the gesture under way; a release ends it
    bool m_renderAsked = false;       // a render of this screen has not been answered yet
    juce::uint32 m_renderGesture = 0; // the gesture that asked for it
    int m_renderLength = 0;           // the bars it was asked for with
    double m_renderAskedMs = 0.0;
    double m_lostRenderMs = kLostRenderMs;
    bool m_renderWanted = false; // this gesture waits for an earlier render before asking

    int m_sentExportLength = 0; // the pages of the pattern last sent, taken at its drop

    juce::Component::SafePointer<PatternDataComponent> m_self;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PatternDataComponent)
};
