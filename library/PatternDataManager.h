// The store of what the pattern transfers share between the PATTERN screen and the protocol: the
// track and pattern selected on the instrument, the number of bars to render into a MIDI file and
// the number of pages to build from a dropped MIDI file. It also owns the application's
// temporary folder "Temp", which it deletes with everything in it when it is created, and hands
// out fresh subfolder names in it for rendered MIDI files.
//
// The store owns a task thread named "PatternDataManager" that is started with it and never given
// work.
//
// Threads: the four numbers are atomic ints (the protocol thread writes the track and pattern,
// the message thread the two lengths). createRandomIntDir runs on the protocol thread.
#pragma once

#include "infra/TaskDrivenThread.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>

class PatternDataManager : public infra::TaskDrivenThread, public juce::DeletedAtShutdown
{
public:
    // The one store, created on the first call; null once shut-down has deleted it.
    static PatternDataManager* getInstance();

    // Public for tests, which make stores of their own; the application uses getInstance().
    PatternDataManager();
    ~PatternDataManager() override;

    //==============================================================================
    // The "Temp" folder of the application data folder.
    static juce::File dirTemp();

    // A subfolder of "Temp" that does not exist yet (named by a random 32-bit value in lower-case
    // hexadecimal). The folder is not created.
    juce::File createRandomIntDir();

    // The source of the random values (tests inject their own; default: the system generator).
    void setRandomSource (std::function<int()> nextInt);

    //==============================================================================
    std::atomic<int> m_currentTrack{-1};   // track selected on the instrument; -1 unknown
    std::atomic<int> m_currentPattern{-1}; // pattern selected on the instrument; -1 unknown
    std::atomic<int> m_importLength{0};    // bars to render (1, 2, 4, 8, 16 or 32)
    std::atomic<int> m_exportLength{0};    // pages to build (1, 2, 4 or 8)

private:
    std::function<int()> m_nextInt;
    juce::SpinLock m_randomLock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PatternDataManager)
};
