/*
 * Sends finished usage-log files to the collection service, one per round, on a background thread.
 * configure prepares the address and header text that postLogFile later uses, so it has to succeed
 * before the thread is started. The loop in run calls uploadOneFile, which claims a file by
 * renaming it, passes its bytes to postLogFile and lets the HTTP status decide the file's fate.
 * stop may come from another thread, and it reaches a blocked request only through m_currentStream
 * under m_streamLock.
 */
#include "usagelog/UploadLogThread.h"

#include "infra/AppConfig.h"
#include "infra/ZnqLog.h"
#include "usagelog/LogSender.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

//==============================================================================
UploadLogThread::UploadLogThread() : juce::Thread (kThreadName), m_logFolder (getLogFolder()) {}

UploadLogThread::~UploadLogThread()
{
    // Must happen here: run uses this class's members, which are gone by the time the base
    // destructor runs.
    stop();
}

juce::File UploadLogThread::getLogFolder()
{
    static const juce::File folder = LogSender::getApplicationDataFolder().getChildFile (".log");
    return folder;
}

//==============================================================================
juce::String UploadLogThread::makeHeaderText (const juce::String& user,
                                              const juce::String& password)
{
    // The size passed on is that of the UTF-8 bytes, not the character count. User "a" with
    // password "b" gives "a:b", encoded as "YTpi".
    const auto credentials = (user + ":" + password).toStdString();
    return "Authorization: Basic " +
           juce::Base64::toBase64 (credentials.data(), credentials.size()) + "\r\n" +
           "Accept: */*\r\n";
}

bool UploadLogThread::configure (const infra::AppConfig& config)
{
    return configure (config.logEndpoint, config.logUser, config.logPassword);
}

bool UploadLogThread::configure (const juce::String& endpoint, const juce::String& user,
                                 const juce::String& password)
{
    // Cleared first, so a failed call after an earlier successful one leaves the uploader
    // unconfigured.
    m_configured = false;
    if (password.isEmpty())
    {
        infra::ZnqLog::fprintf ("UploadLogThread: no log collection password in config.json; "
                                "usage logs are kept and not uploaded");
        return false;
    }
    if (!infra::AppConfig::isAllowedEndpoint (endpoint))
    {
        infra::ZnqLog::fprintf ("UploadLogThread: the log collection endpoint is not an https "
                                "address; usage logs are kept and not uploaded");
        return false;
    }

    auto base = endpoint;
    // kUploadPath brings its own leading slash, so a base ending in "//" loses both.
    while (base.endsWithChar ('/'))
        base = base.dropLastCharacters (1);

    m_uploadUrl = juce::URL (base + kUploadPath)
                      .withParameter ("platform", "morlaine_manager")
                      .withParameter ("client", "morlaine_manager")
                      .withParameter ("version", LogSender::kAppVersion);
    m_headerText = makeHeaderText (user, password);
    m_configured = true;
    return true;
}

//==============================================================================
int UploadLogThread::postLogFile (const juce::String& fileName, const juce::MemoryBlock& body)
{
    const auto request = m_uploadUrl.withDataToUpload ("log", fileName, body, "application/json");

    // Parameters stay in the address; the upload makes the framework send a multipart POST.
    juce::WebInputStream stream (request, false);
    stream.withExtraHeaders (m_headerText)
        .withConnectionTimeout (m_timing.timeoutMs)
        .withNumRedirectsToFollow (0);

    {
        // stop sets the exit flag before it takes this lock. Either it finds the stream registered
        // and cancels it, or this check sees the flag and the request never starts.
        const juce::ScopedLock sl (m_streamLock);
        // A stop that came before the stream was registered has nothing to cancel yet.
        if (juce::Thread::getCurrentThread() == this && threadShouldExit())
            return 0;
        m_currentStream = &stream;
    }

    // The network layer's stall limit looks at the mean speed of the last seconds, so a server
    // that takes the request and never answers would hold the upload far longer than the
    // time-out; a watchdog cancels the request at a fixed deadline.
    std::mutex watchdogLock;
    std::condition_variable watchdogWake;
    bool finished = false;
    std::thread watchdog (
        [&]
        {
            std::unique_lock<std::mutex> lock (watchdogLock);
            // False only when the deadline passes with finished still unset; a wake-up without
            // finished just resumes the wait.
            if (!watchdogWake.wait_for (lock, std::chrono::milliseconds (m_timing.deadlineMs),
                                        [&] { return finished; }))
                stream.cancel();
        });

    const bool connected = stream.connect (nullptr);
    const int status = connected ? stream.getStatusCode() : 0;
    {
        // Set under the lock so that the watchdog cannot miss it between testing the flag and
        // going to sleep.
        const std::lock_guard<std::mutex> lock (watchdogLock);
        finished = true;
    }
    watchdogWake.notify_all();
    // The watchdog refers to stream and other locals, so it must end before they do.
    watchdog.join();

    {
        // Unregistered before the local stream is destroyed, so stop cannot cancel a dead object.
        const juce::ScopedLock sl (m_streamLock);
        m_currentStream = nullptr;
    }
    return status;
}

UploadLogThread::eRoundResult UploadLogThread::uploadOneFile()
{
    if (!m_logFolder.isDirectory())
        return kNoFile;

    const auto files = m_logFolder.findChildFiles (juce::File::findFiles, false, "*.log");
    if (files.isEmpty())
        return kNoFile;

    const auto& logFile = files.getReference (0);
    // The new extension hides the file from the "*.log" scan but keeps the leading time stamp,
    // which restoreReadingFiles needs after an interrupted run.
    const auto reading = logFile.withFileExtension ("reading");
    if (!logFile.moveFileTo (reading) || !reading.existsAsFile())
        return kRenameFailed;

    juce::MemoryBlock body;
    reading.loadFileAsData (body);

    const auto status = postLogFile (reading.getFileName(), body);
    if (status == 200)
    {
        reading.deleteFile();
        return kUploaded;
    }
    if (status == 400 || status == 401 || status == 413)
    {
        reading.deleteFile();
        return kRejected;
    }

    // A 503, or 0 from a cancelled request, ends here and the file is found again by a later scan.
    reading.moveFileTo (reading.withFileExtension ("log"));
    return kRetryLater;
}

void UploadLogThread::run()
{
    while (!threadShouldExit())
    {
        const auto result = uploadOneFile();
        ++m_rounds;
        if (threadShouldExit())
            break;
        switch (result)
        {
        case kNoFile:
            wait (m_timing.idleWaitMs);
            break;
        case kRenameFailed:
        case kRetryLater:
            wait (m_timing.retryWaitMs);
            break;
        // No wait, so a backlog goes out back to back.
        case kUploaded:
        case kRejected:
            break;
        }
    }

    // Nothing left to send: the folder goes too.
    if (m_logFolder.isDirectory() &&
        m_logFolder.findChildFiles (juce::File::findFilesAndDirectories, false).isEmpty())
        m_logFolder.deleteFile();
}

void UploadLogThread::stop()
{
    if (!isThreadRunning())
        return;

    // The flag comes before the wake-up; otherwise the thread could wake, see no request and wait
    // again.
    signalThreadShouldExit();
    notify();
    if (waitForThreadToExit (m_timing.stopGraceMs))
        return;
    {
        const juce::ScopedLock sl (m_streamLock);
        if (m_currentStream != nullptr)
            m_currentStream->cancel();
    }
    waitForThreadToExit (-1);
}
