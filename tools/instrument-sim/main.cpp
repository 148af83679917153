// morlaine-instrument-sim: a simulated Morlaine instrument behind the socket bridge of the USB
// HID transport. The application's socket backend connects to the socket as if the instrument
// had been plugged in; every command of the protocol is answered by the instrument simulator.
//
// Usage:
//   morlaine-instrument-sim --socket PATH [options]
//
// Options:
//   --socket PATH        Unix socket to serve (required; an old socket file there is replaced;
//                        only the same user may connect)
//   --projects N         projects stored on the instrument at start (default 3, at most 64)
//   --blocks N           following blocks of each of those projects (default 2)
//   --chordsets N        chordsets stored at start (default 3, at most 100)
//   --firmware HEX       firmware version reported by 0x81 (default 1300)
//   --no-chordsets       old firmware: 0x50 and 0x54 get no answer
//   --reply-delay MS     pause before every report the instrument sends (default 0)
//   --abort-answer 0|1   final status after an import or export abort (default 1)
//   --keep-log           reading the device log (0x90) does not empty it
//   --unasked-every S    send an unasked 0x80 project block every S seconds (default never)
//   --track N            current track reported by 0x30 (default 0)
//   --pattern N          current pattern reported by 0x30 (default 0)
//   --received-pattern PATH
//                        write every pattern received with 0x33 (4096 bytes) to PATH
//   --help               this text
//
// Stop it with Ctrl+C (SIGINT) or SIGTERM; the socket file is removed on the way out.
#include "instrument/InstrumentFrameEngine.h"
#include "instrument/InstrumentSocketServer.h"
#include "simulator/InstrumentSimulator.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <csignal>
#include <cstdio>

namespace
{
std::atomic<bool> g_quit{false};

void onSignal (int)
{
    g_quit = true;
}

void printUsage()
{
    std::printf (
        "usage: morlaine-instrument-sim --socket PATH [--projects N] [--blocks N] [--chordsets N]\n"
        "       [--firmware HEX] [--no-chordsets] [--reply-delay MS] [--abort-answer 0|1]\n"
        "       [--keep-log] [--unasked-every S] [--track N] [--pattern N]\n"
        "       [--received-pattern PATH]\n");
}
} // namespace

int main (int argc, char* argv[])
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    auto value = [&] (const juce::String& name, const juce::String& fallback)
    {
        const int i = args.indexOf (name);
        return (i >= 0 && i + 1 < args.size()) ? args[i + 1] : fallback;
    };

    if (args.contains ("--help") || !args.contains ("--socket"))
    {
        printUsage();
        return args.contains ("--help") ? 0 : 2;
    }

    const auto socketPath = value ("--socket", {});
    const int projects = juce::jlimit (0, 64, value ("--projects", "3").getIntValue());
    const int blocks = juce::jlimit (0, 255, value ("--blocks", "2").getIntValue());
    const int chordsets = juce::jlimit (0, 100, value ("--chordsets", "3").getIntValue());
    const int firmware = value ("--firmware", "1300").getHexValue32();
    const int replyDelay = juce::jmax (0, value ("--reply-delay", "0").getIntValue());
    const int abortAnswer = value ("--abort-answer", "1").getIntValue() == 0 ? 0 : 1;
    const int unaskedEvery = juce::jmax (0, value ("--unasked-every", "0").getIntValue());
    const int track = juce::jlimit (0, 255, value ("--track", "0").getIntValue());
    const int pattern = juce::jlimit (0, 255, value ("--pattern", "0").getIntValue());
    const auto receivedPatternPath = value ("--received-pattern", {});

    instrument::InstrumentSocketServer server (socketPath);

    if (!server.isListening())
    {
        std::fprintf (stderr, "morlaine-instrument-sim: cannot listen at %s\n",
                      socketPath.toRawUTF8());
        return 1;
    }

    instrument::InstrumentFrameEngine frame (server);
    instrument::InstrumentSimulator sim (frame, &server);

    for (int i = 1; i <= projects; ++i)
        sim.addProject (i, "Project" + juce::String (i), blocks);
    for (int i = 1; i <= chordsets; ++i)
        sim.addChordset (i, "Chordset" + juce::String (i));

    sim.setPattern (track, pattern, instrument::InstrumentSimulator::makePatternPayload (1));
    sim.setFirmwareVersion (static_cast<std::uint16_t> (firmware));
    sim.setChordsetCommands (!args.contains ("--no-chordsets"));
    sim.setDeviceLog (instrument::InstrumentSimulator::makeDeviceLog (5),
                      !args.contains ("--keep-log"));
    sim.editScript ([&] (instrument::InstrumentSimulator::Script& s)
                    { s.abortAnswer = abortAnswer; });

    auto knobs = frame.getKnobs();
    knobs.replyDelayMs = replyDelay;
    frame.setKnobs (knobs);

    std::signal (SIGINT, onSignal);
    std::signal (SIGTERM, onSignal);

    server.start (frame);
    std::printf ("morlaine-instrument-sim: serving %s (%d projects, %d chordsets, firmware %04x)\n",
                 socketPath.toRawUTF8(), projects, chordsets, firmware);
    std::fflush (stdout);

    int seconds = 0;
    int tenths = 0;
    int writtenCount = 0;

    while (!g_quit)
    {
        juce::Thread::sleep (100);

        if (receivedPatternPath.isNotEmpty() && juce::File::isAbsolutePath (receivedPatternPath))
        {
            // Every pattern received is written, an equal one too (the file may have been
            // taken away meanwhile).
            const auto count = sim.getReceivedPatternCount();
            const auto received = sim.getLastReceivedPattern();
            const juce::File target (receivedPatternPath);
            if (count != writtenCount && received.getSize() > 0)
            {
                // Written beside, then moved, so that a reader never sees half a pattern.
                const auto partial = target.getSiblingFile (target.getFileName() + ".part");
                if (partial.replaceWithData (received.getData(), received.getSize()) &&
                    partial.moveFileTo (target))
                    writtenCount = count;
            }
        }

        if (++tenths == 10)
        {
            tenths = 0;
            ++seconds;

            if (unaskedEvery > 0 && seconds % unaskedEvery == 0 && server.hasClient())
                sim.sendUnaskedBlock (
                    instrument::InstrumentSimulator::makeFirstBlock ("Unasked", 0, seconds));
        }
    }

    server.stop();
    juce::File (socketPath).deleteFile();
    std::printf ("morlaine-instrument-sim: stopped\n");
    return 0;
}
