// The USB HID transport as the protocol engine sees it: one listener, one outgoing message at a
// time, the progress of the running transfer in each direction and the connection state.
//
// HidDeviceManager implements it over the instrument's USB HID link; the protocol's tests
// implement it with a fake. The transfer outcome (eResult) and the listener interface are declared
// here and reached through the transport class as HidDeviceManager::eResult and
// HidDeviceManager::IHidDeviceManagerListener.
//
// Threads: every operation may be called from any thread. The listener is called on the
// transport's own threads (see IHidDeviceManagerListener) and must copy what it keeps.
// Failures are values: sendData tells the caller when a message was refused, so no exchange waits
// for an answer that will never come.
#pragma once

#include "infra/ExistenceConfirmable.h"

#include <juce_core/juce_core.h>

class IHidTransport
{
public:
    //==============================================================================
    // The outcome of one transfer; users see it as a four-digit number ("%04d").
    enum eResult : int
    {
        kSuccess = 0,           // both: the whole message went through and the CRC matched
        kCancelled = 1,         // both: the transfer's cancel flag was seen while payload remained
        kHeaderWriteFailed = 2, // send: no device open, or the header report was not written
        kHeaderAckTimeout = 3,  // send: no 0xA8 within the allowed waits
        kDataWriteFailed = 4,   // send: a data report was not written, or its wait was abandoned
        kDataRejected = 5,      // send: the instrument answered a data packet with 0xAF
        kDataAckTimeout = 6,    // send: no expected answer to a data packet within the waits
        kInvalidHeader = 7,     // receive: the opening packet was no valid header
        kHeaderAckWriteFailed = 8, // receive: no device open, or the 0xA8 report was not written
        kDataRecvTimeout = 9,      // receive: no data packet within the allowed waits
        kAckWriteFailed = 10,      // receive: a 0xA9, 0xAE or 0xAF report was not written
        kCrcMismatch = 11          // receive: the payload arrived but its CRC differs
    };

    //==============================================================================
    // Why sendData did not take a message (kSendAccepted: it did, and onHidSendCompleted follows).
    enum eSendDataResult : int
    {
        kSendAccepted = 0,
        kSendRefusedNoListener = 1, // no listener is set
        kSendRefusedNoDevice = 2,   // no instrument is open
        kSendRefusedSendBusy = 3,   // an outgoing message is still running
        kSendRefusedRecvBusy = 4,   // an incoming message is being received
        kSendRefusedTooLong = 5     // the payload needs more than 65535 data packets
    };

    //==============================================================================
    // The transport's one listener. Calls arrive on the transport's threads:
    //   onHidConnected      - "HidDeviceManager" thread, holding the transport lock (do not wait
    //                         there for anything that needs the transport);
    //   onHidDisconnected   - "HidDeviceManager" thread, without the lock;
    //   onHidSendCompleted  - "HidDevSndThrd", once per accepted message;
    //   onHidRecvStarted    - "HidDevRcvThrd", when an incoming transfer begins;
    //   onHidRecvCompleted  - "HidDevRcvThrd", when it ends; the payload is emptied after the
    //                         call returns, so copy it during the call.
    // A sendData made from inside onHidSendCompleted or onHidRecvCompleted is refused as busy.
    class IHidDeviceManagerListener : public virtual infra::ExistenceConfirmable
    {
    public:
        virtual ~IHidDeviceManagerListener() = default;
        virtual void onHidConnected (juce::StringArray& ids) {}
        virtual void onHidDisconnected (juce::StringArray& ids) {}
        virtual void onHidSendCompleted (eResult result) {}
        virtual void onHidRecvStarted() {}
        virtual void onHidRecvCompleted (eResult result, unsigned char command,
                                         juce::MemoryBlock& payload)
        {
        }
    };

    //==============================================================================
    virtual ~IHidTransport() = default;

    // Sets (or with nullptr clears) the one listener. While no listener is set the connection
    // poll does nothing and every message is refused.
    virtual void setListener (IHidDeviceManagerListener* listener) = 0;
    virtual IHidDeviceManagerListener* getListener() const = 0;

    // Starts sending one message (a command byte and its payload, copied). kSendAccepted means
    // exactly one onHidSendCompleted follows; any other value means nothing was sent and no
    // listener call follows.
    [[nodiscard]] virtual eSendDataResult sendData (unsigned char command,
                                                    juce::MemoryBlock& payload) = 0;

    // The share (0.0 to 1.0) of the payload moved so far by the running or last transfer of each
    // direction; atomics, readable from any thread without a lock.
    virtual double getSendProgress() const = 0;
    virtual double getRecvProgress() const = 0;

    // True while an instrument is open (between onHidConnected and onHidDisconnected).
    virtual bool isConnected() const = 0;

    // Ends the transfers under way in both directions as soon as their threads see it (each then
    // reports as a cancelled transfer does), instead of letting them wait out their own limits.
    // A transport without transfers of its own has nothing to do here.
    virtual void cancelTransfers() {}
};
