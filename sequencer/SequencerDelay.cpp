// The delay: the ring of note-on and note-off items that repeat each new note at the delay time
// with the feedback's falling velocity, and the ring's clearing.
//
// Reads the mono stage's sets and edges and the pattern's delay fields; writes DelayState (the
// ring, the delay's note sets and the per-track last delay sets).
#include "sequencer/SequencerSimulator.h"

#include "sequencer/SequencerBits.h"

#include "sequencer/SequencerTables.h"
#include <algorithm>

namespace sequencer
{
void SequencerSimulator::emitNoteOn (int track, int note, int velocity)
{
    if (track != mProcessingTrack || track < 0 || track >= kNumTracks)
        return;
    note &= 0x7F;
    lastOnStatNN128[track].set (note);
    lastOnEdgeNN128[track].set (note);
    gNoteOnStatNN128Dly = lastOnStatNN128[track];
    gNoteOnEdgeNN128Dly = lastOnEdgeNN128[track];
    gNoteOnStatVelocity[track][note] =
        (uint8_t)(edgeVelocity[note] != 0 ? edgeVelocity[note] : std::clamp (velocity, 0, 127));
}

void SequencerSimulator::emitNoteOff (int track, int note)
{
    if (track != mProcessingTrack || track < 0 || track >= kNumTracks)
        return;
    note &= 0x7F;
    lastOnStatNN128[track].reset (note);
    lastOnEdgeNN128[track].reset (note);
    gNoteOnStatNN128Dly = lastOnStatNN128[track];
    gNoteOnEdgeNN128Dly = lastOnEdgeNN128[track];
}

void SequencerSimulator::delayNoteItemAdd (int track, int note, int kind, int velocity,
                                           int interval)
{
    auto* ring = delayRingBuffer[track];
    auto fill = [&] (DelayItem& item)
    {
        item.active = 1;
        item.note = (uint8_t)note;
        item.kind = (uint32_t)kind;
        item.velocity = (uint8_t)velocity;
        item.interval = (uint8_t)interval;
        item.counter = 0;
        item.sequence = ++mDelaySequenceCounter;
        item.echoSounding = 0;
    };

    for (int i = 0; i < kDelayRingSize; ++i)
    {
        auto& item = ring[i];
        if (item.active != 0 && item.note == note && item.kind == (uint32_t)kind &&
            item.counter == item.interval)
        {
            fill (item);
            return;
        }
    }
    for (int i = 0; i < kDelayRingSize; ++i)
        if (ring[i].active == 0)
        {
            fill (ring[i]);
            return;
        }

    int oldest = 0;
    for (int i = 1; i < kDelayRingSize; ++i)
        if (ring[i].sequence < ring[oldest].sequence)
            oldest = i;
    if (ring[oldest].kind == 1)
        emitNoteOff (track, ring[oldest].note);
    fill (ring[oldest]);
}

void SequencerSimulator::delayNoteItemRemoveNoteOff (int track, int note)
{
    auto* ring = delayRingBuffer[track];
    int found = -1;
    for (int i = 0; i < kDelayRingSize; ++i)
        if (ring[i].active != 0 && ring[i].kind == 0 && ring[i].note == note &&
            (found < 0 || ring[i].sequence < ring[found].sequence))
            found = i;
    if (found >= 0)
        ring[found] = {};
}

// A pending clear of the delay ring turns off every note-on item's note and empties the ring.
void SequencerSimulator::clearDelayRingIfRequested (int t)
{
    if (!hasBit (delayRingClearRequests, t))
        return;
    for (auto& item : delayRingBuffer[t])
        if (item.active != 0 && item.kind == 1)
            emitNoteOff (t, item.note);
    std::memset (delayRingBuffer[t], 0, sizeof (delayRingBuffer[t]));
    clearBit (delayRingClearRequests, t);
}

void SequencerSimulator::delayStage (int t, const PatternData* p)
{
    const auto& mnoNow = gNoteOnStatNN128Mno_now[t];
    const auto& mnoEdge = gNoteOnEdgeNN128Mno[t];
    if (p == nullptr || p->delayOn == 0)
    {
        lastOnStatNN128[t] = mnoNow;
        lastOnEdgeNN128[t] = mnoEdge;
        gNoteOnStatNN128Dly = mnoNow;
        gNoteOnEdgeNN128Dly = mnoEdge;
        return;
    }

    const int interval = noteValueClocks (p->delayTimeIndex);
    auto* ring = delayRingBuffer[t];
    auto firstOnItem = [&] (int note) -> DelayItem*
    {
        for (int i = 0; i < kDelayRingSize; ++i)
            if (ring[i].active != 0 && ring[i].kind == 1 && ring[i].note == note)
                return &ring[i];
        return nullptr;
    };
    auto echoSounding = [&] (int note)
    {
        for (int i = 0; i < kDelayRingSize; ++i)
            if (ring[i].active != 0 && ring[i].kind == 1 && ring[i].note == note &&
                ring[i].echoSounding != 0)
                return true;
        return false;
    };

    lastOnEdgeNN128[t].clear();
    forEachNote (mnoEdge, [&] (int n) { edgeVelocity[n] = gNoteOnStatVelocity[t][n]; });

    const auto& released = gNoteOffEdgeNN128Mno[t];
    forEachNote (released,
                 [&] (int n)
                 {
                     if (!echoSounding (n))
                     {
                         delayNoteItemAdd (t, n, 0, 0, interval);
                         emitNoteOff (t, n);
                     }
                     if (auto* item = firstOnItem (n))
                         item->echoSounding = 0;
                 });

    // New notes from the highest of each 32-note word down.
    for (int word = 0; word < 4; ++word)
    {
        uint32_t bits = mnoEdge.w[word];
        while (bits != 0)
        {
            const int bit = 31 - __builtin_clz (bits);
            bits &= ~(1u << bit);
            const int n = word * 32 + bit;
            delayNoteItemAdd (t, n, 1, edgeVelocity[n], interval);
            emitNoteOn (t, n, edgeVelocity[n]);
            delayNoteItemRemoveNoteOff (t, n);
            if (auto* item = firstOnItem (n))
                item->echoSounding = 0;
        }
    }

    if (hasBit (updateDelay, t))
    {
        clearBit (updateDelay, t);
        // Most clock sub-steps time no item: then the pass only counts.
        bool anyDue = false;
        for (auto& item : delayRingBuffer[t])
            if (item.active != 0)
            {
                item.interval = (uint8_t)interval;
                anyDue = anyDue || item.counter >= item.interval;
            }
        if (!anyDue)
        {
            for (auto& item : delayRingBuffer[t])
                if (item.active != 0)
                    ++item.counter;
        }
        const int feedback = std::clamp ((int)p->delayFeedback, 0, 100);
        for (int i = 0; anyDue && i < kDelayRingSize; ++i)
        {
            auto& item = ring[i];
            if (item.active == 0)
                continue;
            item.interval = (uint8_t)interval;
            if (item.kind != 1 || item.counter < item.interval)
                continue;
            item.counter = 0;
            item.velocity = (uint8_t)(item.velocity * feedback / 100);
            if (item.velocity != 0)
            {
                const int note = item.note;
                emitNoteOn (t, note, item.velocity);
                if (auto* first = firstOnItem (note))
                    first->echoSounding = 1;
                tmpOnOffState[note] = 1;
            }
            else
            {
                const int note = item.note;
                item = {};
                delayNoteItemRemoveNoteOff (t, note);
                // The echoes of a note released while one of them sounded have no note-off
                // item of their own: the last echo ends here, when the next one would have
                // come, instead of sounding on for good.
                if (lastOnStatNN128[t].test (note) && !mnoNow.test (note) &&
                    firstOnItem (note) == nullptr)
                    emitNoteOff (t, note);
            }
        }
        for (int i = 0; anyDue && i < kDelayRingSize; ++i)
        {
            auto& item = ring[i];
            if (item.active == 0 || item.kind != 0 || item.counter < item.interval)
                continue;
            item.counter = 0;
            if (tmpOnOffState[item.note] == 0)
                emitNoteOff (t, item.note);
        }
        for (int i = 0; anyDue && i < kDelayRingSize; ++i)
        {
            tmpOnOffState[ring[i].note] = 0;
            if (ring[i].active != 0)
                ++ring[i].counter;
        }
    }

    // The working sets are zero between calls; only the entries set above are cleared.
    forEachNote (mnoEdge, [&] (int n) { edgeVelocity[n] = 0; });

    gNoteOnStatNN128Dly = lastOnStatNN128[t];
    gNoteOnEdgeNN128Dly = lastOnEdgeNN128[t];
    lastOnEdgeNN128[t].clear();
}
} // namespace sequencer
