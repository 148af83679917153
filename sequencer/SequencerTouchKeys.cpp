// Touch keys and chord marking: when a track's scale key or type changes, its touch keys fold onto
// the scale, its sounding notes end, and the assigned chords are marked as in or out of the scale.
//
// Reads the project's scale and chordset; writes TouchKeyState and sends the note-offs.
#include "sequencer/SequencerSimulator.h"

#include "sequencer/MidiOutput.h"
#include "sequencer/SequencerBits.h"
#include "sequencer/SequencerTables.h"

namespace sequencer
{
void SequencerSimulator::scaleChanges()
{
    if ((gIsScaleKeyChangedBit | gIsScaleTypeChangedBit) != 0)
        for (int t = 0; t < handledTrackCount(); ++t)
            if (hasBit (gIsScaleKeyChangedBit, t) || hasBit (gIsScaleTypeChangedBit, t))
                scalePhase (t);
}

void SequencerSimulator::scalePhase (int t)
{
    const auto& header = gProjectData.header;
    const int type = header.scaleType();
    if (type < kNumScaleTypes)
        mConvTable = mScaleTypeTable[type];
    const int key = header.scaleKey();

    const auto* p = selectedPattern (t);
    if (!(isRunning() && p != nullptr && p->delayOn != 0))
    {
        gPolyphonyTrg[t] = 0;
        gNoteOnStatNN128Trg_now[t].clear();
        gNoteOnEdgeNN128Trg[t].clear();
    }
    forEachNote (gNoteOnStatNN128Out_pre[t], [&] (int n) { sendMidiNoteWithParam (t, n, 0); });
    gNoteOnStatNN128Out_pre[t].clear();
    gNoteOnStatNN128Out_now[t].clear();
    gNoteOnEdgeNN128Out[t].clear();

    auto codeOf = [&] (int n)
    { return (int)((mConvTable >> (2 * (((n - key) % 12 + 12) % 12))) & 3u); };
    auto fold = [&] (int n)
    {
        switch (codeOf (n))
        {
        case 1:
            n += 1;
            break;
        case 2:
            n -= 2;
            break;
        case 3:
            n -= 1;
            break;
        default:
            break;
        }
        return juce::jlimit (0, 127, n);
    };

    auto& scale = mSelectedKeyScaleNN128[t];
    scale.clear();
    for (int n = 0; n < 128; ++n)
        if (codeOf (n) == 0)
            scale.set (n);

    auto& keys = gTouchKeyNNs[t];
    const auto& th = gProjectData.tracks[t].header;
    if (th.category == kDrumKitCategory)
    {
        for (int i = 0; i < 13; ++i)
            keys[i] = (uint8_t)(60 + i);
    }
    else
    {
        keys[0] = (uint8_t)fold (th.touchKeyBaseNote & 0x7F);
        for (int i = 1; i < 13; ++i)
        {
            const int previous = keys[i - 1];
            int chosen = previous;
            for (int c = previous + 1; c <= previous + 12; ++c)
            {
                if (c > 127)
                {
                    chosen = 127;
                    break;
                }
                const int f = fold (c);
                if (f != previous)
                {
                    chosen = f;
                    break;
                }
            }
            keys[i] = (uint8_t)chosen;
        }
    }

    gIsNotePlayTouchKeyOnScaleKeyBit[t] = 0;
    std::memset (mTouchKeyNNIndex[t], 255, sizeof (mTouchKeyNNIndex[t]));
    for (int i = 0; i < 13; ++i)
    {
        if (keys[i] % 12 == key % 12)
            gIsNotePlayTouchKeyOnScaleKeyBit[t] =
                (uint16_t)(gIsNotePlayTouchKeyOnScaleKeyBit[t] | (1u << i));
        if (mTouchKeyNNIndex[t][keys[i]] == 255)
            mTouchKeyNNIndex[t][keys[i]] = (uint8_t)i;
    }

    mScaleTrack = t;
    updateAssignedChordOnScale();
    clearBit (gIsScaleKeyChangedBit, t);
    clearBit (gIsScaleTypeChangedBit, t);
}

void SequencerSimulator::updateAssignedChordOnScale()
{
    const auto& tables = getChordTables();
    const auto& scale = mSelectedKeyScaleNN128[juce::jlimit (0, kNumTracks - 1, mScaleTrack)];
    uint16_t bits = 0;
    for (int c = 0; c < 13; ++c)
    {
        const uint8_t* id = gProjectData.header.chordId (c);
        bool isZero = true;
        for (int i = 0; i < 8; ++i)
            isZero = isZero && id[i] == 0;
        if (isZero)
            continue;

        const ChordRecord* record = nullptr;
        if (id[6] < 128 && id[5] < 128)
        {
            const int start = tables.gIndexOfChordId[id[6] * 128 + id[5]];
            if (start != 65535)
                for (int j = start; j < start + 84 && j < tables.numChords; ++j)
                    if (j == 0 || std::memcmp (tables.gChordProgression[j].id, id, 8) == 0)
                    {
                        record = &tables.gChordProgression[j];
                        break;
                    }
        }
        ChordRecord user;
        if (record == nullptr)
        {
            std::memset (&user, 0, sizeof (user));
            std::memcpy (user.id, id, 8);
            for (int b = 6; b >= 1 && user.noteCount < 6; --b)
                if (id[b] != 0)
                    user.notes[user.noteCount++] = id[b];
            if (user.noteCount == 0)
                record = tables.mNoChordProgression;
            else
            {
                std::memcpy (gUserChordProg, &user, sizeof (gUserChordProg));
                record = &user;
            }
        }

        bool inScale = true;
        for (int i = 0; i < record->noteCount && i < 6; ++i)
            inScale = inScale && record->notes[i] < 128 && scale.test (record->notes[i]);
        if (inScale)
            bits = (uint16_t)(bits | (1u << c));
    }
    gIsChordPlayTouchKeyOnScaleBit = bits;
}
} // namespace sequencer
