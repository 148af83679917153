#include "sequencer/PatternConversion.h"

#include "infra/CheckedFileWrite.h"

#include "infra/FileTools.h"
#include "sequencer/MidiWriter.h"
#include "sequencer/PatternPayload.h"
#include "sequencer/SequencerSimulator.h"
#include "sequencer/SequencerTables.h"

#include <cmath>

namespace sequencer
{
namespace
{
constexpr int kRenderTickLimit = 400000;

//==============================================================================
// Render steps 4 to 8: a freshly initialised project with the payload's pattern in track 0,
// pattern 0.
void initialiseProjectForRender (SequencerSimulator& e)
{
    auto& header = e.gProjectData.header;
    // 120.0 beats a minute is only a default; the payload's own tempo replaces it later.
    header.setTempoTimesTen (1200);
    header.setTempoFine (0);
    header.bytes[12] = 0x20;
    header.bytes[13] = 0x64;
    header.bytes[14] = 0x60;
    header.bytes[15] = 0x2E;
    header.bytes[16] = 0;
    header.bytes[17] = 0;
    e.gIsSendFxReverbChanged = true;
    e.gIsSendFxChorusChanged = true;
    e.gIsScaleKeyChangedBit = 0xFF;
    e.gIsScaleTypeChangedBit = 0xFF;

    const auto& chords = getChordTables();
    std::memcpy (header.bytes + 24, chords.mChordsetIds[0], 13 * 8);
    e.updateAssignedChordOnScale();

    rebuildPresetIndexGyaku();
    e.gIsSoundCharacterChangedBit = e.gIsLpfCutoffFreqChangedBit = e.gIsLpfResonanceChangedBit =
        0xFF;
    e.gIsAmpEnvelopeAttackChangedBit = e.gIsAmpEnvelopeReleaseChangedBit = 0xFF;
    e.gIsPortamentoTimeChangedBit = e.gIsMonoPolySettingChangedBit = 0xFF;

    static const int categories[kNumTracks] = {2, 1, 4, 5, 3, 6, 7, 10};
    for (int t = 0; t < kNumTracks; ++t)
    {
        e.setSound (t, categories[t]);
        e.gProjectData.tracks[t].header.touchKeyBaseNote = (uint8_t)(t == 1 ? 36 : 60);
    }

    (void)getDefaultRecords();
    e.initPatternData();

    for (int t = 0; t < kNumTracks; ++t)
    {
        auto& h = e.gProjectData.tracks[t].header;
        std::memset (h.chain, 0xFF, sizeof (h.chain));
        std::memset (h.padLevel, 100, sizeof (h.padLevel));
        h.selectedPattern = 0;
        h.setMix (0, 100, 64, false, false, 0);
        // The channel bits equal the track number, so the recorded track 0 goes out on the first
        // MIDI channel.
        h.setChorusAndChannel (0, t);
    }
    e.gIsTrackVolumeChanged = e.gIsTrackPanChanged = e.gIsTrackReverbSendChanged = 0xFF;
    e.gIsTrackChorusSendChanged = e.gIsTrackSoloChanged = 0xFF;

    // sendMidiCcWithParam offers a controller to the recorder only if it is in this set, so these
    // five are the only ones that can reach the file.
    e.mNN128_AppExportMidiCc.clear();
    for (int cc : {11, 71, 72, 73, 74})
        e.mNN128_AppExportMidiCc.set (cc);
}

void resetEngineForRender (SequencerSimulator& e)
{
    e.gInterruptCount = 0;
    e.mLastInterruptCount = 0;
    for (int t = 0; t < kNumTracks; ++t)
        e.gAccelerationByStepCountAndDivide[t] = 1.0f;
    e.resetTransport();
    e.gTransportState = 0;
    e.gReqSequenceStart = false;
    for (int t = 0; t < kNumTracks; ++t)
    {
        e.gNoteOnStatNN128Trg_now[t].clear();
        e.gNoteOnStatNN128Trg_pre[t].clear();
        e.gPolyphonyTrg[t] = 0;
        e.mLastLowestNN[t] = kMonoNoNote;
        e.mRemainStepNum[t] = 0;
        e.mTargetPps[t] = 0.0f;
        e.mHoldEndPps[t] = 0.0f;
        e.mHoldingNN[t] = kArpNoNote;
        e.mHoldingOctaveUp[t] = 0;
        for (auto& pattern : e.gProjectData.tracks[t].patterns)
        {
            pattern.arpOn = 0;
            pattern.arpOctaveRange = 1;
            pattern.arpGate = 100;
            pattern.arpRateIndex = 5;
            pattern.arpType = 0;
            pattern.delayOn = 0;
            pattern.delayTimeIndex = 1;
            pattern.delayFeedback = 50;
        }
        std::memset (e.delayRingBuffer[t], 0, sizeof (e.delayRingBuffer[t]));
        e.midiFxDuckerInternalStatus[t] = {0, 255, 0.0f, 0};
        e.accumulateDeltaMsec[t] = 0.0f;
        e.mNormalizedSwingValue[t] = 0.0f;
    }
    e.duckerStarted = e.shouldUpdateDucker = e.shouldRestartDucker = 0;
    e.duckerExpressionResetRequested = 0xFF;
    e.mDirectionFwdStateBit = 0xFF;
    e.mDirectionAltStateBit = 0xFF;
}

// Stands in for one timer interrupt: the count rises by one, then the main loop runs once. The
// caller's loop sets the pace, with no wait between ticks.
void tick (SequencerSimulator& e)
{
    ++e.gInterruptCount;
    e.runSequencerMainLoop();
}

int writeMidiFile (const juce::File& file, int numBars)
{
    // Nothing of the bar after the last one belongs in the file: its note-ons and controllers go,
    // only the note-offs that end the last bar's notes stay, and every note still sounding ends
    // with the last bar.
    auto* writer = MidiWriter::getInstance();
    writer->closeAtBar (numBars);
    if (writer->getNumEvents() == 0)
        return kConversionMidiFileError;

    juce::MemoryBlock bytes;
    writer->writeFileBytes (bytes);

    // Every byte reaches the file or the render fails. Not forced to the disk: the file is a
    // temporary one that a drag reads back at once, and a sync would cost more than the render.
    const auto written =
        infra::CheckedFileWrite::writeWhole (file, bytes, infra::CheckedFileWrite::Access::kPrivate,
                                             infra::CheckedFileWrite::Durability::kUnsynced);
    return written.wasOk() ? kConversionSuccess : kConversionMidiFileError;
}
} // namespace

//==============================================================================
RenderResult renderPatternToMidiFile (const juce::MemoryBlock& payload, int numBars,
                                      int trackNumber, int patternNumber,
                                      const juce::File& tempFolder)
{
    RenderResult result;
    if (payload.getSize() != (size_t)kReceivedPatternPayloadSize)
    {
        result.errorCode = kConversionInvalidLength;
        return result;
    }

    const auto name = "TRK" + juce::String (trackNumber).paddedLeft ('0', 2) + "_PTN" +
                      juce::String (patternNumber).paddedLeft ('0', 2) + "_" +
                      juce::Time::getCurrentTime().formatted ("%Y%m%d_%H%M%S") + ".mid";
    result.midiFile = tempFolder.getChildFile (name);
    // The render folder is the application's own, private like the rest of them.
    infra::FileTools::createPrivateFolder (tempFolder);
    infra::FileTools::createAnyhow (result.midiFile);

    auto& e = SequencerSimulator::getInstance();
    auto* writer = MidiWriter::getInstance();
    e.reset();
    // Only track 0 reaches the file; afterwards the engine plays all eight tracks again.
    struct TrackLimit
    {
        SequencerSimulator& engine;
        ~TrackLimit() { engine.setHandledTrackLimit (kNumTracks); }
    } const trackLimit{e};
    e.setHandledTrackLimit (1);
    writer->clearSequence();
    writer->setRecording (true);
    initialiseProjectForRender (e);

    const auto* data = static_cast<const uint8_t*> (payload.getData());
    const int tag = data[0] | (data[1] << 8);
    if ((tag >> 8) < 0xA0)
    {
        result.errorCode = kConversionDevicePatternOld;
        return result;
    }
    if (tag != kPatternFormatTag)
    {
        result.errorCode = kConversionAppPatternOld;
        return result;
    }

    PatternData loaded;
    std::memset (&loaded, 0, sizeof (loaded));
    const auto fields = loadReceivedPatternPayload (data, loaded);
    e.gProjectData.tracks[0].header.monoPoly = fields.monoPoly;
    e.gIsMonoPolySettingChangedBit |= 1;
    e.gProjectData.header.setTempoTimesTen (fields.tempoTimesTen);

    resetEngineForRender (e);

    e.gProjectData.tracks[0].patterns[0] = loaded;
    e.gIsRevChangedBit |= 1;
    e.gIsAltChangedBit |= 1;
    e.gIsSwingValueChangedBit |= 1;

    // Run: one stopped tick, then the transport runs until the master reaches bar numBars.
    e.setTransportState (0);
    tick (e);
    e.setTransportState (1);

    bool armed = false;
    bool ended = false;
    for (int ticks = 1; ticks < kRenderTickLimit; ++ticks)
    {
        if (!armed && (int)e.gPureTransport.bar == numBars - 1 && e.gPureTransport.step == 15)
        {
            armed = true;
            e.gTimeWarpEndWaitingReq = 1;
        }
        tick (e);
        if (armed && e.gTimeWarpEndWaitingReq == 0)
        {
            ended = true;
            break;
        }
    }

    // What the engine sends while it stops lies after the end: it is not recorded.
    writer->setRecording (false);
    e.setTransportState (0);
    if (ended)
        tick (e);
    writer->setRecording (true);
    if (!ended)
    {
        result.errorCode = kConversionRenderTimeout;
        return result;
    }

    result.errorCode = writeMidiFile (result.midiFile, numBars);
    return result;
}
} // namespace sequencer
