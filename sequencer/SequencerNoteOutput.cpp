// Note output: the output phase of a track (the ducker, then the arpeggiator, mono or poly, the
// delay, mute and solo, the limit of six new notes a tick) and the sending of note-ons and
// note-offs, with the shortcuts for quiet and steady ticks.
//
// Reads every note stage's sets; writes NoteOutputState (mono sets, output sets, what was sent)
// and sends through sendMidiNoteWithParam.
#include "sequencer/SequencerSimulator.h"

#include "sequencer/MidiOutput.h"
#include "sequencer/SequencerBits.h"
#include "sequencer/SequencerTables.h"

namespace sequencer
{
int SequencerSimulator::calcVelocityIfDrumKit (int track, int note, int velocity) const
{
    if (track < 0 || track >= kNumTracks)
        return velocity;
    const auto& h = gProjectData.tracks[track].header;
    if (h.category == kDrumKitCategory && note >= 60 && note <= 72)
        return velocity * h.padLevel[note - 60] / 100;
    return velocity;
}

bool SequencerSimulator::isOutableTrack (int track) const
{
    if (track == 9)
        return true;
    if (track >= 0 && track < kNumTracks && hasBit (gTrackSoloBit, track))
        return true;
    if (gTrackSoloBit != 0)
        return false;
    if (track >= 0 && track < kNumTracks)
        return !gProjectData.tracks[track].header.isMuted();
    return true;
}

bool SequencerSimulator::isQuietTrack (int t, const PatternData* p) const
{
    // Nothing triggered, held, echoing or sounding: every stage below would only produce empty
    // sets. (A pending arpeggiator choice, a held arpeggio note or a live delay ring is not quiet.)
    if (!gNoteOnStatNN128Trg_now[t].empty() || !gNoteOnStatNN128Trg_pre[t].empty() ||
        !gNoteOnStatNN128Mno_pre[t].empty() || !gNoteOnStatNN128Out_pre[t].empty() ||
        !lastOnStatNN128[t].empty() || !lastOnEdgeNN128[t].empty())
        return false;
    if (p != nullptr && p->arpOn != 0)
    {
        if (hasBit (mNoteSwitchReqBit, t) || hasBit (mArpOnChangedBit, t))
            return false;
        if (hasBit (mIsHoldingBit, t) && mHoldingNN[t] != kArpNoNote)
            return false;
    }
    if (p != nullptr && p->delayOn != 0)
        for (const auto& item : delayRingBuffer[t])
            if (item.active != 0)
                return false;
    return true;
}

void SequencerSimulator::outputPhase (int t)
{
    const auto* p = selectedPattern (t);
    duckerPhase (t, p);

    if (isQuietTrack (t, p))
    {
        // The same result as the stages below, without their work.
        gNoteOnEdgeNN128Trg[t].clear();
        gNoteOnStatNN128Arp.clear();
        gNoteOnEdgeNN128Arp.clear();
        gNoteOnStatNN128Mno_now[t].clear();
        gNoteOnEdgeNN128Mno[t].clear();
        gNoteOffEdgeNN128Mno[t].clear();
        if (gProjectData.tracks[t].header.monoPoly != 1)
            mLastLowestNN[t] = kMonoNoNote;
        if (p != nullptr && p->delayOn != 0)
            clearBit (updateDelay, t);
        gNoteOnStatNN128Dly.clear();
        gNoteOnEdgeNN128Dly.clear();
        gNoteOnStatNN128Prv[t].clear();
        gNoteOnStatNN128Out_now[t].clear();
        gNoteOnEdgeNN128Out[t].clear();
        return;
    }
    if (steadyOutputPhase (t, p))
        return;
    soundingOutputPhase (t, p);
}

// Most ticks of a sounding track start nothing, end nothing, choose no arpeggio note and sound no
// echo: the note stages would then hand on what they handed on in the previous tick and send
// nothing. That is checked here from their inputs, without changing anything; when it holds,
// their results are stored as they would store them and true is returned.
namespace
{
// A set of one note, built whole rather than a word at a time: a set stored word by word and read
// back at once waits for its stores.
NoteSet128 singleNote (int n) noexcept
{
    const uint32_t bit = 1u << (n & 31);
    const int word = (n >> 5) & 3;
    return {{word == 0 ? bit : 0u, word == 1 ? bit : 0u, word == 2 ? bit : 0u,
             word == 3 ? bit : 0u}};
}
} // namespace

bool SequencerSimulator::steadyOutputPhase (int t, const PatternData* p)
{
    const auto& trg = gNoteOnStatNN128Trg_now[t];
    const NoteSet128 trgEdge = trg.minus (gNoteOnStatNN128Trg_pre[t]);

    // Arpeggiator: without a new choice its set is the held note alone (or nothing).
    NoteSet128 arpStat{};
    if (p == nullptr || p->arpOn == 0)
    {
        if (!trgEdge.empty())
            return false;
        arpStat = trg;
    }
    else
    {
        if (hasBit (mNoteSwitchReqBit, t) || hasBit (mArpOnChangedBit, t))
            return false;
        if (hasBit (mIsHoldingBit, t) && mHoldingNN[t] != kArpNoNote)
        {
            int note = mHoldingNN[t] + 12 * mHoldingOctaveUp[t];
            while (note >= 128)
                note -= 12;
            arpStat = singleNote (note);
        }
    }

    // Mono or poly, without a new note.
    NoteSet128 mnoNow{};
    bool monoDropped = false;
    if (gProjectData.tracks[t].header.monoPoly == 1)
        mnoNow = arpStat;
    else if (mLastLowestNN[t] < 128 && arpStat.test (mLastLowestNN[t]))
        mnoNow = singleNote (mLastLowestNN[t]);
    else
        monoDropped = true;
    if (!(mnoNow == gNoteOnStatNN128Mno_pre[t]))
        return false; // a note is released

    // Delay: nothing new and nothing released, and at a clock sub-step no item due: the ring
    // only counts.
    const bool delayOn = p != nullptr && p->delayOn != 0;
    const bool delayCounts = delayOn && hasBit (updateDelay, t);
    const int interval = delayCounts ? noteValueClocks (p->delayTimeIndex) : 0;
    if (delayCounts)
        for (const auto& item : delayRingBuffer[t])
            if (item.active != 0 && item.counter >= (uint8_t)interval)
                return false;
    const NoteSet128 dlyStat = delayOn ? lastOnStatNN128[t] : mnoNow;

    // Output: the same notes on as were sent, none new.
    const NoteSet128 outNow = isOutableTrack (t) ? dlyStat : NoteSet128{};
    if (!(outNow == gNoteOnStatNN128Out_pre[t]))
        return false;

    gNoteOnEdgeNN128Trg[t] = trgEdge;
    gNoteOnStatNN128Arp = arpStat;
    gNoteOnEdgeNN128Arp.clear();
    if (monoDropped)
        mLastLowestNN[t] = kMonoNoNote;
    gNoteOnStatNN128Mno_now[t] = mnoNow;
    gNoteOnEdgeNN128Mno[t].clear();
    gNoteOffEdgeNN128Mno[t].clear();
    if (!delayOn)
        lastOnStatNN128[t] = mnoNow;
    if (delayCounts)
    {
        clearBit (updateDelay, t);
        for (auto& item : delayRingBuffer[t])
            if (item.active != 0)
            {
                item.interval = (uint8_t)interval;
                ++item.counter;
            }
    }
    lastOnEdgeNN128[t].clear();
    gNoteOnStatNN128Dly = dlyStat;
    gNoteOnEdgeNN128Dly.clear();
    gNoteOnStatNN128Prv[t] = dlyStat;
    gNoteOnStatNN128Out_now[t] = outNow;
    gNoteOnEdgeNN128Out[t].clear();
    return true;
}

// The note stages of a track that has something to play, hold, echo or end. Out of line, so that
// the quiet tracks' path does not carry the sounding stages' registers.
[[gnu::noinline]] void SequencerSimulator::soundingOutputPhase (int t, const PatternData* p)
{
    // Arpeggiator.
    arpeggiatorNote (t, p, gNoteOnStatNN128Arp, gNoteOnEdgeNN128Arp);

    // Mono or poly.
    auto& mnoNow = gNoteOnStatNN128Mno_now[t];
    auto& mnoEdge = gNoteOnEdgeNN128Mno[t];
    if (gProjectData.tracks[t].header.monoPoly == 1)
    {
        mnoNow = gNoteOnStatNN128Arp;
        mnoEdge = gNoteOnEdgeNN128Arp;
    }
    else
    {
        mnoNow.clear();
        mnoEdge.clear();
        if (!gNoteOnEdgeNN128Arp.empty())
        {
            const int n = gNoteOnEdgeNN128Arp.lowest();
            mLastLowestNN[t] = (uint8_t)n;
            mnoNow.set (n);
            mnoEdge.set (n);
        }
        else if (mLastLowestNN[t] < 128 && gNoteOnStatNN128Arp.test (mLastLowestNN[t]))
        {
            mnoNow.set (mLastLowestNN[t]);
        }
        else
        {
            mLastLowestNN[t] = kMonoNoNote;
        }
    }
    gNoteOffEdgeNN128Mno[t] = gNoteOnStatNN128Mno_pre[t].minus (mnoNow);
    gNoteOnStatNN128Mno_pre[t] = mnoNow;

    // Delay.
    delayStage (t, p);

    // Output sets.
    gNoteOnStatNN128Prv[t] = gNoteOnStatNN128Dly;
    auto& outNow = gNoteOnStatNN128Out_now[t];
    auto& outEdge = gNoteOnEdgeNN128Out[t];
    if (isOutableTrack (t))
    {
        outNow = gNoteOnStatNN128Dly;
        outEdge = gNoteOnEdgeNN128Dly;
    }
    else
    {
        outNow.clear();
        outEdge.clear();
    }

    // At most six new notes a tick, the loudest kept.
    if (outEdge.count() >= 7)
    {
        int kept[6];
        int takenOrder[6];
        int numKept = 0;
        int order = 0;
        const auto* velocity = gNoteOnStatVelocity[t];
        for (int n = 127; n >= 0; --n)
        {
            if (!outEdge.test (n))
                continue;
            if (numKept < 6)
            {
                kept[numKept] = n;
                takenOrder[numKept++] = order++;
                continue;
            }
            int weakest = 0;
            for (int j = 1; j < 6; ++j)
                if (velocity[kept[j]] < velocity[kept[weakest]] ||
                    (velocity[kept[j]] == velocity[kept[weakest]] &&
                     takenOrder[j] > takenOrder[weakest]))
                    weakest = j;
            int dropped = n;
            if (velocity[n] > velocity[kept[weakest]])
            {
                dropped = kept[weakest];
                kept[weakest] = n;
                takenOrder[weakest] = order++;
            }
            outNow.reset (dropped);
            outEdge.reset (dropped);
        }
    }

    // Send, in ascending note order; only notes that were sent, are on or start are looked at.
    // Without a new note and with the same notes on as were sent, nothing changes.
    auto& sent = gNoteOnStatNN128Out_pre[t];
    if (outEdge.empty() && outNow == sent)
        return;
    NoteSet128 nowSent{};
    int noteOns = 0;
    for (int word = 0; word < 4; ++word)
    {
        uint32_t bits = sent.w[word] | outNow.w[word] | outEdge.w[word];
        while (bits != 0)
        {
            const int n = word * 32 + __builtin_ctz (bits);
            bits &= bits - 1;
            const bool wasOn = sent.test (n);
            const bool isOn = outNow.test (n);
            const bool edge = outEdge.test (n);
            if (wasOn && edge)
            {
                sendMidiNoteWithParam (t, n, 0);
                if (noteOns < 6)
                    sendMidiNoteWithParam (t, n,
                                           calcVelocityIfDrumKit (t, n, gNoteOnStatVelocity[t][n]));
                ++noteOns;
                nowSent.set (n);
            }
            else if (wasOn && !isOn)
            {
                sendMidiNoteWithParam (t, n, 0);
            }
            else if (wasOn)
            {
                nowSent.set (n);
            }
            else if (edge)
            {
                if (noteOns < 6)
                    sendMidiNoteWithParam (t, n,
                                           calcVelocityIfDrumKit (t, n, gNoteOnStatVelocity[t][n]));
                ++noteOns;
                nowSent.set (n);
            }
        }
    }
    sent = nowSent;
}
} // namespace sequencer
