// The instrument at command level, for tests, the benchmark and the standalone simulator program:
// answers every command of the protocol (projects, chordsets, patterns, firmware version, device
// log) the way the firmware does, on top of an InstrumentFrameEngine that carries the messages.
//
// What it keeps: up to 64 projects (a first block and following blocks each, slot ids 0..64), up
// to 100 chordsets (one block each, ids 0..100), the capacity figures of the information replies,
// the current track and pattern, the current 3100-byte pattern payload, the firmware version and
// the device log (one 4096-byte block of 128 records of 32 bytes).
//
// How the firmware behaves where the application leaves it open (fixed here, scriptable):
// - A delete or rename answers [1, percent] for each step of its percentage list, one per poll
//   [1], then [3]; an unknown id is refused with [0].
// - An import answers the start [id, 0] with the first block, each acknowledgement [id, 1] with
//   the next block and the last acknowledgement with the final status [1]. An abort [id, 2] is
//   answered with one final status: abortAnswer (default 1, "done"; 0 is the other plausible
//   answer) and nothing more is sent.
// - An export is acknowledged [1] block by block; the end message [0] stores the project in the
//   lowest free slot and is acknowledged [1]; the abort message [1] drops what was received and
//   is acknowledged with abortAnswer as well.
// - Reading the device log (0x90) empties it when logEmptiedByRead is set (default true): a later
//   read returns a block whose first record has kind 0.
// - Without chordset commands (old firmware: chordsetCommands false) 0x50 and 0x54 get no answer
//   at all.
// - The unasked development block 0x80 is sent only when sendUnaskedBlock() is called.
//
// Scripting (Script, under the simulator's lock): the next reply to a command replaced by given
// bytes or left out, status bytes of the next replies, a block of an import replaced (bad block,
// wrong length), an unplug after a number of blocks of an import or export. Reply delays, CRC
// errors and silence are knobs of the frame engine.
//
// Threads: the command handler runs on the frame engine's worker thread; every public operation
// may be called from any thread (one lock guards the state).
#pragma once

#include "instrument/InstrumentFrameEngine.h"

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace instrument
{
class InstrumentSimulator
{
public:
    static constexpr int kBlockSize = 4096;
    static constexpr int kPatternPayloadSize = 3100;
    static constexpr int kMaxProjects = 64;
    static constexpr int kMaxChordsets = 100;

    struct Project
    {
        int id = 0;
        juce::String name;
        std::vector<juce::MemoryBlock> blocks; // the first block, then the following blocks
        int patternCount() const
        {
            return blocks.empty() ? 0
                                  : static_cast<const std::uint8_t*> (blocks[0].getData())[4092];
        }
    };

    struct Chordset
    {
        int id = 0;
        juce::String name;
        juce::MemoryBlock block;
    };

    struct Script
    {
        // The next replies to a command, replacing what the firmware would send (an empty
        // optional: send nothing at all for that message).
        std::map<std::uint8_t, std::deque<std::optional<juce::MemoryBlock>>> replies;
        // Status bytes of the next one-byte status replies of a command (delete/rename final
        // status, query answers, import final status, export acknowledgements).
        std::map<std::uint8_t, std::deque<int>> statuses;
        // Block k (0 = first) of the next project / chordset import replaced by these bytes.
        std::map<int, juce::MemoryBlock> importBlocks;
        std::map<int, juce::MemoryBlock> chordsetImportBlocks;
        // Pull the cable once this many blocks of an import were sent / of an export received.
        int unplugAfterImportBlocks = -1;
        int unplugAfterExportBlocks = -1;
        // Hold an import before sending this block (k = 1, 2, ...) until releaseHeldImport().
        int holdImportAtBlock = -1;
        // Percentages of the steps of a delete or rename before it is done.
        std::vector<int> deletePercentages{50};
        std::vector<int> renamePercentages{50};
        // The answer to an import or export abort (see above).
        int abortAnswer = 1;
    };

    // The link is used to pull the cable when a script asks for it (may be null).
    InstrumentSimulator (InstrumentFrameEngine& engine, ReportLink* link);
    ~InstrumentSimulator();

    //==============================================================================
    // Blocks as the firmware makes them: a first block (0x83 'I', the name at 4020, the count of
    // following blocks at 4092) and following blocks ("se"), the rest a pattern from the seed.
    static juce::MemoryBlock makeFirstBlock (const juce::String& name, int followingCount,
                                             int seed);
    static juce::MemoryBlock makeFollowingBlock (int seed);
    static juce::MemoryBlock makePatternPayload (int seed);
    // A device log whose first count records are of kind 7 (then kind 0).
    static juce::MemoryBlock makeDeviceLog (int count);

    //==============================================================================
    void addProject (int id, const juce::String& name, int followingCount);
    void addProject (const Project& project);
    void addChordset (int id, const juce::String& name);
    void removeAll();

    std::vector<Project> getProjects() const;
    std::optional<Project> getProject (int id) const;
    std::vector<Chordset> getChordsets() const;
    std::optional<Chordset> getChordset (int id) const;

    void setCapacities (int remainingProjects, int remainingPatterns, int currentProjectId,
                        int remainingChordsets);
    void setPattern (int track, int pattern, const juce::MemoryBlock& payload);
    juce::MemoryBlock getLastReceivedPattern() const;
    int getReceivedPatternCount() const; // patterns received so far, equal ones included
    void setFirmwareVersion (std::uint16_t version);
    void setDeviceLog (const juce::MemoryBlock& block, bool emptiedByRead = true);
    void setChordsetCommands (bool supported);

    void setScript (const Script& script);
    Script& script(); // only while nothing runs; prefer editScript
    void editScript (const std::function<void (Script&)>& edit);

    // Sends the block an import is being held at (see Script::holdImportAtBlock).
    bool isImportHeld() const;
    void releaseHeldImport();

    // Sends the unasked 0x80 block.
    void sendUnaskedBlock (const juce::MemoryBlock& block);

    // Every message the application sent, in order.
    std::vector<InstrumentFrameEngine::Message> getReceived() const;
    int countReceived (std::uint8_t command) const;
    // When each of them arrived (juce::Time::getMillisecondCounterHiRes), in the same order.
    std::vector<double> getReceivedTimes() const;
    void clearReceived();
    bool waitForReceived (std::uint8_t command, int count, int timeoutMs);

private:
    void handle (const InstrumentFrameEngine::Message& message);
    void reply (std::uint8_t command, const juce::MemoryBlock& payload);
    void replyStatus (std::uint8_t command, int status);
    int takeStatus (std::uint8_t command, int normal);
    juce::MemoryBlock projectInfo() const;
    juce::MemoryBlock chordsetInfo() const;
    void sendImportBlock (int index);
    void sendChordsetImportBlock();
    int freeProjectSlot() const;
    int freeChordsetSlot() const;

    InstrumentFrameEngine& m_engine;
    ReportLink* m_link = nullptr;
    mutable std::mutex m_lock;
    std::condition_variable m_changed;

    std::map<int, Project> m_projects;
    std::map<int, Chordset> m_chordsets;
    int m_remainingProjects = 10, m_remainingPatterns = 500, m_currentProjectId = 0,
        m_remainingChordsets = 20;
    int m_track = 0, m_pattern = 0;
    juce::MemoryBlock m_patternPayload, m_receivedPattern;
    int m_receivedPatterns = 0;
    std::uint16_t m_version = 0x1300;
    juce::MemoryBlock m_deviceLog;
    bool m_logEmptiedByRead = true;
    bool m_chordsetCommands = true;
    Script m_script;

    // Transfers in progress.
    struct PendingOp
    {
        std::uint8_t command = 0; // 0: none
        int id = -1;
        int step = 0;
        juce::String name;
    } m_op;
    int m_importId = -1, m_importNext = 0, m_importSent = 0;
    bool m_importHeld = false;
    int m_chordsetImportId = -1;
    bool m_chordsetImportSent = false;
    std::vector<juce::MemoryBlock> m_exportBlocks;
    int m_exportReceived = 0;
    juce::MemoryBlock m_chordsetExportBlock;

    std::vector<InstrumentFrameEngine::Message> m_received;
    std::vector<double> m_receivedTimes;
};
} // namespace instrument
