// Every reply handler of the protocol engine, over a fake transport. The input, read from the
// front (missing bytes read as 0):
//   request (index into the table below), id, name length (0..16) and name,
//   the file that an export query reads: a length code and its bytes,
//   a script of up to 8 steps, one per message the engine sends: a reply count (0..2), then per
//   reply a flags byte (bit 0: a command byte follows, otherwise the reply carries the command
//   in flight; bits 1-4: a transport result, 0 = success), the command when given, a length
//   code and the payload.
// A length code below 13 picks a length the handlers look at (0, 1, 2, 3, 4, 5, 8, 16, 33, 100,
// 3100, 4095, 4096); 13 and above take the next two bytes (big-endian, at most 9000).
// The responder plays the script, then stays silent. Whatever the replies, every exchange ends
// (the link falls free within the exchange time limit); the request's own result (its reply
// operation or a file error) comes at most once and never after a failed transfer of its own
// command has ended the exchange (failures themselves are reported whenever they happen; a
// failed transfer of another command leaves the exchange in flight). An accepted export query
// reserves its export, which must end the same way; a project or chordset export whose file
// stops reading as an item reports the file error and then exactly one failure of its own.
#include "FuzzSupport.h"

#include "FakeTransport.h"
#include "infra/TextTools.h"
#include "library/PatternDataManager.h"
#include "protocol/HidSequenceManager.h"
#include "protocol/HidSequenceManagerListener.h"
#include "protocol/ZarroChordsetList.h"
#include "protocol/ZarroProjectList.h"
#include "usagelog/SaveLogThread.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
        m_calls.clear();
    }
    // True when the named result came after a transport error of one of the commands (a failed
    // transfer of another command leaves the exchange in flight).
    bool resultAfterError (const juce::String& name, std::initializer_list<int> commands) const
    {
        const std::lock_guard<std::mutex> l (m_lock);
        bool failed = false;
        for (const auto& call : m_calls)
        {
            if (call.startsWith ("error("))
            {
                const int command =
                    call.fromFirstOccurrenceOf ("(", false, false).getIntValue() / 1000;
                for (const auto c : commands)
                    failed = failed || c == command;
            }
            else if (failed && (call.startsWith (name + "(") || call.startsWith ("fileError(")))
                return true;
        }
        return false;
    }

    juce::String calls() const
    {
        const std::lock_guard<std::mutex> l (m_lock);
        return m_calls.joinIntoString (", ");
    }

    void sendErrorOccurred (unsigned char cmd, IHidTransport::eResult r) override
    {
        add ("error", 1000 * cmd + r); // command and result in one number: 3011 is 0x03, 11
    }
    void receiveErrorOccurred (unsigned char cmd, IHidTransport::eResult r) override
    {
        add ("error", 1000 * cmd + r);
    }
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
        m_calls.add (name + "(" + juce::String (result) + ")");
    }

    mutable std::mutex m_lock;
    std::map<juce::String, int> m_counts, m_last;
    juce::StringArray m_calls;
};

struct Request
{
    const char* result;           // the reply operation that ends it
    unsigned char command;        // the command it sends
    const char* follow = nullptr; // the export that an accepted query reserves
    int followCommand = -1;       // and its command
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

// The input, read from the front.
class Input
{
public:
    Input (const std::uint8_t* data, size_t size) : m_data (data), m_size (size) {}

    std::uint8_t byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }

    std::vector<std::uint8_t> bytes (size_t n)
    {
        std::vector<std::uint8_t> out (n, 0);
        const auto available = std::min (n, m_size - std::min (m_pos, m_size));
        if (available > 0)
            std::memcpy (out.data(), m_data + m_pos, available);
        m_pos += available;
        return out;
    }

    size_t length()
    {
        static const size_t lengths[] = {0, 1, 2, 3, 4, 5, 8, 16, 33, 100, 3100, 4095, 4096};
        const auto code = byte();
        if (code < std::size (lengths))
            return lengths[code];
        const size_t n = ((size_t)byte() << 8) | byte();
        return std::min<size_t> (n, 9000);
    }

private:
    const std::uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

// The replies to the n-th message the engine sends; a command of -1 means the one in flight.
struct ScriptedReply
{
    int cmd = -1;
    FakeReply reply;
};

std::vector<std::vector<ScriptedReply>> makeScript (Input& in)
{
    std::vector<std::vector<ScriptedReply>> script;
    const int steps = std::min<int> (in.byte(), 8);
    for (int s = 0; s < steps; ++s)
    {
        std::vector<ScriptedReply> replies;
        const int count = std::min<int> (in.byte(), 2);
        for (int r = 0; r < count; ++r)
        {
            ScriptedReply scripted;
            const auto flags = in.byte();
            if ((flags & 1) != 0)
                scripted.cmd = in.byte();
            scripted.reply.result = (IHidTransport::eResult)std::min ((flags >> 1) & 0x0F, 11);
            const auto payload = in.bytes (in.length());
            if (!payload.empty())
                scripted.reply.payload = juce::MemoryBlock (payload.data(), payload.size());
            replies.push_back (std::move (scripted));
        }
        script.push_back (std::move (replies));
    }
    return script;
}

// Runs one request (with the export an accepted query reserves) and checks how it ends; returns
// its result (or -1).
int runOne (HidSequenceManager& engine, FakeTransport& transport, Results& results,
            const char* resultName, int command, const char* followName, int followCommand,
            const std::function<void()>& issue)
{
    const auto before = transport.sentCount();
    results.clear();
    issue();

    // It goes out (or ends at once), then the link falls free within the time limit.
    pumpUntil ([&] { return transport.sentCount() > before || results.count (resultName) > 0; },
               200);
    // Settled: free, and still free a little later (an accepted export query reserves its
    // export before its own exchange ends).
    const auto settled = [&]
    {
        if (!engine.getRequestor()->isLinkFree())
            return false;
        pumpFor (3);
        return engine.getRequestor()->isLinkFree();
    };
    require (pumpUntil (settled, kExchangeTimeoutMs * 40),
             juce::String ("an exchange never ended: ") + resultName + " after " + results.calls());
    // A render reports after the exchange has ended; everything else very soon.
    const bool renders = juce::String (resultName) == "importPattern";
    pumpUntil ([&] { return results.count (resultName) > 0 || results.count ("error") > 0; },
               renders ? 5000 : 10);
    pumpFor (2);

    if (std::getenv ("MORLAINE_FUZZ_TRACE") != nullptr)
        std::fprintf (stderr, "%s: %s\n", resultName, results.calls().toRawUTF8());

    // Transport failures are reported whenever they happen (a failed transfer of any command
    // cleans up what is in flight); the request's own result comes at most once, and never after
    // a failure has ended its exchange.
    //
    // A project or chordset export tells the user its end by its own result alone: a file that
    // stops reading as an item is reported as a file error (a diagnostic line) and then by the
    // export's one failure, never by a success and never by nothing. A pattern's MIDI file error
    // is what the user is told, so there it is the result.
    const auto name = juce::String (followName != nullptr ? followName : "");
    const bool blockExport = name == "exportProject" || name == "exportChordset";
    for (const auto* n : {resultName, followName})
    {
        if (n == nullptr)
            continue;
        const int fileErrors = blockExport ? 0 : results.count ("fileError");
        require (results.count (n) + fileErrors <= 1,
                 juce::String ("more than one result for ") + n + ": " + results.calls());
        require (!results.resultAfterError (n, {command, followCommand}),
                 juce::String ("a result after the exchange had ended: ") + results.calls());
    }
    if (blockExport)
    {
        // The failure comes on the protocol thread as the exchange ends: give a loaded machine
        // time to deliver it (the wait ends as soon as it has come).
        if (results.count ("fileError") > 0)
            pumpUntil ([&] { return results.count (name) > 0 || results.count ("error") > 0; },
                       2000);
        require (results.count (resultName) + results.count (name) <= 1,
                 juce::String ("a query and its export both ended: ") + results.calls());
        require (results.count ("fileError") <= 1,
                 juce::String ("more than one file error: ") + results.calls());
        if (results.count ("fileError") > 0 && results.count ("error") == 0)
            require (results.count (name) == 1 && results.lastResult (name) != HidSequenceManager::kSequenceSuccess,
                     juce::String ("a file error without one failure of its export: ") +
                         results.calls());
    }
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
    Input in (data, size);
    const auto& request = kRequests[in.byte() % std::size (kRequests)];
    const auto id = in.byte();
    const auto nameBytes = in.bytes (std::min<size_t> (in.byte(), 16));
    const auto name = infra::TextTools::fromUtf8Lossy (
        reinterpret_cast<const char*> (nameBytes.data()), nameBytes.size());

    // The file an export query reads: a block file or a MIDI file, from the input.
    clearScratch();
    const auto file = scratch().getChildFile ("export.bin");
    const auto fileBytes = in.bytes (in.length());
    file.replaceWithData (fileBytes.data(), fileBytes.size());

    auto script = makeScript (in);
    // MORLAINE_FUZZ_TRACE=1 prints the exchange, for a look at a finding.
    static const bool trace = std::getenv ("MORLAINE_FUZZ_TRACE") != nullptr;
    FakeTransport transport;
    std::mutex scriptLock;
    size_t step = 0;
    transport.setResponder (
        [&] (unsigned char cmd, const juce::MemoryBlock&) -> std::vector<FakeReply>
        {
            const std::lock_guard<std::mutex> l (scriptLock);
            if (step >= script.size())
                return {};
            std::vector<FakeReply> replies;
            if (trace)
                std::fprintf (stderr, "sent 0x%02x, step %d\n", cmd, (int)step);
            for (const auto& scripted : script[step])
            {
                replies.push_back (scripted.reply);
                replies.back().cmd = scripted.cmd < 0 ? cmd : (unsigned char)scripted.cmd;
                if (trace)
                    std::fprintf (stderr, "  reply 0x%02x, result %d, %d bytes\n",
                                  replies.back().cmd, (int)scripted.reply.result,
                                  (int)scripted.reply.payload.getSize());
            }
            ++step;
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
            case kGetProjectInfo:
                return [&] { engine.requestGetProjectInfo(); };
            case kDeleteProject:
                return [&] { engine.requestDeleteProject (id); };
            case kRenameProject:
                return [&] { engine.requestRenameProject (id, name); };
            case kImportProjectData:
                return [&] { engine.requestImportProjectData (id); };
            case kQueryExportableProject:
                return [&] { engine.requestQueryExportableProject (file, id % 4); };
            case kExportProjectData:
                return [&] { engine.requestExportProjectData(); };
            case kGetPatternInfo:
                return [&] { engine.requestGetPatternInfo(); };
            case kImportPatternData:
                return [&] { engine.requestImportPatternData(); };
            case kQueryExportablePattern:
                return [&] { engine.requestQueryExportablePattern (file); };
            case kExportPatternData:
                return [&] { engine.requestExportPatternData(); };
            case kGetChordsetInfo:
                return [&] { engine.requestGetChordsetInfo(); };
            case kDeleteChordset:
                return [&] { engine.requestDeleteChordset (id); };
            case kRenameChordset:
                return [&] { engine.requestRenameChordset (id, name); };
            case kImportChordsetData:
                return [&] { engine.requestImportChordsetData (id); };
            case kQueryExportableChordset:
                return [&] { engine.requestQueryExportableChordset (file); };
            case kExportChordsetData:
                return [&] { engine.requestExportChordsetData(); };
            case kGetVersionInfo:
                return [&] { engine.requestGetVersionInfo(); };
            default:
                return [&] { engine.requestImportLog(); };
            }
        };

        runOne (engine, transport, results, request.result, request.command, request.follow,
                request.followCommand, issue (request.command));

        transport.setListener (nullptr);
        engine.removeListener (&results);
    }
    SaveLogThread::clearQueue();
    return 0;
}
