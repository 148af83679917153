// Cost of making usage-log lines: one JSON line, a whole instrument log block decoded and
// turned into lines, and a 4000-line batch written to a file.
#include "usagelog/LogSender.h"
#include "usagelog/SaveLogThread.h"

#include "../BenchBuildInfo.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace
{
// Keeps the machine id file and the log files out of the user's folders.
struct PrivateHome
{
    // mkdtemp() writes the chosen name into the array it is given, so the pattern must be a
    // writable array and not a pointer to a literal. It returns null on failure, and the
    // environment then stays as it was.
    PrivateHome()
    {
        char pattern[] = "/tmp/morlaine-bench-XXXXXX";
        if (const char* home = mkdtemp (pattern))
        {
            folder = juce::File (home);
            setenv ("HOME", home, 1);
            setenv ("XDG_CONFIG_HOME",
                    folder.getChildFile (".config").getFullPathName().toRawUTF8(), 1);
        }
        LogSender::setSessionId (LogSender::makeSessionId());
    }
    ~PrivateHome() { folder.deleteRecursively(); }
    juce::File folder;
};

// The folder and the environment are set up on the first call, so each benchmark calls this before
// it asks for the LogSender instance.
PrivateHome& home()
{
    static PrivateHome h;
    return h;
}

void JsonLine (benchmark::State& state)
{
    home();
    auto* sender = LogSender::getInstance();
    LogEntry e;
    e.log_id = kLogImportProject;
    e.log_version = 10;
    e.strs.add ("My Project 01");
    e.strs.add ("20260102_030405");
    e.values.add (3);
    for (auto _ : state)
        benchmark::DoNotOptimize (sender->createJsonData (e));
}
BENCHMARK (JsonLine);

void DeviceLogBlock (benchmark::State& state)
{
    home();
    auto* sender = LogSender::getInstance();
    juce::MemoryBlock block (LogSender::kDeviceLogSize, false);
    // The fixed seed gives each run the same bytes to decode, which keeps results comparable.
    juce::Random random (7);
    for (size_t i = 0; i < block.getSize(); ++i)
        block[i] = (char)random.nextInt (256);
    // Gives the first byte of each 32-byte step a value from 1 to 60, never 0: step 59 gets 60 and
    // step 60 starts again at 1. The block must be longer than 127 x 32 = 4064 bytes.
    for (int i = 0; i < 128; ++i)
        block[(size_t)i * 32] = (char)(1 + i % 60);
    for (auto _ : state)
    {
        for (const auto& e : sender->parseLogData (block))
            benchmark::DoNotOptimize (sender->createJsonData (e));
    }
}
BENCHMARK (DeviceLogBlock);

void WriteBatchOf4000 (benchmark::State& state)
{
    auto folder = home().folder.getChildFile ("bench-log");
    SaveLogThread writer;
    writer.setLogFolder (folder);
    LogEntry e;
    e.log_id = kLogConnect;
    const auto line = LogSender::getInstance()->createJsonData (e);
    for (auto _ : state)
    {
        // Filling the queue and deleting the folder are not timed. Each iteration thus measures
        // one full batch written to a folder that does not exist yet.
        state.PauseTiming();
        for (int i = 0; i < SaveLogThread::kMaxLinesPerFile; ++i)
            SaveLogThread::addJsonData (line);
        state.ResumeTiming();
        writer.writeOneBatch();
        state.PauseTiming();
        folder.deleteRecursively();
        state.ResumeTiming();
    }
}
BENCHMARK (WriteBatchOf4000)->Unit (benchmark::kMillisecond);
} // namespace

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    morlaine::bench::announceBenchBuild ("usagelog_bench");
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    morlaine::bench::printBenchBuild ("usagelog_bench");
    return 0;
}
