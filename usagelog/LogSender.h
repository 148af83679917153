// Usage events: the application's own actions and the records of the instrument's log become
// one line of JSON each, stamped with the session id, the local time, the application version,
// the signed-in account (or the machine id) and the machine id, and are queued for the log
// writer (SaveLogThread).
//
// LogSender is a singleton created on the first getInstance() call, which also makes the machine
// id file ".machineID.bin" in the application data folder when it is missing (or empty) and loads
// the id.
// The application shell tells it the run's session id and the signed-in user record when the
// main content component is built; this layer includes no user-interface header:
//     session_id = LogSender::makeSessionId();
//     LogSender::setSessionId (session_id);
//     LogSender::setUserInfo (getUserInfoInstance());
// The protocol hands the instrument's 4096-byte log block to recordDeviceLog (or to parseLogData,
// then createJsonData and SaveLogThread::addJsonData per event).
//
// Threads: any thread may call ManagerEntryLog, createJsonData, parseLogData and the setters; the
// session id and the user record pointer are guarded by a lock, the record guards its own
// fields. Recording never fails from the caller's point of view.
#pragma once

#include "usagelog/UsageSession.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <vector>

class UserInfo;

//==============================================================================
// The one-byte ids of the application's own usage events.
enum eLogId : unsigned char
{
    kLogConnect = 201,
    kLogDisconnect = 202,
    kLogDeleteZarroProject = 203,
    kLogRenameZarroProject = 204,
    kLogSelectProjectFolder = 205,
    kLogDeletePcProject = 206,
    kLogRenamePcProject = 207,
    kLogImportProject = 208,
    kLogExportProject = 209,
    kLogDeleteZarroChordset = 210,
    kLogRenameZarroChordset = 211,
    kLogSelectChordsetFolder = 212,
    kLogDeletePcChordset = 213,
    kLogRenamePcChordset = 214,
    kLogImportChordset = 215,
    kLogExportChordset = 216,
    kLogImportPattern = 217,
    kLogExportPattern = 218,
    kLogLogin = 219,
};

//==============================================================================
// One usage event.
struct LogEntry
{
    std::uint8_t log_id = 0;        // an eLogId, or the record kind of an instrument log record
    std::uint8_t log_version = 0;   // 10 for the application's own events
    std::uint8_t error_code = 0;    // 0 on success, otherwise the raiser's failure kind
    std::uint8_t function_type = 0; // 0 for the application's own events
    juce::Array<juce::String> strs; // up to five are sent
    juce::Array<short> values;      // any number of signed 16-bit values
};

//==============================================================================
class LogSender
{
public:
    static constexpr const char* kAppVersion = UsageSession::kAppVersion;
    static constexpr const char* kLicense = "free";
    static constexpr int kOwnLogVersion = 10;
    static constexpr int kMaxStrings = 5;

    // The instrument's log: one block of 128 records of 32 bytes.
    static constexpr int kDeviceLogSize = 4096;
    static constexpr int kDeviceLogRecordSize = 32;
    static constexpr int kDeviceLogRecords = 128;

    ~LogSender();

    // The one instance; the first call creates the application data folder and the machine id
    // file when they are missing and loads the machine id. Any thread.
    static LogSender* getInstance();

    //==============================================================================
    // Records one event of the application's own (log version 10 and function type 0 are
    // always used) and queues its line for the writer.
    void ManagerEntryLog (eLogId id, unsigned char logVersion, unsigned char errorCode,
                          unsigned char functionType, juce::Array<juce::String> strs,
                          juce::Array<short> values);

    // The JSON line of an event, without a line end; the time is the current local time.
    juce::String createJsonData (const LogEntry& entry) const;
    juce::String createJsonData (const LogEntry& entry, juce::Time localTime) const;

    // Decodes the instrument's log block (128 records of 32 bytes) into events, in record order,
    // up to the first record of kind 0. A block of another length is read as far as it holds
    // whole records. Device text is reduced to printable ASCII (other bytes become "?").
    std::vector<LogEntry> parseLogData (const juce::MemoryBlock& block) const;

    // Decodes one 32-byte record (kind not 0).
    static LogEntry decodeRecord (const std::uint8_t* record);

    // parseLogData, then a JSON line per event queued for the writer. Returns the event count.
    int recordDeviceLog (const juce::MemoryBlock& block);

    //==============================================================================
    // The run's session id (kept by UsageSession), set by the shell when the main content is
    // built; empty before that.
    static void setSessionId (const juce::String& sessionId);
    static juce::String getSessionId();

    // A new session id: the 32 lower-case hexadecimal digits of a random juce::Uuid.
    static juce::String makeSessionId();

    // True when the text is exactly 32 hexadecimal digits.
    static bool isValidSessionId (const juce::String& text);

    // The signed-in user record whose account id the lines carry (nullptr: nobody). The record
    // must outlive every later event.
    static void setUserInfo (UserInfo* userInfo);
    static UserInfo* getUserInfo();

    //==============================================================================
    // "VESKAR"/"Morlaine Manager" in the per-user application data folder.
    static juce::File getApplicationDataFolder();
    static juce::File getMachineIdFile();

    // The machine id in the file, made there only when the file is missing or empty
    // (infra::MachineId: an existing file's text is used as it is and never replaced). "" when
    // the file holds no usable id or no id can be stored.
    static juce::String readOrCreateMachineId (const juce::File& machineIdFile);

    // The machine id, loaded once by getInstance(); empty until then.
    static juce::String machineID;

private:
    LogSender();

    static std::unique_ptr<LogSender> LogSenderPtr;

    JUCE_DECLARE_NON_COPYABLE (LogSender)
};
