#include "usagelog/LogSender.h"

#include "infra/AppConfig.h"
#include "infra/MachineId.h"
#include "usagelog/JsonLineWriter.h"
#include "usagelog/SaveLogThread.h"
#include "usagelog/UserInfo.h"

#include <mutex>

std::unique_ptr<LogSender> LogSender::LogSenderPtr;
juce::String LogSender::machineID;

namespace
{
// A function-local static is built on first use and in a thread-safe way, so it works even if
// getInstance runs during static initialisation.
std::mutex& instanceMutex()
{
    static std::mutex m;
    return m;
}

// The user record is set on the message thread and read on the protocol thread.
struct SessionState
{
    juce::CriticalSection lock;
    // Not owned and not deleted here: whoever sets it must keep the object alive until the pointer
    // is replaced or set to null.
    UserInfo* userInfo = nullptr;
};

SessionState& sessionState()
{
    static SessionState state;
    return state;
}

//==============================================================================
// Device text keeps printable ASCII; every other byte becomes "?".
char printable (std::uint8_t b)
{
    return (b >= 0x20 && b < 0x7f) ? (char)b : '?';
}

juce::String decimal (std::uint8_t b)
{
    return juce::String ((int)b);
}

// Both ends are included. Digits are upper case without padding: bytes 0x0a and 0xff give "[A,
// FF]".
juce::String hexList (const std::uint8_t* r, int first, int last)
{
    juce::String s ("[");
    for (int k = first; k <= last; ++k)
    {
        if (k > first)
            s << ", ";
        s << juce::String::formatted ("%X", (unsigned int)r[k]);
    }
    return s + "]";
}

// Like hexList with both ends included, but in decimal and without a space after the comma:
// "[10,255]".
juce::String decimalList (const std::uint8_t* r, int first, int last)
{
    juce::String s ("[");
    for (int k = first; k <= last; ++k)
    {
        if (k > first)
            s << ",";
        s << (int)r[k];
    }
    return s + "]";
}

// Takes one digit from each half byte, high byte r[6] first: r[6] = 0x12 and r[5] = 0x34 give
// "1.234".
juce::String versionText (const std::uint8_t* r)
{
    return juce::String (r[6] >> 4) + "." + juce::String (r[6] & 0x0f) + juce::String (r[5] >> 4) +
           juce::String (r[5] & 0x0f);
}

// Stops at a zero byte or after 13 bytes, so a text that fills its whole field needs no
// terminator.
juce::String byteText (const std::uint8_t* r)
{
    std::string s;
    for (int k = 5; k <= 17 && r[k] != 0; ++k)
        s += printable (r[k]);
    return juce::String (s.c_str());
}
} // namespace

//==============================================================================
LogSender::LogSender() = default;
LogSender::~LogSender() = default;

LogSender* LogSender::getInstance()
{
    const std::lock_guard<std::mutex> lock (instanceMutex());
    if (LogSenderPtr == nullptr)
    {
        LogSenderPtr.reset (new LogSender());

        // The machine id (and with it the private application data folder) is made in one place.
        if (machineID.isEmpty())
            machineID = readOrCreateMachineId (getMachineIdFile());
    }
    return LogSenderPtr.get();
}

juce::File LogSender::getApplicationDataFolder()
{
    return infra::AppConfig::applicationDataFolder();
}

juce::File LogSender::getMachineIdFile()
{
    return infra::MachineId::file();
}

juce::String LogSender::readOrCreateMachineId (const juce::File& machineIdFile)
{
    return infra::MachineId::readOrCreate (machineIdFile);
}

//==============================================================================
void LogSender::setSessionId (const juce::String& sessionId)
{
    UsageSession::setSessionId (sessionId);
}

juce::String LogSender::getSessionId()
{
    return UsageSession::getSessionId();
}

juce::String LogSender::makeSessionId()
{
    return UsageSession::makeSessionId();
}

bool LogSender::isValidSessionId (const juce::String& text)
{
    return UsageSession::isValidSessionId (text);
}

// Null is allowed and means no user; log lines then carry the machine id as uid.
void LogSender::setUserInfo (UserInfo* userInfo)
{
    auto& state = sessionState();
    const juce::ScopedLock sl (state.lock);
    state.userInfo = userInfo;
}

// The lock covers reading the pointer, not later use of the object behind it.
UserInfo* LogSender::getUserInfo()
{
    auto& state = sessionState();
    const juce::ScopedLock sl (state.lock);
    return state.userInfo;
}

//==============================================================================
void LogSender::ManagerEntryLog (eLogId id, unsigned char logVersion, unsigned char errorCode,
                                 unsigned char functionType, juce::Array<juce::String> strs,
                                 juce::Array<short> values)
{
    // These two arguments do not reach the log: own events are recorded with kOwnLogVersion and
    // function type 0.
    juce::ignoreUnused (logVersion, functionType);

    LogEntry entry;
    entry.log_id = (std::uint8_t)id;
    entry.log_version = (std::uint8_t)kOwnLogVersion;
    entry.error_code = errorCode;
    entry.function_type = 0;
    entry.strs = std::move (strs);
    entry.values = std::move (values);

    const auto line = createJsonData (entry);
    if (line.isNotEmpty())
        SaveLogThread::addJsonData (line);
}

// Stamps the entry with the current time; the overload below takes the time as an argument.
juce::String LogSender::createJsonData (const LogEntry& entry) const
{
    return createJsonData (entry, juce::Time::getCurrentTime());
}

juce::String LogSender::createJsonData (const LogEntry& entry, juce::Time localTime) const
{
    const auto sessionId = UsageSession::getSessionId();
    juce::String uid;
    {
        auto& state = sessionState();
        const juce::ScopedLock sl (state.lock);
        if (state.userInfo != nullptr)
            uid = state.userInfo->getUid();
    }
    if (uid.isEmpty())
        uid = machineID;

    juce::DynamicObject object;
    object.setProperty ("session_id", sessionId);
    object.setProperty ("time", localTime.formatted ("%Y-%m-%d %H:%M:%S"));
    object.setProperty ("app_ver", kAppVersion);
    object.setProperty ("uid", uid);
    object.setProperty ("machine_id", machineID);
    object.setProperty ("license", kLicense);
    object.setProperty ("log_id", (int)entry.log_id);
    object.setProperty ("log_version", (int)entry.log_version);
    object.setProperty ("error_code", (int)entry.error_code);
    object.setProperty ("function_type", (int)entry.function_type);
    for (int i = 0; i < kMaxStrings; ++i)
        object.setProperty ("str" + juce::String (i + 1),
                            i < entry.strs.size() ? entry.strs.getReference (i) : juce::String());
    for (int i = 0; i < entry.values.size(); ++i)
        object.setProperty ("value" + juce::String (i + 1), (int)entry.values.getUnchecked (i));

    return JsonLineWriter::write (object);
}

//==============================================================================
std::vector<LogEntry> LogSender::parseLogData (const juce::MemoryBlock& block) const
{
    std::vector<LogEntry> events;
    const auto* bytes = static_cast<const std::uint8_t*> (block.getData());
    // The division drops an incomplete record at the end, and the cap ignores data beyond
    // kDeviceLogRecords. An empty block gives 0 records, so its data pointer is not read.
    const auto records =
        juce::jmin ((int)(block.getSize() / (size_t)kDeviceLogRecordSize), kDeviceLogRecords);

    for (int i = 0; i < records; ++i)
    {
        const auto* record = bytes + i * kDeviceLogRecordSize;
        // A zero id marks the end of the used records; nothing behind it is looked at.
        if (record[0] == 0)
            break;
        events.push_back (decodeRecord (record));
    }
    return events;
}

// Returns the number of decoded records. The time in each line is the moment it is created here,
// as decodeRecord takes no time from the record.
int LogSender::recordDeviceLog (const juce::MemoryBlock& block)
{
    const auto events = parseLogData (block);
    for (const auto& e : events)
    {
        const auto line = createJsonData (e);
        if (line.isNotEmpty())
            SaveLogThread::addJsonData (line);
    }
    return (int)events.size();
}

// Bytes 0 to 3 are the header and the payload starts at byte 5. Reads go up to byte 31, so r must
// point to at least 32 bytes. The order of the add calls decides which text becomes str1, str2 and
// so on, and likewise for the values.
LogEntry LogSender::decodeRecord (const std::uint8_t* r)
{
    LogEntry e;
    e.log_id = r[0];
    e.log_version = r[1];
    e.error_code = r[2];
    e.function_type = r[3];

    const auto kind = r[0];
    const auto error = r[2];
    const auto type = r[3];
    auto& s = e.strs;
    auto& v = e.values;
    auto value = [&v] (int x) { v.add ((short)x); };

    // Tested before the error code, so an unknown kind keeps its raw payload in hex even when it
    // reports an error.
    if (kind >= 39)
    {
        s.add ("Unsupported");
        s.add (hexList (r, 5, 31));
        return e;
    }
    // A known kind with an error keeps only its header; the payload is not decoded.
    if (error != 0)
        return e;

    // The layout depends on kind and function type together; a type that its case does not list
    // also leaves just the header.
    switch (kind)
    {
    case 1:
        if (type == 1)
        {
            s.add (versionText (r));
            s.add (decimalList (r, 11, 14));
            value (r[15]);
            // A signed 16-bit number, low byte first: 0xfe, 0xff gives -2. The cast to 16 bits is
            // what restores the sign.
            value ((std::int16_t) (std::uint16_t) (r[16] | (r[17] << 8)));
            value (r[18]);
        }
        else if (type == 2)
        {
            // Together the four lists and three values cover the payload from byte 5 to 31 without
            // a gap.
            s.add (decimalList (r, 5, 6));
            s.add (decimalList (r, 7, 12));
            s.add (decimalList (r, 13, 20));
            s.add (decimalList (r, 21, 28));
            value (r[29]);
            value (r[30]);
            value (r[31]);
        }
        break;

    case 2:
        if (type == 0)
        {
            s.add (byteText (r));
            // Byte 18 lies just behind the text field, which byteText reads no further than byte
            // 17.
            value (r[18]);
        }
        break;

    case 4:
    case 5:
    case 6:
        if (type == 0)
        {
            // Two separate groups of six bytes, each becoming one text.
            s.add (hexList (r, 5, 10));
            s.add (hexList (r, 11, 16));
        }
        break;

    case 7:
    case 9:
    case 10:
    case 11:
    case 12:
        if (type == 0)
        {
            // The first byte goes out as text and the next two as numbers, so they land in str1,
            // value1 and value2.
            s.add (decimal (r[5]));
            value (r[6]);
            value (r[7]);
        }
        break;

    case 8:
        if (type == 2)
            s.add (decimal (r[5]));
        break;

    case 13:
    case 14:
    case 15:
        if (type == 0)
            s.add (decimal (r[5]));
        break;

    case 16:
        // Kept as a number in value1, whereas kinds 13 to 15 put the same byte into str1 as text.
        if (type == 0)
            value (r[5]);
        break;

    case 21:
    case 22:
        if (type == 0)
        {
            s.add (decimal (r[5]));
            s.add (decimal (r[6]));
            s.add (decimal (r[7]));
        }
        break;

    case 23:
        if (type == 0)
        {
            s.add (decimal (r[5]));
            s.add (decimal (r[6]));
        }
        break;

    case 30:
        if (type == 0)
            s.add (hexList (r, 5, 10));
        break;

    case 35:
        // Same three texts as kinds 21 and 22, but here for types 1 and 2 and not for type 0.
        if (type == 1 || type == 2)
        {
            s.add (decimal (r[5]));
            s.add (decimal (r[6]));
            s.add (decimal (r[7]));
        }
        break;

    case 37:
        if (type == 1)
            s.add (decimal (r[5]));
        break;

    case 38:
        // Types 1 to 3 share one layout with a single decimal byte; type 4 gives 13 payload bytes
        // as one hex list.
        if (type >= 1 && type <= 3)
            s.add (decimal (r[5]));
        else if (type == 4)
            s.add (hexList (r, 5, 17));
        break;

    default: // 3, 17 to 20, 24 to 29, 31 to 34, 36: header only
        break;
    }
    return e;
}
