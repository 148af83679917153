// Shared pieces of the protocol tests: a listener that records every call with the thread it came
// on, and an engine fixture over the fake transport with shortened time limits.
#pragma once

#include "FakeTransport.h"
#include "common/TestSupport.h"
#include "protocol/HidSequenceManager.h"
#include "protocol/HidSequenceManagerListener.h"

#include <gtest/gtest.h>

#include <mutex>

class RecordingListener : public HidSequenceManagerListener
{
public:
    ~RecordingListener() override;

    juce::StringArray calls() const;
    juce::StringArray messageThreadCalls() const;
    int count (const juce::String& prefix) const;
    // Needs the whole text including arguments and case: "getProjectInfoResponsed(174,true)" is
    // not found by its name alone. For a name with any arguments use count(), which compares the
    // beginning.
    bool has (const juce::String& call) const { return calls().contains (call); }
    // Empties both call lists under one lock but leaves onCall and lastPatternFile as they are.
    void clear();

    // Optional hook, called on the thread that delivered the callback. It is read without the
    // mutex, so set it before callbacks can arrive.
    std::function<void (const juce::String&)> onCall;

    void connectionChanged() override { add ("connectionChanged()"); }
    void sendErrorOccurred (unsigned char cmd, IHidTransport::eResult r) override
    {
        add ("sendErrorOccurred(" + juce::String::toHexString ((int)cmd) + "," +
             juce::String ((int)r) + ")");
    }
    void receiveErrorOccurred (unsigned char cmd, IHidTransport::eResult r) override
    {
        add ("receiveErrorOccurred(" + juce::String::toHexString ((int)cmd) + "," +
             juce::String ((int)r) + ")");
    }
    void getProjectInfoResponsed (int r, bool c) override
    {
        add ("getProjectInfoResponsed(" + juce::String (r) + "," + (c ? "true" : "false") + ")");
    }
    void deleteProjectResponsed (int r) override
    {
        add ("deleteProjectResponsed(" + juce::String (r) + ")");
    }
    void renameProjectResponsed (int r) override
    {
        add ("renameProjectResponsed(" + juce::String (r) + ")");
    }
    void importProjectDataResponsed (int r) override
    {
        add ("importProjectDataResponsed(" + juce::String (r) + ")");
    }
    void queryExportProjectResponsed (int r) override
    {
        add ("queryExportProjectResponsed(" + juce::String (r) + ")");
    }
    void exportProjectDataResponsed (int r) override
    {
        add ("exportProjectDataResponsed(" + juce::String (r) + ")");
    }
    void getChordsetInfoResponsed (int r, bool c) override
    {
        add ("getChordsetInfoResponsed(" + juce::String (r) + "," + (c ? "true" : "false") + ")");
    }
    void deleteChordsetResponsed (int r) override
    {
        add ("deleteChordsetResponsed(" + juce::String (r) + ")");
    }
    void renameChordsetResponsed (int r) override
    {
        add ("renameChordsetResponsed(" + juce::String (r) + ")");
    }
    void importChordsetDataResponsed (int r) override
    {
        add ("importChordsetDataResponsed(" + juce::String (r) + ")");
    }
    void queryExportChordsetResponsed (int r) override
    {
        add ("queryExportChordsetResponsed(" + juce::String (r) + ")");
    }
    void exportChordsetDataResponsed (int r) override
    {
        add ("exportChordsetDataResponsed(" + juce::String (r) + ")");
    }
    void getPatternInfoResponsed (int r) override
    {
        add ("getPatternInfoResponsed(" + juce::String (r) + ")");
    }
    void importPatternDataResponsed (juce::File f, int r) override
    {
        lastPatternFile = f;
        add ("importPatternDataResponsed(" + juce::String (r) + ")");
    }
    void queryExportPatternResponsed (int r) override
    {
        add ("queryExportPatternResponsed(" + juce::String (r) + ")");
    }
    void exportPatternDataResponsed (int r) override
    {
        add ("exportPatternDataResponsed(" + juce::String (r) + ")");
    }
    void importProjectDataForDevelopResponsed (int r) override
    {
        add ("importProjectDataForDevelopResponsed(" + juce::String (r) + ")");
    }
    void getVersionInfoResponsed (int r) override
    {
        add ("getVersionInfoResponsed(" + juce::String (r) + ")");
    }
    void readProjectFileErrorOccurred() override { add ("readProjectFileErrorOccurred()"); }
    void readSmfErrorOccurred() override { add ("readSmfErrorOccurred()"); }
    void transferCanceled (unsigned char cmd) override
    {
        add ("transferCanceled(" + juce::String::toHexString ((int)cmd) + ")");
    }
    void deleteProjectRequestStarted() override { add ("deleteProjectRequestStarted()"); }
    void renameProjectRequestStarted() override { add ("renameProjectRequestStarted()"); }
    void importProjectDataRequestStarted() override { add ("importProjectDataRequestStarted()"); }
    void exportProjectDataRequestStarted() override { add ("exportProjectDataRequestStarted()"); }
    void readChordsetFileErrorOccurred() override { add ("readChordsetFileErrorOccurred()"); }
    void deleteChordsetRequestStarted() override { add ("deleteChordsetRequestStarted()"); }
    void renameChordsetRequestStarted() override { add ("renameChordsetRequestStarted()"); }
    void importChordsetDataRequestStarted() override { add ("importChordsetDataRequestStarted()"); }
    void exportChordsetDataRequestStarted() override { add ("exportChordsetDataRequestStarted()"); }

    // Holds the file of the latest pattern import report, which may be an empty juce::File after a
    // failure. The mutex does not cover it, so read it after waiting for the call.
    juce::File lastPatternFile;

private:
    void add (const juce::String& call);

    // Mutable so that the const readers can lock it.
    mutable std::mutex m_mutex;
    // The second list holds the subset of calls that arrived on the message thread, in the same
    // order as in the first.
    juce::StringArray m_calls, m_messageThreadCalls;
};

// The test's timing: real pacing (50 ms), short time-outs.
HidSequenceManager::Timing testTiming();

// Takes ints so that a test can write bytes ({1, 101}) without casts; the result has one byte per
// value.
juce::MemoryBlock bytes (std::initializer_list<int> values);
// The following count is stored in a single byte at 4092, so it has to stay below 256.
juce::MemoryBlock firstBlock (int followingCount, const juce::String& name = "Demo");
juce::MemoryBlock followingBlock (int index);
juce::String hexOf (const juce::MemoryBlock& block);

// Gives each test a connected engine over the fake transport. The engine holds a raw pointer to
// the transport, which is why the transport is declared first and so destroyed last.
class EngineTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Pumps the message thread until the listener holds the call (or the time limit passes).
    bool waitForCall (const juce::String& call, int timeoutMs = 3000);
    // Satisfied by at least that many calls beginning with the prefix, counted since the last
    // clear(). Calls made before the wait count too.
    bool waitForCount (const juce::String& prefix, int count, int timeoutMs = 3000);
    bool waitForSent (size_t n, int timeoutMs = 3000);
    bool waitForLinkFree (int timeoutMs = 3000);
    // Replaces the current engine, for tests that need other time limits than SetUp gave. Calls
    // already recorded by the listener stay.
    void makeEngine (HidSequenceManager::Timing timing);

    FakeTransport transport;
    std::unique_ptr<HidSequenceManager> engine;
    RecordingListener listener;
};
