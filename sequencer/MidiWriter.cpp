#include "sequencer/MidiWriter.h"

#include "sequencer/SequencerSimulator.h"

#include <algorithm>
#include <cstring>

namespace sequencer
{
namespace
{
// Enough for the densest render of 32 bars; more only grows the array once.
constexpr size_t kReservedEvents = 1 << 16;

void appendVariableLength (std::vector<uint8_t>& out, uint32_t v)
{
    uint8_t buffer[5];
    int n = 0;
    buffer[n++] = (uint8_t)(v & 0x7F);
    while ((v >>= 7) != 0)
        buffer[n++] = (uint8_t)(0x80 | (v & 0x7F));
    while (n > 0)
        out.push_back (buffer[--n]);
}

void appendBigEndian32 (std::vector<uint8_t>& out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back ((uint8_t)(v >> shift));
}
} // namespace

JUCE_IMPLEMENT_SINGLETON (MidiWriter)

MidiWriter::MidiWriter() : m_recordedTrack (0)
{
    m_events.reserve (kReservedEvents);
    m_scratch.reserve (kReservedEvents);
}

MidiWriter::~MidiWriter()
{
    clearSingletonInstance();
}

void MidiWriter::clearSequence() noexcept
{
    m_events.clear();
    m_pairsOutOfDate = false;
}

void MidiWriter::writeMidiEvent (int track, const juce::MidiMessage& message)
{
    const int size = message.getRawDataSize();
    if (size < 1)
        return;
    const auto* raw = message.getRawData();
    writeMidiEvent (track, raw[0], size > 1 ? raw[1] : 0, size > 2 ? raw[2] : 0);
}

void MidiWriter::writeMidiEvent (int track, uint8_t status, uint8_t data1, uint8_t data2)
{
    if (!m_isRecording || track != m_recordedTrack)
        return;
    const bool isNote = status >= 0x80 && status <= 0x9F;
    const bool isController = status >= 0xB0 && status <= 0xBF;
    if (!isNote && !isController)
        return;

    const auto& position = SequencerSimulator::getInstance().gEachPureTransport[track];
    const double stamp =
        ((double)position.bar * 16.0 + (double)position.step + (double)position.position) * 120.0;
    const Event event{stamp, {status, data1, data2}, 3};

    // After the last event with the same or an earlier stamp: the engine's stamps never go
    // back within a run, so this is an append but for callers that set positions themselves.
    if (m_events.empty() || m_events.back().stamp <= stamp)
        m_events.push_back (event);
    else
    {
        auto at = m_events.end();
        while (at != m_events.begin() && (at - 1)->stamp > stamp)
            --at;
        m_events.insert (at, event);
    }
    if (isNote)
        m_pairsOutOfDate = true;
}

//==============================================================================
// Every note-on followed, before its note-off, by another note-on of the same note and channel
// gets a note-off inserted just before that second note-on. One pass with the open notes.
void MidiWriter::pairNotes()
{
    m_pairsOutOfDate = false;
    bool open[16][128];
    std::memset (open, 0, sizeof (open));
    m_scratch.clear();
    bool inserted = false;
    for (const auto& e : m_events)
    {
        const int channel = e.bytes[0] & 0x0F;
        const int note = e.bytes[1] & 0x7F;
        if (e.isNoteOn())
        {
            if (open[channel][note])
            {
                m_scratch.push_back ({e.stamp, {(uint8_t)(0x80 | channel), (uint8_t)note, 0}, 3});
                inserted = true;
            }
            open[channel][note] = true;
        }
        else if (e.isNoteOff())
        {
            open[channel][note] = false;
        }
        m_scratch.push_back (e);
    }
    if (inserted)
        m_events.swap (m_scratch);
}

const std::vector<MidiWriter::Event>& MidiWriter::getEvents()
{
    if (m_pairsOutOfDate)
        pairNotes();
    return m_events;
}

const juce::MidiMessageSequence& MidiWriter::getSequence()
{
    m_view.clear();
    for (const auto& e : getEvents())
        m_view.addEvent (juce::MidiMessage (e.bytes, e.size, e.stamp));
    m_view.updateMatchedPairs();
    return m_view;
}

void MidiWriter::closeAtBar (int numBars)
{
    pairNotes();
    const double end = (double)numBars * 16.0 * 120.0;
    m_events.erase (std::remove_if (m_events.begin(), m_events.end(),
                                    [end] (const Event& e)
                                    { return e.stamp >= end && !e.isNoteOff(); }),
                    m_events.end());
    pairNotes();

    // The notes still sounding, in the order of their note-ons.
    int openAt[16][128];
    std::fill (&openAt[0][0], &openAt[0][0] + 16 * 128, -1);
    for (int i = 0; i < (int)m_events.size(); ++i)
    {
        const auto& e = m_events[(size_t)i];
        const int channel = e.bytes[0] & 0x0F;
        const int note = e.bytes[1] & 0x7F;
        if (e.isNoteOn())
            openAt[channel][note] = i;
        else if (e.isNoteOff())
            openAt[channel][note] = -1;
    }
    std::vector<std::pair<int, Event>> closing;
    for (int channel = 0; channel < 16; ++channel)
        for (int note = 0; note < 128; ++note)
            if (openAt[channel][note] >= 0)
                closing.push_back ({openAt[channel][note],
                                    {end, {(uint8_t)(0x90 | channel), (uint8_t)note, 0}, 3}});
    if (!closing.empty())
    {
        std::sort (closing.begin(), closing.end(),
                   [] (const auto& a, const auto& b) { return a.first < b.first; });
        auto at = m_events.end();
        while (at != m_events.begin() && (at - 1)->stamp > end)
            --at;
        std::vector<Event> offs;
        for (const auto& c : closing)
            offs.push_back (c.second);
        m_events.insert (at, offs.begin(), offs.end());
    }

    if (!std::is_sorted (m_events.begin(), m_events.end(),
                         [] (const Event& a, const Event& b) { return a.stamp < b.stamp; }))
        std::stable_sort (m_events.begin(), m_events.end(),
                          [] (const Event& a, const Event& b) { return a.stamp < b.stamp; });
}

void MidiWriter::writeFileBytes (juce::MemoryBlock& out)
{
    const auto& events = getEvents();
    std::vector<uint8_t> track;
    track.reserve (events.size() * 4 + 4);
    int lastTick = 0;
    uint8_t lastStatus = 0;
    for (size_t i = 0; i < events.size(); ++i)
    {
        const auto& e = events[i];
        const int tick = juce::roundToInt (e.stamp);
        appendVariableLength (track, (uint32_t)juce::jmax (0, tick - lastTick));
        lastTick = tick;
        const uint8_t status = e.bytes[0];
        // Running status: a repeated channel status byte is left out.
        const bool running = status == lastStatus && (status & 0xF0) != 0xF0 && e.size > 1 && i > 0;
        for (int b = running ? 1 : 0; b < e.size; ++b)
            track.push_back (e.bytes[b]);
        lastStatus = status;
    }
    track.insert (track.end(), {0x00, 0xFF, 0x2F, 0x00});

    std::vector<uint8_t> file = {'M', 'T', 'h', 'd',  0,    0,   0,   6,   0,
                                 1,   0,   1,   0x01, 0xE0, 'M', 'T', 'r', 'k'};
    appendBigEndian32 (file, (uint32_t)track.size());
    file.insert (file.end(), track.begin(), track.end());
    out.replaceAll (file.data(), file.size());
}
} // namespace sequencer
