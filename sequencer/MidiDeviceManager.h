// Lists of the computer's MIDI input and output devices with optional open ports, and the place
// where the engine's messages would reach real MIDI outputs.
//
// This application never starts it: the device-list poll (timer 224) is not started and no port
// is opened, so sendToOutputs has nothing to send to and the recorder is the only consumer of the
// engine's messages. It exists so a port can be opened later without touching the engine.
//
// Threads: updateDeviceList and the timer on the message thread; sendToOutputs on the engine's
// thread (reads the output list without a lock, which is only safe while the list does not
// change, as in this application); incoming messages on the platform's MIDI thread.
#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_events/juce_events.h>

#include <memory>

namespace sequencer
{
class MidiDeviceListEntry : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<MidiDeviceListEntry>;

    explicit MidiDeviceListEntry (juce::MidiDeviceInfo deviceInfo) : info (std::move (deviceInfo))
    {
    }

    juce::MidiDeviceInfo info;
    std::unique_ptr<juce::MidiInput> inPort;
    std::unique_ptr<juce::MidiOutput> outPort;
};

class MidiDeviceManager : public juce::MultiTimer,
                          public juce::MidiInputCallback,
                          public juce::DeletedAtShutdown
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void midiDeviceListChanged (bool isInputDevice) {}
        virtual void midiMessageReceived (const juce::MidiMessage& message) {}
    };

    enum
    {
        kDeviceListPollTimerId = 224,
        kSecondTimerId = 225
    };

    MidiDeviceManager();
    ~MidiDeviceManager() override;

    JUCE_DECLARE_SINGLETON (MidiDeviceManager, false)

    void timerCallback (int timerId) override;
    void handleIncomingMidiMessage (juce::MidiInput* source,
                                    const juce::MidiMessage& message) override;

    // Sends the message at once on every open output port, in list order.
    void sendToOutputs (const juce::MidiMessage& message);

    // Brings the list of one direction in line with the available devices; listeners hear of
    // a change. Takes the devices from the given list when it is not null (for tests).
    void updateDeviceList (bool isInputDevice,
                           const juce::Array<juce::MidiDeviceInfo>* availableForTesting = nullptr);

    void addListener (Listener* listener) { m_listeners.add (listener); }
    void removeListener (Listener* listener) { m_listeners.remove (listener); }

    const juce::ReferenceCountedArray<MidiDeviceListEntry>& inputDevices() const noexcept
    {
        return m_midiInputs;
    }
    const juce::ReferenceCountedArray<MidiDeviceListEntry>& outputDevices() const noexcept
    {
        return m_midiOutputs;
    }

    static juce::String mRV731MidiDeviceName;

private:
    juce::ReferenceCountedArray<MidiDeviceListEntry> m_midiInputs;
    juce::ReferenceCountedArray<MidiDeviceListEntry> m_midiOutputs;
    juce::ListenerList<Listener> m_listeners;

    JUCE_DECLARE_NON_COPYABLE (MidiDeviceManager)
};
} // namespace sequencer
