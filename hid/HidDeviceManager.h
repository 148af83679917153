// The USB HID transport: notices the instrument being plugged in and removed, keeps at most one
// instrument open, routes its incoming reports to the send or the receive direction, accepts one
// outgoing message at a time and reports connections and transfer results to one listener.
//
// Owns the send thread "HidDevSndThrd", the receive thread "HidDevRcvThrd", its own task thread
// "HidDeviceManager" (connect and disconnect work, onHidConnected / onHidDisconnected) and the
// device input; drives the device layer (pelora::HidManager), which it creates at the first
// connection poll that has a listener and deletes in its destructor.
//
// Use (message thread):
//     auto* hid = HidDeviceManager::getInstance();   // ids from infra::AppConfig
//     hid->setListener (protocolEngine);
//     hid->startTimer (1000);                        // the connection poll
//     ...
//     hid->stopTimer(); hid->setListener (nullptr); HidDeviceManager::deleteInstance();
// Choosing the device layer's backend (before the first connection poll; the default, with no
// factory set, is the Linux backend that target hid links):
//   - tests: link hid_sim and call
//       pelora::HidManager::setPlatformFactory (pelora::SimHidBus::factory (bus));
//     then construct a transport of their own with Settings (short waits, their own ids);
//   - a demo or test build of the application, to run against the instrument simulator program:
//     link hid_socket and call, before getInstance(),
//       pelora::HidManager::setPlatformFactory (
//           pelora::makeSocketHidPlatformFactory (infra::AppConfig::get().instrumentSocketPath));
//
// Threads: sendData, the progress values and isConnected from any thread; the poll
// (timerCallback), creation and destruction on the message thread; report routing on the device
// layer's run-loop thread. The transport lock (recursive) guards the open input, the connected
// ids, the routing, the sendData checks and hand-over, every report write and every direction
// status change that the others test. Lock order: a device's delivery lock, then the transport
// lock, then the device layer's device-list lock.
// Failures are values: a refused message returns its reason (and writes a debug line); transfer
// outcomes reach the listener as eResult.
#pragma once

#include "hid/HidDeviceRecvThread.h"
#include "hid/HidDeviceSendThread.h"
#include "hid/HidFrame.h"
#include "hid/IHidTransport.h"
#include "hid/pelora_HidManager.h"
#include "infra/ExistenceConfirmable.h"
#include "infra/TaskDrivenThread.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

class HidDeviceManager : public pelora::HidInputCallback,
                         public infra::TaskDrivenThread,
                         public juce::Timer,
                         public IHidTransport,
                         public virtual infra::ExistenceConfirmable
{
public:
    using eResult = IHidTransport::eResult;
    using IHidDeviceManagerListener = IHidTransport::IHidDeviceManagerListener;

    static constexpr int kReadLength = HidFrame::kReadLength;
    static constexpr int kDefaultWaitMs = 300000;
    static constexpr int kDefaultMaxWaits = 5;
    static constexpr int kPollIntervalMs = 1000;

    struct Settings
    {
        long vendorId = 0;           // instrument's USB vendor id
        long productId = 0;          // instrument's USB product id
        int waitMs = kDefaultWaitMs; // one wait for an answer or a packet
        int maxWaits = kDefaultMaxWaits;
        // How long the destructor waits for a transfer thread before it says so (it then waits
        // on: a running thread is never stopped by force).
        int stopWaitMs = HidDeviceTransferThread::kDefaultStopWaitMs;

        // The ids from the application's configuration, the default waits.
        static Settings fromAppConfig();
    };

    //==============================================================================
    // The process-wide transport, created on the first call (message thread; not safe against a
    // first call from two threads at once).
    static HidDeviceManager* getInstance();
    static HidDeviceManager* getInstanceWithoutCreating() noexcept { return s_HidDevManager; }
    // Deletes the process-wide transport and clears the pointer.
    static void deleteInstance();

    // A transport of its own (tests, tools). Starts its threads; the poll is not started.
    explicit HidDeviceManager (const Settings& settings);
    ~HidDeviceManager() override;

    //==============================================================================
    // IHidTransport
    void setListener (IHidDeviceManagerListener* listener) override;
    IHidDeviceManagerListener* getListener() const override;
    [[nodiscard]] eSendDataResult sendData (unsigned char command,
                                            juce::MemoryBlock& payload) override;
    double getSendProgress() const override;
    double getRecvProgress() const override;
    bool isConnected() const override;
    void cancelTransfers() override;

    //==============================================================================
    // The device input's report receiver (run-loop thread).
    void handleIncomingHidMessage (pelora::HidInput* source, void* data, int length) override;

    // The connection poll (message thread, every 1000 ms once started).
    void timerCallback() override;

    // Marshalled onto the "HidDeviceManager" thread.
    void connectedHidDevice (juce::String id);
    void disconnectedHidDevice (juce::String id);

    // The connected ids (empty or one), copied under the lock.
    juce::StringArray getConnectedIds() const;

    juce::CriticalSection& getTransportLock() const noexcept { return m_lock; }
    const Settings& getSettings() const noexcept { return m_settings; }

    //==============================================================================
    // Fields the transfer threads and the protocol use.
    pelora::HidInput* m_pHidInput = nullptr; // owned; guarded by the transport lock
    juce::StringArray m_connectedIds;        // guarded by the transport lock
    std::unique_ptr<HidDeviceSendThread> m_pSendThread;
    std::unique_ptr<HidDeviceRecvThread> m_pRecvThread;
    std::atomic<IHidDeviceManagerListener*> m_pListener{nullptr};

    static HidDeviceManager* s_HidDevManager;

private:
    juce::WaitableEvent* routeIncoming (pelora::HidInput* source, void* data, int length);
    // Answers an instrument's header with 0xAF (caller holds the transport lock).
    void refuseHeader (juce::uint8 command);
    const Settings m_settings;
    mutable juce::CriticalSection m_lock;

    JUCE_DECLARE_NON_COPYABLE (HidDeviceManager)
};
