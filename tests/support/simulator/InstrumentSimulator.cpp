#include "simulator/InstrumentSimulator.h"

#include <algorithm>
#include <cstring>

namespace instrument
{
namespace
{
juce::MemoryBlock block (std::initializer_list<int> values)
{
    juce::MemoryBlock b;
    for (auto v : values)
    {
        const auto byte = static_cast<std::uint8_t> (v);
        b.append (&byte, 1);
    }
    return b;
}

const std::uint8_t* bytesOf (const juce::MemoryBlock& b)
{
    return static_cast<const std::uint8_t*> (b.getData());
}

// Stops at the first zero or after size bytes, so a field without a terminator is still read
// within its bounds. Bytes from 0x80 up each become one question mark: a two-byte UTF-8 letter
// comes back as two.
juce::String nameInField (const std::uint8_t* field, int size)
{
    juce::String name;
    for (int i = 0; i < size && field[i] != 0; ++i)
        name += static_cast<juce::juce_wchar> (field[i] < 0x80 ? field[i] : '?');
    return name;
}
} // namespace

InstrumentSimulator::InstrumentSimulator (InstrumentFrameEngine& engine, ReportLink* link)
    : m_engine (engine), m_link (link)
{
    // The handler is installed last, because a message may arrive on the engine's thread once it
    // is set, and its answer may need the payload or log made here.
    m_patternPayload = makePatternPayload (1);
    m_deviceLog = makeDeviceLog (3);
    m_engine.setMessageHandler ([this] (const InstrumentFrameEngine::Message& m) { handle (m); });
}

InstrumentSimulator::~InstrumentSimulator()
{
    // The handler captures this, so it is taken out before the members go; the engine must
    // therefore outlive the simulator.
    m_engine.setMessageHandler (nullptr);
}

//==============================================================================
juce::MemoryBlock InstrumentSimulator::makeFirstBlock (const juce::String& name, int followingCount,
                                                       int seed)
{
    juce::MemoryBlock b (kBlockSize, true);
    auto* d = static_cast<std::uint8_t*> (b.getData());
    d[0] = 0x83;
    d[1] = 0x49;
    // The filler covers the block first and the fields are written over it; the other order would
    // destroy the name and the count. For i = 2 and seed 1 the byte is 62 + 17 = 79.
    for (int i = 2; i < kBlockSize; ++i)
        d[i] = static_cast<std::uint8_t> ((i * 31 + seed * 17) & 0xFF);
    // 33 bytes are cleared but at most 32 copied, so the name stays zero-terminated. The limit
    // counts UTF-8 bytes, not characters.
    std::memset (d + 4020, 0, 33);
    const auto utf8 = name.toRawUTF8();
    for (int i = 0; i < 32 && utf8[i] != 0; ++i)
        d[4020 + i] = static_cast<std::uint8_t> (utf8[i]);
    d[4092] = static_cast<std::uint8_t> (followingCount);
    return b;
}

juce::MemoryBlock InstrumentSimulator::makeFollowingBlock (int seed)
{
    juce::MemoryBlock b (kBlockSize, true);
    auto* d = static_cast<std::uint8_t*> (b.getData());
    d[0] = 's';
    d[1] = 'e';
    for (int i = 2; i < kBlockSize; ++i)
        d[i] = static_cast<std::uint8_t> ((i * 13 + seed * 101) & 0xFF);
    return b;
}

juce::MemoryBlock InstrumentSimulator::makePatternPayload (int seed)
{
    juce::MemoryBlock b (kPatternPayloadSize, true);
    auto* d = static_cast<std::uint8_t*> (b.getData());
    d[0] = 0x00; // format tag 0xA000, little-endian
    d[1] = 0xA0;
    // The mask keeps each filler byte within 0 to 15: with seed 1, i = 2 gives 15 and i = 3 gives
    // 22 & 0x0F = 6.
    for (int i = 2; i < kPatternPayloadSize; ++i)
        d[i] = static_cast<std::uint8_t> ((i * 7 + seed) & 0x0F);
    return b;
}

juce::MemoryBlock InstrumentSimulator::makeDeviceLog (int count)
{
    juce::MemoryBlock b (4096, true);
    auto* d = static_cast<std::uint8_t*> (b.getData());
    // The cap keeps the writes inside the block, as 128 * 32 = 4096. Record i = 2 starts at offset
    // 64 and has 12 in byte 5; records past the count stay zero.
    for (int i = 0; i < juce::jmin (count, 128); ++i)
    {
        auto* r = d + 32 * i;
        r[0] = 7; // kind
        r[1] = 1; // version
        r[2] = 0; // error
        r[3] = 0; // type
        r[5] = static_cast<std::uint8_t> (10 + i);
        r[6] = 3;
        r[7] = 200;
    }
    return b;
}

//==============================================================================
void InstrumentSimulator::addProject (int id, const juce::String& name, int followingCount)
{
    Project p;
    p.id = id;
    p.name = name;
    // The list ends up with followingCount + 1 blocks, in step with the count written into the
    // first one. Project 2 makes its third following block from seed 2003.
    p.blocks.push_back (makeFirstBlock (name, followingCount, id));
    for (int k = 1; k <= followingCount; ++k)
        p.blocks.push_back (makeFollowingBlock (id * 1000 + k));
    addProject (p);
}

// An entry with the same id is replaced whole. The project needs a first block of kBlockSize
// bytes, since an import sends blocks[0] and a rename writes the name into it.
void InstrumentSimulator::addProject (const Project& project)
{
    std::lock_guard<std::mutex> lock (m_lock);
    m_projects[project.id] = project;
}

void InstrumentSimulator::addChordset (int id, const juce::String& name)
{
    std::lock_guard<std::mutex> lock (m_lock);
    m_chordsets[id] = {id, name, makeFirstBlock (name, 0, 500 + id)};
}

void InstrumentSimulator::removeAll()
{
    std::lock_guard<std::mutex> lock (m_lock);
    m_projects.clear();
    m_chordsets.clear();
}

std::vector<InstrumentSimulator::Project> InstrumentSimulator::getProjects() const
{
    std::lock_guard<std::mutex> lock (m_lock);
    std::vector<Project> result;
    for (auto& [id, p] : m_projects)
        result.push_back (p);
    return result;
}

std::optional<InstrumentSimulator::Project> InstrumentSimulator::getProject (int id) const
{
    std::lock_guard<std::mutex> lock (m_lock);
    auto it = m_projects.find (id);
    if (it == m_projects.end())
        return std::nullopt;
    return it->second;
}

std::vector<InstrumentSimulator::Chordset> InstrumentSimulator::getChordsets() const
{
    std::lock_guard<std::mutex> lock (m_lock);
    std::vector<Chordset> result;
    for (auto& [id, c] : m_chordsets)
        result.push_back (c);
    return result;
}

std::optional<InstrumentSimulator::Chordset> InstrumentSimulator::getChordset (int id) const
{
    std::lock_guard<std::mutex> lock (m_lock);
    auto it = m_chordsets.find (id);
    if (it == m_chordsets.end())
        return std::nullopt;
    return it->second;
}

void InstrumentSimulator::setCapacities (int remainingProjects, int remainingPatterns,
                                         int currentProjectId, int remainingChordsets)
{
    std::lock_guard<std::mutex> lock (m_lock);
    m_remainingProjects = remainingProjects;
    m_remainingPatterns = remainingPatterns;
    m_currentProjectId = currentProjectId;
    m_remainingChordsets = remainingChordsets;
}

void InstrumentSimulator::setPattern (int track, int pattern, const juce::MemoryBlock& payload)
{
    std::lock_guard<std::mutex> lock (m_lock);
    m_track = track;
    m_pattern = pattern;
    m_patternPayload = juce::MemoryBlock (payload);
}

juce::MemoryBlock InstrumentSimulator::getLastReceivedPattern() const
{
    std::lock_guard<std::mutex> lock (m_lock);
    return m_receivedPattern;
}

int InstrumentSimulator::getReceivedPatternCount() const
{
    std::lock_guard<std::mutex> lock (m_lock);
    return m_receivedPatterns;
}

void InstrumentSimulator::setFirmwareVersion (std::uint16_t version)
{
    std::lock_guard<std::mutex> lock (m_lock);
    m_version = version;
}

void InstrumentSimulator::setDeviceLog (const juce::MemoryBlock& log, bool emptiedByRead)
{
    std::lock_guard<std::mutex> lock (m_lock);
    m_deviceLog = juce::MemoryBlock (log);
    m_logEmptiedByRead = emptiedByRead;
}

void InstrumentSimulator::setChordsetCommands (bool supported)
{
    std::lock_guard<std::mutex> lock (m_lock);
    m_chordsetCommands = supported;
}

void InstrumentSimulator::setScript (const Script& s)
{
    std::lock_guard<std::mutex> lock (m_lock);
    m_script = s;
}

InstrumentSimulator::Script& InstrumentSimulator::script()
{
    return m_script;
}

// The edit runs with m_lock held, so it should touch just the script it is given: calling a
// locking operation of this object from inside it would deadlock.
void InstrumentSimulator::editScript (const std::function<void (Script&)>& edit)
{
    std::lock_guard<std::mutex> lock (m_lock);
    edit (m_script);
}

bool InstrumentSimulator::isImportHeld() const
{
    std::lock_guard<std::mutex> lock (m_lock);
    return m_importHeld;
}

// Resumes a held import with the block that the unanswered acknowledgement asked for. An abort
// that came in the meantime has set m_importId to -1, and then nothing is sent.
void InstrumentSimulator::releaseHeldImport()
{
    std::lock_guard<std::mutex> lock (m_lock);

    if (!m_importHeld || m_importId < 0)
        return;

    m_importHeld = false;
    sendImportBlock (m_importNext++);
}

// Goes straight to the engine, past reply(), so queued scripted replies neither replace this block
// nor are used up by it.
void InstrumentSimulator::sendUnaskedBlock (const juce::MemoryBlock& b)
{
    m_engine.sendMessage (0x80, b);
}

std::vector<InstrumentFrameEngine::Message> InstrumentSimulator::getReceived() const
{
    std::lock_guard<std::mutex> lock (m_lock);
    return m_received;
}

int InstrumentSimulator::countReceived (std::uint8_t command) const
{
    std::lock_guard<std::mutex> lock (m_lock);
    int n = 0;
    for (auto& m : m_received)
        n += m.command == command ? 1 : 0;
    return n;
}

std::vector<double> InstrumentSimulator::getReceivedTimes() const
{
    std::lock_guard<std::mutex> lock (m_lock);
    return m_receivedTimes;
}

void InstrumentSimulator::clearReceived()
{
    std::lock_guard<std::mutex> lock (m_lock);
    m_received.clear();
    m_receivedTimes.clear();
}

// Counts the log since the last clearReceived(), so messages that arrived before the call count
// too. It can't use countReceived(), which would lock m_lock a second time. Returns false when the
// timeout passes with fewer messages.
bool InstrumentSimulator::waitForReceived (std::uint8_t command, int count, int timeoutMs)
{
    std::unique_lock<std::mutex> lock (m_lock);
    return m_changed.wait_for (lock, std::chrono::milliseconds (timeoutMs),
                               [&]
                               {
                                   int n = 0;
                                   for (auto& m : m_received)
                                       n += m.command == command ? 1 : 0;
                                   return n >= count;
                               });
}

//==============================================================================
// Under m_lock.
void InstrumentSimulator::reply (std::uint8_t command, const juce::MemoryBlock& payload)
{
    auto it = m_script.replies.find (command);

    // Each reply uses up one queued entry. An entry without a value swallows the reply, and once
    // the queue is empty the normal payload is sent again.
    if (it != m_script.replies.end() && !it->second.empty())
    {
        auto scripted = it->second.front();
        it->second.pop_front();

        if (scripted.has_value())
            m_engine.sendMessage (command, *scripted);
        return;
    }

    m_engine.sendMessage (command, payload);
}

int InstrumentSimulator::takeStatus (std::uint8_t command, int normal)
{
    auto it = m_script.statuses.find (command);

    if (it == m_script.statuses.end() || it->second.empty())
        return normal;

    const int s = it->second.front();
    it->second.pop_front();
    return s;
}

void InstrumentSimulator::replyStatus (std::uint8_t command, int status)
{
    // takeStatus() runs before reply() looks at its own queue, so a queued status is used up even
    // when a queued reply then takes its place.
    reply (command, block ({takeStatus (command, status)}));
}

juce::MemoryBlock InstrumentSimulator::projectInfo() const
{
    // Layout: a count byte, one 36-byte record per project in ascending id order, then four
    // trailer bytes. Two projects give 1 + 72 + 4 = 77 bytes.
    juce::MemoryBlock b;
    const auto count = static_cast<std::uint8_t> (m_projects.size());
    b.append (&count, 1);

    for (auto& [id, p] : m_projects)
    {
        std::uint8_t record[36]{};
        record[0] = static_cast<std::uint8_t> (id);
        const int patterns = p.patternCount();
        record[1] = static_cast<std::uint8_t> (patterns & 0xFF);
        record[2] = static_cast<std::uint8_t> ((patterns >> 8) & 0xFF);
        const auto utf8 = p.name.toRawUTF8();
        for (int i = 0; i < 32 && utf8[i] != 0; ++i)
            record[3 + i] = static_cast<std::uint8_t> (utf8[i]);
        b.append (record, sizeof (record));
    }

    // The remaining patterns go high byte first, unlike the pattern count in the records above:
    // 500 is 0x01F4 and is sent as 0x01, 0xF4.
    const std::uint8_t trailer[] = {static_cast<std::uint8_t> (m_remainingProjects),
                                    static_cast<std::uint8_t> ((m_remainingPatterns >> 8) & 0xFF),
                                    static_cast<std::uint8_t> (m_remainingPatterns & 0xFF),
                                    static_cast<std::uint8_t> (m_currentProjectId)};
    b.append (trailer, sizeof (trailer));
    return b;
}

juce::MemoryBlock InstrumentSimulator::chordsetInfo() const
{
    juce::MemoryBlock b;
    const auto count = static_cast<std::uint8_t> (m_chordsets.size());
    b.append (&count, 1);

    for (auto& [id, c] : m_chordsets)
    {
        std::uint8_t record[17]{};
        record[0] = static_cast<std::uint8_t> (id);
        const auto utf8 = c.name.toRawUTF8();
        for (int i = 0; i < 15 && utf8[i] != 0; ++i)
            record[1 + i] = static_cast<std::uint8_t> (utf8[i]);
        b.append (record, sizeof (record));
    }

    const std::uint8_t trailer[] = {static_cast<std::uint8_t> (m_remainingChordsets), 0, 0, 0};
    b.append (trailer, sizeof (trailer));
    return b;
}

// Finds the lowest free id from 1 up, so slot 0 is never handed out: with 1 and 3 taken the result
// is 2. Gives -1 when 1 to 64 are all taken.
int InstrumentSimulator::freeProjectSlot() const
{
    for (int id = 1; id <= kMaxProjects; ++id)
        if (m_projects.find (id) == m_projects.end())
            return id;
    return -1;
}

int InstrumentSimulator::freeChordsetSlot() const
{
    for (int id = 1; id <= kMaxChordsets; ++id)
        if (m_chordsets.find (id) == m_chordsets.end())
            return id;
    return -1;
}

void InstrumentSimulator::sendImportBlock (int index)
{
    const auto& p = m_projects[m_importId];
    auto scripted = m_script.importBlocks.find (index);
    const auto& b =
        scripted != m_script.importBlocks.end() ? scripted->second : p.blocks[(size_t)index];

    reply (0x03, b);
    ++m_importSent;

    // With the limit at 2, the link drops after blocks 0 and 1 have been sent. The limit is reset
    // so that the next import isn't cut as well, and the wait gives the block time to go out
    // before the unplug.
    if (m_script.unplugAfterImportBlocks >= 0 && m_importSent >= m_script.unplugAfterImportBlocks &&
        m_link != nullptr)
    {
        m_script.unplugAfterImportBlocks = -1;
        m_engine.waitForSendCompleted (2000);
        m_link->unplug();
    }
}

//==============================================================================
void InstrumentSimulator::handle (const InstrumentFrameEngine::Message& message)
{
    std::lock_guard<std::mutex> lock (m_lock);
    m_received.push_back (message);
    m_receivedTimes.push_back (juce::Time::getMillisecondCounterHiRes());
    m_changed.notify_all();

    const auto cmd = message.command;
    const auto& p = message.payload;
    const auto* d = bytesOf (p);
    const int n = static_cast<int> (p.getSize());

    switch (cmd)
    {
    case 0x00:
        reply (cmd, projectInfo());
        break;

    case 0x50:
        if (m_chordsetCommands)
            reply (cmd, chordsetInfo());
        break;

    case 0x01:
    case 0x02:
    case 0x51:
    case 0x52:
    {
        const bool isDelete = (cmd == 0x01 || cmd == 0x51);
        const bool isProject = (cmd == 0x01 || cmd == 0x02);
        const auto& percentages =
            isDelete ? m_script.deletePercentages : m_script.renamePercentages;

        if (n >= 2 && d[0] == 0) // the request
        {
            const int id = d[1];
            const bool exists = isProject ? m_projects.count (id) > 0 : m_chordsets.count (id) > 0;

            if (!exists || (!isDelete && n != 35))
            {
                replyStatus (cmd, 0);
                break;
            }

            m_op = {cmd, id, 0, isDelete ? juce::String() : nameInField (d + 2, 33)};
        }
        else if (!(n == 1 && d[0] == 1 && m_op.command == cmd)) // not a poll of the running one
        {
            replyStatus (cmd, 0);
            break;
        }

        if (m_op.step < static_cast<int> (percentages.size()))
        {
            const int pct = percentages[(size_t)m_op.step++];
            const auto status = takeStatus (cmd, 1);
            if (status == 1)
                reply (cmd, block ({1, pct}));
            else
            {
                m_op = {};
                reply (cmd, block ({status}));
            }
            break;
        }

        const auto status = takeStatus (cmd, 3);

        if (status == 3)
        {
            if (isProject)
            {
                if (isDelete)
                {
                    // The room it took is free again: one project and its patterns.
                    const int patterns = (int)m_projects[m_op.id].blocks.size() - 1;
                    m_projects.erase (m_op.id);
                    ++m_remainingProjects;
                    m_remainingPatterns += std::max (0, patterns);
                }
                else
                {
                    auto& proj = m_projects[m_op.id];
                    proj.name = m_op.name;
                    auto* first = static_cast<std::uint8_t*> (proj.blocks[0].getData());
                    std::memset (first + 4020, 0, 33);
                    const auto utf8 = m_op.name.toRawUTF8();
                    for (int i = 0; i < 32 && utf8[i] != 0; ++i)
                        first[4020 + i] = static_cast<std::uint8_t> (utf8[i]);
                }
            }
            else
            {
                if (isDelete)
                {
                    m_chordsets.erase (m_op.id);
                    ++m_remainingChordsets;
                }
                else
                    m_chordsets[m_op.id].name = m_op.name;
            }
        }

        m_op = {};
        reply (cmd, block ({status}));
        break;
    }

    case 0x03:
    {
        if (n != 2)
            break;

        const int id = d[0];

        if (d[1] == 0)
        {
            if (m_projects.count (id) == 0)
            {
                replyStatus (cmd, 0);
                break;
            }
            m_importId = id;
            m_importNext = 1;
            m_importSent = 0;
            sendImportBlock (0);
        }
        else if (d[1] == 1 && m_importId == id)
        {
            const auto& proj = m_projects[m_importId];
            if (m_importNext == m_script.holdImportAtBlock)
            {
                m_script.holdImportAtBlock = -1;
                m_importHeld = true;
                m_changed.notify_all();
            }
            else if (m_importNext < static_cast<int> (proj.blocks.size()))
                sendImportBlock (m_importNext++);
            else
            {
                m_importId = -1;
                replyStatus (cmd, 1);
            }
        }
        else // abort, or an answer to no import
        {
            m_importId = -1;
            replyStatus (cmd, m_script.abortAnswer);
        }
        break;
    }

    case 0x53:
    {
        if (n != 2)
            break;

        const int id = d[0];

        if (d[1] == 0)
        {
            if (m_chordsets.count (id) == 0)
            {
                replyStatus (cmd, 0);
                break;
            }
            m_chordsetImportId = id;
            auto scripted = m_script.chordsetImportBlocks.find (0);
            reply (cmd, scripted != m_script.chordsetImportBlocks.end() ? scripted->second
                                                                        : m_chordsets[id].block);
        }
        else if (d[1] == 1 && m_chordsetImportId == id)
        {
            m_chordsetImportId = -1;
            replyStatus (cmd, 1);
        }
        else
        {
            m_chordsetImportId = -1;
            replyStatus (cmd, m_script.abortAnswer);
        }
        break;
    }

    case 0x04:
    {
        if (n != 2)
        {
            replyStatus (cmd, 0xEE);
            break;
        }
        const int patterns = (d[0] << 8) | d[1];
        const bool room =
            m_remainingProjects > 0 && patterns <= m_remainingPatterns && freeProjectSlot() >= 0;
        replyStatus (cmd, room ? 1 : 0);
        break;
    }

    case 0x05:
    {
        if (n == kBlockSize)
        {
            if (d[0] == 0x83 && d[1] == 0x49)
            {
                m_exportBlocks.clear();
                m_exportReceived = 0;
            }
            m_exportBlocks.push_back (p);
            ++m_exportReceived;

            if (m_script.unplugAfterExportBlocks >= 0 &&
                m_exportReceived >= m_script.unplugAfterExportBlocks && m_link != nullptr)
            {
                m_script.unplugAfterExportBlocks = -1;
                m_link->unplug();
                break;
            }

            replyStatus (cmd, 1);
        }
        else if (n == 1 && d[0] == 0) // end: store the project
        {
            const int slot = freeProjectSlot();
            if (!m_exportBlocks.empty() && slot >= 0)
            {
                Project proj;
                proj.id = slot;
                proj.name = nameInField (bytesOf (m_exportBlocks[0]) + 4020, 33);
                proj.blocks = m_exportBlocks;
                m_projects[slot] = proj;
                --m_remainingProjects;
                m_remainingPatterns =
                    std::max (0, m_remainingPatterns - ((int)proj.blocks.size() - 1));
            }
            m_exportBlocks.clear();
            replyStatus (cmd, 1);
        }
        else if (n == 1 && d[0] == 1) // abort
        {
            m_exportBlocks.clear();
            replyStatus (cmd, m_script.abortAnswer);
        }
        else
        {
            replyStatus (cmd, 0);
        }
        break;
    }

    case 0x54:
        if (m_chordsetCommands)
            replyStatus (cmd, (m_remainingChordsets > 0 && freeChordsetSlot() >= 0) ? 1 : 0);
        break;

    case 0x55:
        if (n == kBlockSize)
        {
            m_chordsetExportBlock = juce::MemoryBlock (p);
            replyStatus (cmd, 1);
        }
        else if (n == 1 && d[0] == 0)
        {
            const int slot = freeChordsetSlot();
            if (!m_chordsetExportBlock.isEmpty() && slot >= 0)
            {
                m_chordsets[slot] = {slot, nameInField (bytesOf (m_chordsetExportBlock) + 4020, 33),
                                     m_chordsetExportBlock};
                --m_remainingChordsets;
            }
            m_chordsetExportBlock.reset();
            replyStatus (cmd, 1);
        }
        else
        {
            replyStatus (cmd, 0);
        }
        break;

    case 0x30:
        reply (cmd, block ({m_track, m_pattern}));
        break;

    case 0x31:
        reply (cmd, m_patternPayload);
        break;

    case 0x32:
        replyStatus (cmd, 1);
        break;

    case 0x33:
        if (n == kBlockSize)
        {
            m_receivedPattern = juce::MemoryBlock (p);
            ++m_receivedPatterns;
            replyStatus (cmd, 1);
        }
        else
        {
            replyStatus (cmd, 0);
        }
        break;

    case 0x81:
        reply (cmd, block ({0, m_version & 0xFF, (m_version >> 8) & 0xFF}));
        break;

    case 0x90:
        reply (cmd, m_deviceLog);
        if (m_logEmptiedByRead)
            m_deviceLog = makeDeviceLog (0);
        break;

    default:
        break; // unknown commands get no answer
    }
}
} // namespace instrument
