// Ends the protocol engine's own activity at close and at shut-down: its three timers, its pacer
// thread and its task thread. Afterwards the engine sends nothing to the transport, calls no
// listener and records no usage line; the object itself stays (the framework deletes it later).
//
// Every stop is cooperative and bounded: the thread is asked to end, woken, and waited for up to
// its time limit. It is never killed, because a killed framework thread aborts the whole process
// (the framework's thread entry catches the forced unwind). A thread still running at its limit is
// reported (infra::ThreadTools::waitForOverdueThread) and then waited for: every wait of both
// threads is bounded and checks the exit flag, so the wait normally ends with the exchange in
// hand; during the application's shut-down its watchdog ends the process instead of waiting on.
//
// Idempotent (a stopped engine is left as it is). Message thread only (the timers are the
// message thread's).
#pragma once

class HidSequenceManager;

class EngineShutdown
{
public:
    static constexpr int kPacerStopMs = 3000;
    static constexpr int kTaskThreadStopMs = 10000;

    // The stop limits; the application uses the defaults, a test build shortens them.
    struct Limits
    {
        int pacerStopMs = kPacerStopMs;
        int taskThreadStopMs = kTaskThreadStopMs;
    };

    static void stopActivity (HidSequenceManager& engine, Limits limits);
    static void stopActivity (HidSequenceManager& engine, int pacerStopMs = kPacerStopMs,
                              int taskThreadStopMs = kTaskThreadStopMs)
    {
        stopActivity (engine, Limits{pacerStopMs, taskThreadStopMs});
    }
};
