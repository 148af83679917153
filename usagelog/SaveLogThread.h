// The usage-log writer, thread "saveLogThrd": takes the queued JSON lines in batches of at most
// 4000, 3 s after it finds the queue non-empty, and writes each batch into a file of the log
// folder named "<%Y%m%d%H%M%S>_<session id>_<counter>.writing", renamed to ".log" when complete
// (the uploader takes only ".log" files). The counter starts at 0 with the thread, goes up with
// each file that reached ".log" and wraps from 255 to 0. The log folder is private (0700) and
// each file 0600; a batch is written through the checked write, and one that is cut short or
// cannot be renamed goes back into the queue, so no line is lost to a full disk.
//
// The writer owns the uploader (UploadLogThread) and deletes it once, after stopping it.
// startThreads() runs the start-up tidy of files left by an earlier run and starts both
// threads; stopThreads() stops the writer (which first writes every queued line, also those
// queued during its last wait) and then the uploader. Every wait of both threads wakes on a stop
// request and an upload under way is cancelled, so stopping takes at most one file write plus
// the time the network layer needs to give up a cancelled request.
//
// The main window, once it holds the single-instance lock:
//     m_saveLogThread = SaveLogThread::createForApplication(); // uploader configured from
//     config.json m_saveLogThread->startThreads();
// and on close: m_saveLogThread->stopThreads(); m_saveLogThread.reset();
//
// Threads: addJsonData from any thread (the queue is guarded by m_listLock, never held for
// long); everything else on the owner's (message) thread.
#pragma once

#include "usagelog/UploadLogThread.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class SaveLogThread : public juce::Thread
{
public:
    static constexpr int kMaxLinesPerFile = 4000;
    static constexpr const char* kThreadName = "saveLogThrd";
    // A batch file whose rename to ".log" fails is tried this often, this far apart.
    static constexpr int kRenameAttempts = 3;
    static constexpr int kRenameRetryMs = 50;

    // Waits of the writer; tests shorten them.
    struct Timing
    {
        int batchDelayMs = 3000; // from finding the queue non-empty to taking a batch
        int idleWaitMs = 1000;   // between rounds
    };

    SaveLogThread();
    ~SaveLogThread() override; // stops both threads first, then deletes the uploader

    // A writer that owns an uploader configured from the application's configuration (without
    // a log collection password the uploader stays unconfigured and is never started).
    static std::unique_ptr<SaveLogThread> createForApplication();

    //==============================================================================
    // Queues one line; any thread.
    static void addJsonData (const juce::String& line);
    static size_t getQueueSize();
    static void clearQueue();

    //==============================================================================
    // The writer takes ownership of the uploader.
    void setUploadLogThread (std::unique_ptr<UploadLogThread> uploader);
    UploadLogThread* getUploadLogThread() const noexcept { return m_uploader.get(); }

    // The start-up steps: when the writer is not running, deletes every ".writing" file and
    // starts it; when the uploader is not running, turns each ".reading" file back into a ".log"
    // file (or deletes it, see restoreReadingFiles) and starts it when it is configured.
    void startThreads();

    // The stop steps: the writer (after writing out the queue), then the uploader, which is
    // deleted. Safe to call more than once.
    void stopThreads();

    //==============================================================================
    // Start-up tidy of a log folder.
    static void deleteWritingFiles (const juce::File& folder);
    // A ".reading" file whose name begins with 14 digits of a local time at least one minute
    // before or after now becomes ".log"; a younger one stays; one without the digits is deleted.
    static void restoreReadingFiles (const juce::File& folder, juce::Time now);

    //==============================================================================
    // Writes one batch (up to 4000 queued lines) into a new private file and renames it to
    // ".log"; returns false when the queue was empty or the batch could not be written or
    // renamed (its lines are then queued again, in front, unless this is the final drain of a
    // stop, and the failure is logged once until a batch succeeds again). Called by the thread;
    // tests call it on a stopped writer.
    bool writeOneBatch (bool finalDrain = false);

    // The name a batch file gets, with the extension.
    static juce::String makeFileName (juce::Time localTime, const juce::String& sessionId,
                                      int counter, const juce::String& extension);

    //==============================================================================
    // Test hooks.
    void setTiming (Timing timing) { m_timing = timing; }
    void setClock (std::function<juce::Time()> clock) { m_clock = std::move (clock); }
    void setLogFolder (const juce::File& folder) { m_logFolder = folder; }
    const juce::File& getLogFolder() const noexcept { return m_logFolder; }
    int getFileCounter() const noexcept { return (int)m_counter; }

    static std::vector<juce::String> m_logList; // queued lines, oldest first
    static juce::CriticalSection m_listLock;    // guards m_logList

private:
    void run() override;
    juce::Time now() const { return m_clock ? m_clock() : juce::Time::getCurrentTime(); }

    std::unique_ptr<UploadLogThread> m_uploader;
    Timing m_timing;
    std::function<juce::Time()> m_clock;
    juce::File m_logFolder;
    std::uint8_t m_counter = 0;
    bool m_reportedWriteFailure = false;

    JUCE_DECLARE_NON_COPYABLE (SaveLogThread)
};
