/*
 * Keeps one list of entries for MIDI inputs and one for outputs, and carries messages between
 * their ports and the rest of the program. Refreshing a list reuses the entry of a device that is
 * still present, so a port opened on it survives, and listeners are told only when the list
 * differs. Incoming notes go from the platform's callback to the same listeners, while outgoing
 * messages run through the output entries that have a port.
 */
#include "sequencer/MidiDeviceManager.h"

namespace sequencer
{
JUCE_IMPLEMENT_SINGLETON (MidiDeviceManager)

juce::String MidiDeviceManager::mRV731MidiDeviceName = "Morlaine";

MidiDeviceManager::MidiDeviceManager() = default;

MidiDeviceManager::~MidiDeviceManager()
{
    if (isTimerRunning (kSecondTimerId))
        stopTimer (kSecondTimerId);
    if (isTimerRunning (kDeviceListPollTimerId))
        stopTimer (kDeviceListPollTimerId);

    // Inputs are stopped first, so that callbacks cease while the entries and the listener list
    // still exist.
    for (auto* entry : m_midiInputs)
        if (entry->inPort != nullptr)
            entry->inPort->stop();
    m_midiInputs.clear();
    m_midiOutputs.clear();

    clearSingletonInstance();
    m_listeners.clear();
}

void MidiDeviceManager::timerCallback (int timerId)
{
    if (timerId != kDeviceListPollTimerId)
        return;
    updateDeviceList (true);
    updateDeviceList (false);
}

void MidiDeviceManager::handleIncomingMidiMessage (juce::MidiInput*,
                                                   const juce::MidiMessage& message)
{
    if (message.getRawDataSize() < 1)
        return;
    const int status = message.getRawData()[0];
    // 0x80 to 0x9F are the note-offs and note-ons of all 16 channels; a control change such as
    // 0xB0 is dropped here.
    if (status < 0x80 || status > 0x9F)
        return;
    // Last added first.
    for (int i = m_listeners.size(); --i >= 0;)
        if (auto* listener = m_listeners.getListeners()[i])
            listener->midiMessageReceived (message);
}

void MidiDeviceManager::sendToOutputs (const juce::MidiMessage& message)
{
    for (auto* entry : m_midiOutputs)
        if (entry->outPort != nullptr)
            entry->outPort->sendMessageNow (message);
}

void MidiDeviceManager::updateDeviceList (
    bool isInputDevice, const juce::Array<juce::MidiDeviceInfo>* availableForTesting)
{
    const auto available = availableForTesting != nullptr
                               ? *availableForTesting
                               : (isInputDevice ? juce::MidiInput::getAvailableDevices()
                                                : juce::MidiOutput::getAvailableDevices());
    auto& list = isInputDevice ? m_midiInputs : m_midiOutputs;

    bool same = available.size() == list.size();
    // The comparison goes by position, so the same devices in another order count as a change too.
    for (int i = 0; same && i < available.size(); ++i)
        same = available[i] == list[i]->info;
    if (same)
        return;

    juce::ReferenceCountedArray<MidiDeviceListEntry> rebuilt;
    for (const auto& info : available)
    {
        MidiDeviceListEntry::Ptr kept;
        for (auto* entry : list)
            if (entry->info == info)
                kept = entry;
        rebuilt.add (kept != nullptr ? kept
                                     : MidiDeviceListEntry::Ptr (new MidiDeviceListEntry (info)));
    }

    // Entries whose device went away: close their ports before they are released.
    for (auto* entry : list)
        if (!rebuilt.contains (entry))
        {
            if (entry->inPort != nullptr)
                entry->inPort->stop();
            // Other holders of a Ptr can keep the entry alive, so its ports are closed here and
            // not left to the last reference.
            entry->inPort.reset();
            entry->outPort.reset();
        }

    list = rebuilt;
    m_listeners.call ([isInputDevice] (Listener& l) { l.midiDeviceListChanged (isInputDevice); });
}
} // namespace sequencer
