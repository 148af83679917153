// Controllers: the sound character (bank and program), the step's parameter locks and the changed
// sound and mix controllers, the solo set and the project's send effects.
//
// Reads the track headers and the step at the visible position; writes the headers' locked
// values and ControllerState, and sends through sendMidiCcWithParam.
#include "sequencer/SequencerSimulator.h"

#include "sequencer/MidiOutput.h"
#include "sequencer/SequencerBits.h"
#include "sequencer/SequencerTables.h"

namespace sequencer
{
bool SequencerSimulator::midiFx_IsNewOffset (int track) const
{
    const bool masterAdvances = isRunning() && gPureTransport.delta > 0.0f;
    return masterAdvances ? hasBit (gVsblOffsetCrossingOverBit, track)
                          : hasBit (gRepeatOffsetCrossingOverBit, track);
}

void SequencerSimulator::soundCharacter (int t)
{
    if (!hasBit (gIsSoundCharacterChangedBit, t))
        return;
    const auto& h = gProjectData.tracks[t].header;
    sendMidiCcWithParam (t, 20, h.category == kDrumKitCategory ? 1 : 0);
    const int record = (h.category < 11 && h.soundNumber < 16)
                           ? mPresetIndexGyaku[h.category * 16 + h.soundNumber]
                           : 255;
    if (record != 255)
    {
        const auto& preset = mDefSoundPresetData()[record];
        if (preset.programValid != 0)
        {
            sendMidiCcWithParam (t, 0, preset.bankMsb);
            sendMidiCcWithParam (t, 32, preset.bankLsb);
            if (isOutableTrack (t))
                sendMidiProgramChange (t, preset.program);
        }
    }
    clearBit (gIsSoundCharacterChangedBit, t);
}

// A changed solo setting of the track's header reaches the solo set.
void SequencerSimulator::soloChange (int t)
{
    if (!hasBit (gIsTrackSoloChanged, t))
        return;
    if (gProjectData.tracks[t].header.isSolo())
        setBit (gTrackSoloBit, t);
    else
        clearBit (gTrackSoloBit, t);
    clearBit (gIsTrackSoloChanged, t);
}

// The step's parameter locks and every changed sound and mix controller, at a step.
void SequencerSimulator::stepControllers (int t, const PatternData* p)
{
    auto& header = gProjectData.tracks[t].header;
    const auto& v = gVsblTransport[t];
    if (p != nullptr)
    {
        const auto& step = p->steps[v.page & 7][v.mappedStep & 15];
        uint8_t* targets[4] = {&header.cutoff, &header.resonance, &header.attack, &header.release};
        uint8_t* flags[4] = {&gIsLpfCutoffFreqChangedBit, &gIsLpfResonanceChangedBit,
                             &gIsAmpEnvelopeAttackChangedBit, &gIsAmpEnvelopeReleaseChangedBit};
        for (int i = 0; i < 4; ++i)
            if (step.lock[i] < 0x80)
            {
                *targets[i] = step.lock[i];
                setBit (*flags[i], t);
            }
    }
    if (hasBit (gIsLpfCutoffFreqChangedBit, t))
    {
        sendMidiCcWithParam (t, 74, header.cutoff);
        clearBit (gIsLpfCutoffFreqChangedBit, t);
    }
    if (hasBit (gIsLpfResonanceChangedBit, t))
    {
        sendMidiCcWithParam (t, 71, header.resonance);
        clearBit (gIsLpfResonanceChangedBit, t);
    }
    if (hasBit (gIsAmpEnvelopeAttackChangedBit, t))
    {
        sendMidiCcWithParam (t, 73, header.attack);
        clearBit (gIsAmpEnvelopeAttackChangedBit, t);
    }
    if (hasBit (gIsAmpEnvelopeReleaseChangedBit, t))
    {
        sendMidiCcWithParam (t, 72, header.release);
        clearBit (gIsAmpEnvelopeReleaseChangedBit, t);
    }
    if (hasBit (gIsPortamentoTimeChangedBit, t))
    {
        sendMidiCcWithParam (t, 65, header.portamento != 0 ? 127 : 0);
        sendMidiCcWithParam (t, 5, header.portamento);
        clearBit (gIsPortamentoTimeChangedBit, t);
    }

    if (hasBit (gIsTrackVolumeChanged, t))
    {
        sendMidiCcWithParam (t, 7, header.volume());
        clearBit (gIsTrackVolumeChanged, t);
    }
    if (hasBit (gIsTrackPanChanged, t))
    {
        sendMidiCcWithParam (t, 10, header.pan());
        clearBit (gIsTrackPanChanged, t);
    }
    if (hasBit (gIsTrackReverbSendChanged, t))
    {
        sendMidiCcWithParam (t, 91, header.reverbSend());
        clearBit (gIsTrackReverbSendChanged, t);
    }
    if (hasBit (gIsTrackChorusSendChanged, t))
    {
        sendMidiCcWithParam (t, 93, header.chorusSend());
        clearBit (gIsTrackChorusSendChanged, t);
    }
}

void SequencerSimulator::sendEffects()
{
    const auto& h = gProjectData.header.bytes;
    if (gIsSendFxReverbChanged)
    {
        sendMidiCcWithParam (0, 99, 50);
        sendMidiCcWithParam (0, 98, 51);
        sendMidiCcWithParam (0, 6, h[15]);
        gIsSendFxReverbChanged = false;
    }
    if (gIsSendFxChorusChanged)
    {
        static const int parameters[3] = {106, 107, 104};
        for (int i = 0; i < 3; ++i)
        {
            sendMidiCcWithParam (0, 99, 50);
            sendMidiCcWithParam (0, 98, parameters[i]);
            sendMidiCcWithParam (0, 6, h[12 + i]);
        }
        gIsSendFxChorusChanged = false;
    }
}
} // namespace sequencer
