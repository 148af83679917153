#include "usagelog/SaveLogThread.h"

#include "infra/AppConfig.h"
#include "infra/CheckedFileWrite.h"
#include "infra/FileTools.h"
#include "infra/JsonTools.h"
#include "infra/ZnqLog.h"
#include "usagelog/UsageSession.h"

#include <cstdio>

std::vector<juce::String> SaveLogThread::m_logList;
juce::CriticalSection SaveLogThread::m_listLock;

namespace
{
// The "session_id" member of a line that parses as a JSON object, or "" (also when absent).
bool sessionIdOf (const juce::String& line, juce::String& sessionId)
{
    const auto parsed = infra::JsonTools::parse (line);
    auto* object = parsed.getDynamicObject();
    if (object == nullptr || !object->hasProperty ("session_id"))
        return false;
    sessionId = object->getProperty ("session_id").toString();
    return true;
}

bool isAllDigits (const juce::String& text)
{
    return text.isNotEmpty() && text.containsOnly ("0123456789");
}
} // namespace

//==============================================================================
SaveLogThread::SaveLogThread()
    : juce::Thread (kThreadName), m_logFolder (UploadLogThread::getLogFolder())
{
}

SaveLogThread::~SaveLogThread()
{
    stopThreads();
}

std::unique_ptr<SaveLogThread> SaveLogThread::createForApplication()
{
    auto writer = std::make_unique<SaveLogThread>();
    auto uploader = std::make_unique<UploadLogThread>();
    uploader->configure (infra::AppConfig::get());
    writer->setUploadLogThread (std::move (uploader));
    return writer;
}

//==============================================================================
void SaveLogThread::addJsonData (const juce::String& line)
{
    const juce::ScopedLock sl (m_listLock);
    m_logList.push_back (line);
}

size_t SaveLogThread::getQueueSize()
{
    const juce::ScopedLock sl (m_listLock);
    return m_logList.size();
}

void SaveLogThread::clearQueue()
{
    const juce::ScopedLock sl (m_listLock);
    m_logList.clear();
}

void SaveLogThread::setUploadLogThread (std::unique_ptr<UploadLogThread> uploader)
{
    if (m_uploader != nullptr)
        m_uploader->stop();
    m_uploader = std::move (uploader);
}

//==============================================================================
void SaveLogThread::startThreads()
{
    if (!isThreadRunning())
    {
        deleteWritingFiles (m_logFolder);
        m_counter = 0;
        startThread (juce::Thread::Priority::normal);
    }

    if (m_uploader != nullptr && !m_uploader->isThreadRunning())
    {
        restoreReadingFiles (m_uploader->getFolder(), now());
        if (m_uploader->isConfigured())
            m_uploader->startThread (juce::Thread::Priority::normal);
    }
}

void SaveLogThread::stopThreads()
{
    if (isThreadRunning())
    {
        // The writer wakes from its wait, writes out the queue and ends; nothing it does waits
        // on anything but the disk.
        signalThreadShouldExit();
        notify();
        waitForThreadToExit (-1);
    }

    if (m_uploader != nullptr)
    {
        m_uploader->stop();
        m_uploader.reset();
    }
}

//==============================================================================
void SaveLogThread::deleteWritingFiles (const juce::File& folder)
{
    if (!folder.isDirectory())
        return;
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, "*.writing"))
        f.deleteFile();
}

void SaveLogThread::restoreReadingFiles (const juce::File& folder, juce::Time now)
{
    if (!folder.isDirectory())
        return;

    for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, "*.reading"))
    {
        const auto name = f.getFileName();
        const auto stamp = name.substring (0, 14);
        if (stamp.length() != 14 || !isAllDigits (stamp))
        {
            f.deleteFile();
            continue;
        }

        const juce::Time started (
            stamp.substring (0, 4).getIntValue(), stamp.substring (4, 6).getIntValue() - 1,
            stamp.substring (6, 8).getIntValue(), stamp.substring (8, 10).getIntValue(),
            stamp.substring (10, 12).getIntValue(), stamp.substring (12, 14).getIntValue(), 0,
            true);

        const auto distance = std::abs ((now - started).inMilliseconds());
        if (distance >= 60 * 1000)
            f.moveFileTo (f.withFileExtension ("log"));
    }
}

juce::String SaveLogThread::makeFileName (juce::Time localTime, const juce::String& sessionId,
                                          int counter, const juce::String& extension)
{
    return localTime.formatted ("%Y%m%d%H%M%S") + "_" + sessionId + "_" + juce::String (counter) +
           "." + extension;
}

//==============================================================================
bool SaveLogThread::writeOneBatch (bool finalDrain)
{
    std::vector<juce::String> batch;
    juce::String firstLine;
    {
        const juce::ScopedLock sl (m_listLock);
        if (m_logList.empty())
            return false;
        firstLine = m_logList.front();
    }

    // The session id names the file, so it must be a plain id; a line from anywhere else falls
    // back to this run's id.
    juce::String sessionId;
    if (!sessionIdOf (firstLine, sessionId) || !UsageSession::isValidSessionId (sessionId))
        sessionId = UsageSession::getSessionId();
    if (!UsageSession::isValidSessionId (sessionId))
        sessionId = juce::String::repeatedString ("0", 32);

    const auto file =
        m_logFolder.getChildFile (makeFileName (now(), sessionId, m_counter, "writing"));

    {
        const juce::ScopedLock sl (m_listLock);
        const auto count = std::min (m_logList.size(), (size_t)kMaxLinesPerFile);
        batch.assign (std::make_move_iterator (m_logList.begin()),
                      std::make_move_iterator (m_logList.begin() + (std::ptrdiff_t)count));
        m_logList.erase (m_logList.begin(), m_logList.begin() + (std::ptrdiff_t)count);
    }

    juce::MemoryOutputStream text;
    int written = 0;
    for (const auto& line : batch)
    {
        juce::String id;
        if (sessionIdOf (line, id))
        {
            text << line << "\n";
            ++written;
        }
    }
    // Never silently: the line itself may hold the account id, so only the count is told.
    if (written < (int)batch.size())
        infra::ZnqLog::fprintf ("SaveLogThread: %d queued line(s) without a session id dropped",
                                (int)batch.size() - written);
    if (written == 0)
        return true; // nothing worth a file

    // The folder holds the account id in every line: only its owner may enter it, and each file
    // is private. A batch counts as written only when every byte reached the disk.
    auto result = juce::Result::fail ("cannot create the log folder");
    if (infra::FileTools::createPrivateFolder (m_logFolder))
        result = infra::CheckedFileWrite::writeWhole (file, text.getData(), text.getDataSize(),
                                                      infra::CheckedFileWrite::Access::kPrivate);

    // Complete: the rename to ".log" hands it to the uploader. A rename that fails is tried
    // again; a file left as ".writing" would be deleted at the next start, so when the rename
    // keeps failing the lines go back into the queue instead.
    if (result.wasOk())
    {
        const auto complete = file.withFileExtension ("log");
        bool renamed = false;
        for (int attempt = 0; attempt < kRenameAttempts && !renamed; ++attempt)
        {
            if (attempt > 0)
                juce::Thread::sleep (kRenameRetryMs);
            renamed = std::rename (file.getFullPathName().toRawUTF8(),
                                   complete.getFullPathName().toRawUTF8()) == 0;
        }
        if (!renamed)
            result = juce::Result::fail (file.getFullPathName() + ": cannot rename it to .log");
    }

    if (result.failed())
    {
        file.deleteFile();
        if (!m_reportedWriteFailure)
        {
            infra::ZnqLog::fprintf ("SaveLogThread: %s", result.getErrorMessage().toRawUTF8());
            m_reportedWriteFailure = true;
        }
        if (finalDrain)
            return false;

        // Keep the lines for the next round, in front of anything queued since.
        const juce::ScopedLock sl (m_listLock);
        m_logList.insert (m_logList.begin(), std::make_move_iterator (batch.begin()),
                          std::make_move_iterator (batch.end()));
        return false;
    }

    m_reportedWriteFailure = false;
    ++m_counter;
    return true;
}

void SaveLogThread::run()
{
    m_counter = 0;
    while (!threadShouldExit())
    {
        while (getQueueSize() > 0 && !threadShouldExit())
        {
            wait (m_timing.batchDelayMs);
            if (!writeOneBatch (threadShouldExit()))
                break; // a failed write waits a round before the next try
        }
        if (!threadShouldExit())
            wait (m_timing.idleWaitMs);
    }

    // Asked to stop: everything still queued (also what came during the last wait) goes into
    // files before the thread ends.
    // The number of rounds is fixed here so that a caller that keeps queueing cannot hold the
    // stop up; a batch that cannot be written now is dropped.
    const auto rounds = getQueueSize() / (size_t)kMaxLinesPerFile + 1;
    for (size_t i = 0; i < rounds && getQueueSize() > 0; ++i)
        writeOneBatch (true);
}
