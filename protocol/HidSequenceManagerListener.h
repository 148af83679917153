// The one interface through which the protocol engine (HidSequenceManager) reports to the rest of
// the application: connection changes, transport errors, the result of every request, file errors
// found before a request is sent, and the moment a delete, rename, import or export actually goes
// out to the instrument. Every operation but the destructor has an empty default body; an
// implementer overrides what concerns it. A result is an int holding a
// HidSequenceManager::eSequenceErrorCode.
//
// Threads: the request-started operations and getVersionInfoResponsed (the chordset time-out) are
// called on the message thread; every other operation on the engine's task thread
// "HidSequenceManager", while the engine holds the framework's message-manager lock (so none of
// them runs at the same time as message-thread code). An implementer that touches user-interface
// state may still re-post to its own message-thread task box; every implementer returns promptly
// and never waits there for another thread.
//
// Lifetime: a listener can be removed at any time (HidSequenceManager::removeListener), also while
// calls are under way; removeListener returns only when no call to it is running on another
// thread, and the engine makes no call to it afterwards. The destructor of this interface removes
// the listener from every engine it is registered with, as a last safety net: an object destroyed
// outside the message thread calls removeListener in its own destructor first, before its members
// go.
#pragma once

#include "hid/IHidTransport.h"
#include "infra/ExistenceConfirmable.h"

#include <juce_core/juce_core.h>

class HidSequenceManagerListener : public virtual infra::ExistenceConfirmable
{
public:
    HidSequenceManagerListener() = default;
    virtual ~HidSequenceManagerListener();

    //==============================================================================
    // The instrument was connected or disconnected; read the engine's m_isConnected.
    virtual void connectionChanged() {}
    // An outgoing transfer of that command failed (transport result 2 to 11).
    virtual void sendErrorOccurred (unsigned char cmd, IHidTransport::eResult result) {}
    // An incoming transfer with that command byte failed, or the instrument never answered.
    virtual void receiveErrorOccurred (unsigned char cmd, IHidTransport::eResult result) {}

    //==============================================================================
    virtual void getProjectInfoResponsed (int result, bool changed) {}
    virtual void deleteProjectResponsed (int result) {}
    virtual void renameProjectResponsed (int result) {}
    virtual void importProjectDataResponsed (int result) {}
    virtual void queryExportProjectResponsed (int result) {}
    virtual void exportProjectDataResponsed (int result) {}
    virtual void getChordsetInfoResponsed (int result, bool changed) {}
    virtual void deleteChordsetResponsed (int result) {}
    virtual void renameChordsetResponsed (int result) {}
    virtual void importChordsetDataResponsed (int result) {}
    virtual void queryExportChordsetResponsed (int result) {}
    virtual void exportChordsetDataResponsed (int result) {}
    virtual void getPatternInfoResponsed (int result) {}
    virtual void importPatternDataResponsed (juce::File file, int result) {}
    virtual void queryExportPatternResponsed (int result) {}
    virtual void exportPatternDataResponsed (int result) {}
    virtual void importProjectDataForDevelopResponsed (int result) {}
    // Only with 2004: a chordset information or query command went unanswered (message thread).
    virtual void getVersionInfoResponsed (int result) {}
    virtual void readProjectFileErrorOccurred() {}
    virtual void readSmfErrorOccurred() {}
    // A transfer (0x03, 0x05, 0x53, 0x55) whose Cancel took effect: its result call follows at
    // once, in the same order on every listener. After a user's Cancel nothing is to be shown.
    virtual void transferCanceled (unsigned char cmd) {}

    //==============================================================================
    // Message thread: the command actually went out.
    virtual void deleteProjectRequestStarted() {}
    virtual void renameProjectRequestStarted() {}
    virtual void importProjectDataRequestStarted() {}
    virtual void exportProjectDataRequestStarted() {}
    virtual void readChordsetFileErrorOccurred() {}
    virtual void deleteChordsetRequestStarted() {}
    virtual void renameChordsetRequestStarted() {}
    virtual void importChordsetDataRequestStarted() {}
    virtual void exportChordsetDataRequestStarted() {}

private:
    JUCE_DECLARE_NON_COPYABLE (HidSequenceManagerListener)
};
