// Every reply handler of the protocol engine, over a fake transport. The first byte chooses the
// request; a file for the export queries and a script of instrument replies follow (each: its
// command, mostly the one in flight, a transport result, mostly success, and a payload of a
// length the handlers look at, 0 to 4096 bytes). The responder plays the script, one step per
// message the engine sends, then stays silent. Whatever the replies, every exchange ends (the
// link falls free within the exchange time limit) with at most one result for its request: its
// reply operation, a send or receive error, or a file error. A successful export query is
// followed by its export, which must end the same way.
#include "FuzzSupport.h"

#include "FakeTransport.h"
#include "library/PatternDataManager.h"
#include "protocol/HidSequenceManager.h"
#include "protocol/HidSequenceManagerListener.h"
#include "protocol/ZarroChordsetList.h"
#include "protocol/ZarroProjectList.h"
#include "usagelog/SaveLogThread.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <map>
#include <mutex>

using namespace morlaine::fuzz;

namespace
{
class Results : public HidSequenceManagerListener
{
public:
    ~Results() override { HidSequenceManager::removeListenerFromAllEngines (this); }

    int count (const juce::String& name) const
    {
        const std::lock_guard<std::mutex> l (m_lock);
        const auto it = m_counts.find (name);
        return it == m_counts.end() ? 0 : it->second;
    }
    int lastResult (const juce::String& name) const
    {
        const std::lock_guard<std::mutex> l (m_lock);
        const auto it = m_last.find (name);
        return it == m_last.end() ? -1 : it->second;
    }
    void clear()
    {
        const std::lock_guard<std::mutex> l (m_lock);
        m_counts.clear();
        m_last.clear();
    }

    void sendErrorOccurred (unsigned char, IHidTransport::eResult) override { add ("error"); }
    void receiveErrorOccurred (unsigned char, IHidTransport::eResult) override { add ("error"); }
    void getProjectInfoResponsed (int r, bool) override { add ("getProjectInfo", r); }
    void deleteProjectResponsed (int r) override { add ("deleteProject", r); }
    void renameProjectResponsed (int r) override { add ("renameProject", r); }
    void importProjectDataResponsed (int r) override { add ("importProject", r); }
    void queryExportProjectResponsed (int r) override { add ("queryExportProject", r); }
    void exportProjectDataResponsed (int r) override { add ("exportProject", r); }
    void getChordsetInfoResponsed (int r, bool) override { add ("getChordsetInfo", r); }
    void deleteChordsetResponsed (int r) override { add ("deleteChordset", r); }
    void renameChordsetResponsed (int r) override { add ("renameChordset", r); }
    void importChordsetDataResponsed (int r) override { add ("importChordset", r); }
    void queryExportChordsetResponsed (int r) override { add ("queryExportChordset", r); }
    void exportChordsetDataResponsed (int r) override { add ("exportChordset", r); }
    void getPatternInfoResponsed (int r) override { add ("getPatternInfo", r); }
    void importPatternDataResponsed (juce::File, int r) override { add ("importPattern", r); }
    void queryExportPatternResponsed (int r) override { add ("queryExportPattern", r); }
    void exportPatternDataResponsed (int r) override { add ("exportPattern", r); }
    void getVersionInfoResponsed (int r) override { add ("getVersionInfo", r); }
    void readProjectFileErrorOccurred() override { add ("fileError"); }
    void readSmfErrorOccurred() override { add ("fileError"); }
    void readChordsetFileErrorOccurred() override { add ("fileError"); }

private:
    void add (const juce::String& name, int result = 0)
    {
        const std::lock_guard<std::mutex> l (m_lock);
        ++m_counts[name];
        m_last[name] = result;
    }

    mutable std::mutex m_lock;
    std::map<juce::String, int> m_counts, m_last;
};

struct Request
{
    const char* result;             // the reply operation that ends it
    unsigned char command;          // the command it sends
    const char* follow = nullptr;   // the export that a successful query leads to
    unsigned char followCommand = 0;
};

const Request kRequests[] = {
    {"getProjectInfo", kGetProjectInfo},
    {"deleteProject", kDeleteProject},
    {"renameProject", kRenameProject},
    {"importProject", kImportProjectData},
    {"queryExportProject", kQueryExportableProject, "exportProject", kExportProjectData},
    {"getPatternInfo", kGetPatternInfo},
    {"importPattern", kImportPatternData},
    {"queryExportPattern", kQueryExportablePattern, "exportPattern", kExportPatternData},
    {"getChordsetInfo", kGetChordsetInfo},
    {"deleteChordset", kDeleteChordset},
    {"renameChordset", kRenameChordset},
    {"importChordset", kImportChordsetData},
    {"queryExportChordset", kQueryExportableChordset, "exportChordset", kExportChordsetData},
    {"getVersionInfo", kGetVersionInfo},
    {"importLog", kImportLog},
};

constexpr int kExchangeTimeoutMs = 40;

HidSequenceManager::Timing fastTiming()
{
    HidSequenceManager::Timing t;
    t.pacingMs = 1;
    t.pacerPollMs = 1;
    t.progressTimerMs = 5;
    t.chordsetTimeoutMs = 30;
    t.exchangeTimeoutMs = kExchangeTimeoutMs;
    return t;
}

size_t pickLength (FuzzedDataProvider& in)
{
    static const size_t lengths[] = {0, 1, 2, 3, 4, 5, 8, 16, 33, 100, 3100, 4095, 4096};
    const auto choice = in.ConsumeIntegralInRange<int> (0, (int)std::size (lengths));
    return choice < (int)std::size (lengths) ? lengths[choice]
                                             : in.ConsumeIntegralInRange<size_t> (0, 4200);
}

// The replies to the n-th message the engine sends.
std::vector<std::vector<FakeReply>> makeScript (FuzzedDataProvider& in)
{
    std::vector<std::vector<FakeReply>> script;
    const int steps = in.ConsumeIntegralInRange (0, 8);
    for (int s = 0; s < steps; ++s)
    {
        std::vector<FakeReply> replies;
        const int count = in.ConsumeIntegralInRange (0, 2);
        for (int r = 0; r < count; ++r)
        {
            FakeReply reply;
            reply.cmd = in.ConsumeBool() ? 0 : in.ConsumeIntegral<unsigned char>(); // 0: in flight
            reply.result = in.ConsumeIntegralInRange (0, 7) == 0
                               ? (IHidTransport::eResult)in.ConsumeIntegralInRange (1, 11)
                               : IHidTransport::kSuccess;
            const auto length = pickLength (in);
            auto bytes = in.ConsumeBytes<std::uint8_t> (length);
            bytes.resize (length, 0);
            if (length == 4096 && in.ConsumeBool())
            {
                bytes[0] = in.ConsumeBool() ? 0x83 : 0x73; // a first or a following block
                bytes[1] = bytes[0] == 0x83 ? 0x49 : 0x65;
            }
            if (length > 0)
                reply.payload = juce::MemoryBlock (bytes.data(), bytes.size());
            replies.push_back (std::move (reply));
        }
        script.push_back (std::move (replies));
    }
    return script;
}

// Runs one request and checks how it ends; returns its result (or -1).
int runOne (HidSequenceManager& engine, FakeTransport& transport, Results& results,
            const char* resultName, const std::function<void()>& issue)
{
    const auto before = transport.sentCount();
    results.clear();
    issue();

    // It goes out (or ends at once), then the link falls free within the time limit.
    pumpUntil ([&] { return transport.sentCount() > before || results.count (resultName) > 0; },
               200);
    require (pumpUntil ([&] { return engine.getRequestor()->isLinkFree(); },
                        kExchangeTimeoutMs * 20),
             juce::String ("an exchange never ended: ") + resultName);
    pumpFor (5);

    const int endings = results.count (resultName) + results.count ("error") + results.count ("fileError");
    require (endings <= 1, juce::String ("more than one result for ") + resultName);
    return results.lastResult (resultName);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    start();
    static bool prepared = false;
    if (!prepared)
    {
        prepared = true;
        PatternDataManager::getInstance()->m_importLength = 1;
        PatternDataManager::getInstance()->m_exportLength = 1;
    }
    FuzzedDataProvider in (data, size);
    const auto& request = kRequests[in.ConsumeIntegralInRange<size_t> (0, std::size (kRequests) - 1)];
    const auto id = in.ConsumeIntegral<unsigned char>();
    const auto name = juce::String (in.ConsumeRandomLengthString (16));

    // The file an export query reads: a block file or a MIDI file, from the input.
    clearScratch();
    const auto file = scratch().getChildFile ("export.bin");
    const auto fileLength = pickLength (in);
    auto fileBytes = in.ConsumeBytes<std::uint8_t> (fileLength);
    if (in.ConsumeBool() && fileBytes.size() >= 2)
    {
        fileBytes[0] = 0x83;
        fileBytes[1] = 0x49;
    }
    file.replaceWithData (fileBytes.data(), fileBytes.size());

    auto script = makeScript (in);
    FakeTransport transport;
    std::mutex scriptLock;
    size_t step = 0;
    transport.setResponder (
        [&] (unsigned char cmd, const juce::MemoryBlock&) -> std::vector<FakeReply>
        {
            const std::lock_guard<std::mutex> l (scriptLock);
            if (step >= script.size())
                return {};
            auto replies = script[step++];
            for (auto& r : replies)
                if (r.cmd == 0)
                    r.cmd = cmd;
            return replies;
        });

    ZarroProjectList::getInstance()->clear();
    ZarroChordsetList::getInstance()->clear();
    Results results;
    {
        HidSequenceManager engine (&transport, fastTiming());
        transport.setListener (&engine);
        engine.addListener (&results);
        engine.m_isConnected = true;

        auto issue = [&] (unsigned char command) -> std::function<void()>
        {
            switch (command)
            {
            case kGetProjectInfo: return [&] { engine.requestGetProjectInfo(); };
            case kDeleteProject: return [&] { engine.requestDeleteProject (id); };
            case kRenameProject: return [&] { engine.requestRenameProject (id, name); };
            case kImportProjectData: return [&] { engine.requestImportProjectData (id); };
            case kQueryExportableProject:
                return [&] { engine.requestQueryExportableProject (file, id % 4); };
            case kExportProjectData: return [&] { engine.requestExportProjectData(); };
            case kGetPatternInfo: return [&] { engine.requestGetPatternInfo(); };
            case kImportPatternData: return [&] { engine.requestImportPatternData(); };
            case kQueryExportablePattern: return [&] { engine.requestQueryExportablePattern (file); };
            case kExportPatternData: return [&] { engine.requestExportPatternData(); };
            case kGetChordsetInfo: return [&] { engine.requestGetChordsetInfo(); };
            case kDeleteChordset: return [&] { engine.requestDeleteChordset (id); };
            case kRenameChordset: return [&] { engine.requestRenameChordset (id, name); };
            case kImportChordsetData: return [&] { engine.requestImportChordsetData (id); };
            case kQueryExportableChordset:
                return [&] { engine.requestQueryExportableChordset (file); };
            case kExportChordsetData: return [&] { engine.requestExportChordsetData(); };
            case kGetVersionInfo: return [&] { engine.requestGetVersionInfo(); };
            default: return [&] { engine.requestImportLog(); };
            }
        };

        const int result = runOne (engine, transport, results, request.result, issue (request.command));
        if (request.follow != nullptr && result == HidSequenceManager::kSequenceSuccess)
            runOne (engine, transport, results, request.follow, issue (request.followCommand));

        transport.setListener (nullptr);
        engine.removeListener (&results);
    }
    SaveLogThread::clearQueue();
    return 0;
}
