// The usage-log uploader, thread "uploadLogThrd": sends the ".log" files of the log folder one
// at a time, oldest first (a file that failed waits until the others had their turn), to the log
// collection service as a multipart POST ("log" part, the file as
// "application/json") with HTTP Basic authorization, renaming each to ".reading" while it is
// sent. Status 200, 400, 401 and 413 delete the file; any other outcome (no answer, a time-out, a
// redirect, a server error) renames it back to ".log" and the next try comes after a wait. A file
// that cannot be read is never sent and never deleted; it is reported once in the log.
//
// The address and the credentials come from the configuration (configure); without a password
// the uploader is not configured and does not run. The request follows no redirects (the
// Authorization header must not travel to another host), has explicit connect and stall
// time-outs, and its headers are never written to any log.
//
// Threads: configure and the setters before the thread starts, on the owner's thread; stop()
// from the owner's thread (cancels an upload under way). The in-flight request pointer is
// guarded by m_streamLock.
#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>

namespace infra
{
struct AppConfig;
}

class UploadLogThread : public juce::Thread
{
public:
    static constexpr const char* kThreadName = "uploadLogThrd";
    static constexpr const char* kUploadPath = "/api/log/v1/log_morlaine";

    // Waits and time-outs; tests shorten them.
    struct Timing
    {
        int idleWaitMs = 1000;   // no file to send
        int retryWaitMs = 1000;  // after a failed upload or a failed rename
        int timeoutMs = 10000;   // connect and stall limit of one request
        int deadlineMs = 180000; // the longest one request may take
        int stopGraceMs = 2000;  // how long a stop lets an upload under way finish
    };

    // What one round did.
    enum eRoundResult
    {
        kNoFile,
        kRenameFailed,
        kUploaded,   // 200: deleted
        kRejected,   // 400, 401, 413: deleted, the lines are lost
        kRetryLater, // any other status or none: back to ".log"
        kUnreadable, // the file cannot be read: back to ".log", not sent, reported once
    };

    // The largest log file that is sent (a file holds at most 4000 lines).
    static constexpr juce::int64 kMaxFileSize = 64 * 1024 * 1024;

    UploadLogThread();
    ~UploadLogThread() override; // stops the thread first

    //==============================================================================
    // The log folder: ".log" in the application data folder.
    static juce::File getLogFolder();

    // Builds the address (base + "/api/log/v1/log_morlaine" with "platform", "client" and
    // "version") and the header text from the log endpoint, user and password. Returns false,
    // with one log line, when the password is missing or the endpoint is not allowed.
    bool configure (const infra::AppConfig& config);

    // The same from explicit values (the endpoint must be allowed by the configuration rules).
    bool configure (const juce::String& endpoint, const juce::String& user,
                    const juce::String& password);

    bool isConfigured() const noexcept { return m_configured; }

    void setUploadURL (const juce::URL& url) { m_uploadUrl = url; }
    const juce::URL& getUploadURL() const noexcept { return m_uploadUrl; }
    void setHeaderText (const juce::String& headers) { m_headerText = headers; }

    // "Authorization: Basic <base64 of user:password>\r\nAccept: */*\r\n"
    static juce::String makeHeaderText (const juce::String& user, const juce::String& password);

    //==============================================================================
    // One round: takes the oldest ".log" file (by name, which begins with its local time) that
    // has not failed in this pass, sends it and handles the status. A file that fails (no
    // answer, another status, a failed rename, unreadable) waits until every other file has had
    // its turn, so one bad file delays nothing else. Called by the thread; tests call it on a
    // stopped uploader.
    eRoundResult uploadOneFile();

    // Sends one body; returns the HTTP status, 0 when no answer came.
    int postLogFile (const juce::String& fileName, const juce::MemoryBlock& body);

    // Asks the thread to exit, lets an upload under way finish for a short grace time, then
    // cancels it (the file stays a ".log" file for the next run) and waits for the thread.
    void stop();

    //==============================================================================
    // Test hooks.
    void setTiming (Timing timing) { m_timing = timing; }
    void setLogFolder (const juce::File& folder) { m_logFolder = folder; }
    // Replaces how a file's bytes are read (null: the file itself); false means unreadable.
    using FileReader = std::function<bool (const juce::File&, juce::MemoryBlock&)>;
    void setFileReader (FileReader reader) { m_readFile = std::move (reader); }
    const juce::File& getFolder() const noexcept { return m_logFolder; }
    int getRoundCount() const noexcept { return m_rounds.load(); }

private:
    void run() override;
    juce::File nextFileToSend();
    void defer (const juce::String& logFileName);
    static bool readWholeFile (const juce::File& file, juce::MemoryBlock& body);

    juce::URL m_uploadUrl;
    juce::String m_headerText;
    bool m_configured = false;
    Timing m_timing;
    juce::File m_logFolder;
    std::atomic<int> m_rounds{0};
    FileReader m_readFile;
    juce::StringArray m_deferred;           // ".log" names that failed in this pass (thread only)
    juce::StringArray m_reportedUnreadable; // names already reported as unreadable (thread only)

    juce::CriticalSection m_streamLock;
    juce::WebInputStream* m_currentStream = nullptr; // guarded by m_streamLock

    JUCE_DECLARE_NON_COPYABLE (UploadLogThread)
};
