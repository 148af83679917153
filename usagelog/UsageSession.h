// What every usage-log file shares: the application version that the lines and the upload
// address carry, and the run's session id that names the files. Kept apart from the event
// builder (LogSender), the writer (SaveLogThread) and the uploader (UploadLogThread), so that
// those depend one way: LogSender -> SaveLogThread -> UploadLogThread, each on this header.
//
// Threads: any thread; the session id sits under a lock (set on the message thread when the
// main content is built, read by the writer and the protocol thread).
#pragma once

#include <juce_core/juce_core.h>

class UsageSession
{
public:
    static constexpr const char* kAppVersion = "1.4.0";

    // The run's session id (32 lower-case hex digits); empty until the shell sets it.
    static void setSessionId (const juce::String& sessionId);
    static juce::String getSessionId();

    // A new session id: the 32 lower-case hexadecimal digits of a random juce::Uuid.
    static juce::String makeSessionId();

    // True when the text is exactly 32 hexadecimal digits.
    static bool isValidSessionId (const juce::String& text);
};
