// The protocol engine: turns the screens' requests into the instrument's one-byte commands with
// their payloads, hands them one at a time to the USB HID transport through the request pacer
// (HidSequenceRequestor), parses every reply and reports every outcome to its listeners
// (HidSequenceManagerListener). It is the transport's only listener.
//
// One exchange: a request reserves its command; the pacer sends it; the instrument answers with
// one or more transfers carrying the same command byte; replies that do not finish the request
// are answered by continuation messages that the engine sends itself, 50 ms after the reply
// (block acknowledgements, following blocks, progress polls); the handler that sees the final
// reply ends the exchange, which frees the link for the next reservation.
//
// Every exchange ends: with its reply operation, a send or receive error (a message the transport
// refuses is a send error at once), the clean-up of a disconnect, or, when the instrument stays
// silent for the exchange time limit, a receive error with kDataRecvTimeout. A reply is handled
// only when its command belongs to the exchange in flight (the unasked 0x80 block aside); any
// other reply is logged and dropped. Every time-out ends only the exchange it was started for.
//
// The progress value and the finished flag that the progress windows follow start afresh when a
// delete, rename, import or export actually goes out (before the instrument can answer), and the
// request-started announcement that follows on the message thread never resets them: a request
// that has finished stays finished. Each exchange is announced at most once. Besides the shared
// value and flag, each such request has a record of its own (FollowedRequest), which is what a
// progress window follows.
//
// A user's request (rename, delete, a transfer or its query, the pattern render and send) is
// queued ahead of the polls and never dropped without a word: a request refused before it goes
// out (one of its kind already waits or runs, its cancel is still pending, the queue is full)
// ends at once with kSequenceDeviceBusy through its result operation. A connect or disconnect
// drops what waits, as it ends the exchange in flight: without a result (the connection change
// is what the screens show), with the requests' flags cleared.
//
// A transfer whose Cancel took effect tells the listeners so (transferCanceled) right before its
// result: what the instrument answers to the abort the user asked for is no failure to show.
//
// Transfers report kSequenceSuccess only when the file was really stored or the export really
// ended: a cancelled import or export reports kSequenceRejected, a failed one kSequenceInvalidData
// (or the instrument's own status code). A second import or export of a kind is refused while one
// is reserved or in flight. Blocks are accepted only with exactly 4096 bytes.
//
// The implementation follows the engine's parts, one file each: HidSequenceManager.cpp (core:
// exchange bookkeeping, transport callbacks, dispatch, announcements, timers),
// HidSequenceManagerCommands.cpp (the command table), HidSequenceManagerListeners.cpp (listener
// registry), HidSequenceManagerRequests.cpp, HidSequenceInfoReplies.cpp (information, rename,
// delete), HidSequenceTransfers.cpp (project and chordset transfers) and
// HidSequencePatternReplies.cpp (pattern, version, device log).
//
// Threads: every public operation may be called from any thread and moves itself onto the
// engine's task thread "HidSequenceManager"; replies are handled there one at a time. The
// listeners are called there while the engine holds the framework's message-manager lock (taken
// with this thread as the one to watch, so at shut-down the engine gives up and touches nothing);
// the request-started operations and the chordset time-out run on the message thread. The state
// that other threads read (progress, finished flag, connection, version, flags and counters) is
// atomic; the listener list is under its own lock.
#pragma once

#include "hid/IHidTransport.h"
#include "infra/TaskDrivenThread.h"
#include "protocol/HidSequenceManagerListener.h"
#include "protocol/HidSequenceRequestor.h"
#include "protocol/SequenceCommand.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>

class ZarroProjectList;
class ZarroChordsetList;

class HidSequenceManager : public juce::DeletedAtShutdown,
                           public infra::TaskDrivenThread,
                           public juce::MultiTimer,
                           public juce::ActionListener,
                           public IHidTransport::IHidDeviceManagerListener
{
public:
    using eResult = IHidTransport::eResult;

    //==============================================================================
    enum eSequenceErrorCode
    {
        kSequenceSuccess = 174,
        kSequenceInvalidLength = 175,
        kSequenceInvalidData = 176,
        kSequenceRejected = 177,
        kSequenceNotEnoughSpace = 2001,
        kSequenceRenderTimeout = 2002,
        kSequenceMidiFileError = 2003,
        kSequenceChordsetTimeout = 2004,
        kSequenceDeviceBusy = 2005,
        kSequenceDevicePatternOld = 2006,
        kSequenceAppPatternOld = 2007,
    };

    // Second byte of a 0x03 or 0x53 message.
    enum eImportProjectDataCommand
    {
        kImportDataStart = 0,
        kImportDataNext = 1,
        kImportDataAbort = 2
    };
    using eImportChordsetDataCommand = eImportProjectDataCommand;
    // The one byte of a 0x05 message after the blocks.
    enum eExportProjectDataCommand
    {
        kExportDataEnd = 0,
        kExportDataAbort = 1
    };

    // Timer ids.
    enum
    {
        kImportProgressTimer = 0,
        kExportProgressTimer = 1,
        kChordsetTimeoutTimer = 2
    };

    // The lengths of the engine's waits; tests shorten them, the application keeps these.
    struct Timing
    {
        int pacingMs = 50;             // before every command and every continuation
        int pacerPollMs = 50;          // the pacer's look at the slot
        int progressTimerMs = 100;     // the progress timers
        int chordsetTimeoutMs = 10000; // a 0x50 or 0x54 left unanswered
        int exchangeTimeoutMs = 30000; // any exchange without link activity
        int versionRetryMs = 3000;     // between two version requests while it stays unknown
    };

    //==============================================================================
    // The application's engine, created on first use. It talks to the transport set with
    // setDefaultTransport, or, while none is set, to the process-wide HID device manager
    // (HidDeviceManager::getInstanceWithoutCreating(), looked up for every message, so the engine
    // never uses a transport that has been deleted at shut-down).
    static HidSequenceManager* getInstance();
    static HidSequenceManager* getInstanceWithoutCreating() noexcept;
    static void setDefaultTransport (IHidTransport* transport) noexcept;

    // An engine of its own over the given transport (tests; the application uses getInstance()).
    explicit HidSequenceManager (IHidTransport* transport);
    HidSequenceManager (IHidTransport* transport, Timing timing);
    ~HidSequenceManager() override;

    // The transport the engine sends to (nullptr: every message is refused). Returns when no
    // message is being handed to the old one, so the old one may be deleted then.
    void setTransport (IHidTransport* transport);
    IHidTransport* getTransport() const noexcept { return m_pTransport.load(); }
    // Stops using any transport (the default one included); call before the transport is deleted.
    void detachTransport();

    //==============================================================================
    // Listeners, called newest first. addListener ignores a pointer that fails the liveness
    // check (assertion line) and one already added; removeListener is safe at any time (see the
    // listener interface).
    void addListener (HidSequenceManagerListener* new_listener);
    void removeListener (HidSequenceManagerListener* listener);
    // Removes the listener from every engine (the listener's destructor calls it).
    static void removeListenerFromAllEngines (HidSequenceManagerListener* listener);

    //==============================================================================
    // Requests (any thread).
    void requestGetProjectInfo();
    void requestDeleteProject (unsigned char id);
    void requestRenameProject (unsigned char id, juce::String name);
    void requestImportProjectData (unsigned char id);
    void requestQueryExportableProject (juce::File file, int patternCount);
    void requestExportProjectData();
    void requestGetPatternInfo();
    void requestImportPatternData();
    void requestQueryExportablePattern (juce::File file);
    void requestExportPatternData();
    void requestGetChordsetInfo();
    void requestDeleteChordset (unsigned char id);
    void requestRenameChordset (unsigned char id, juce::String name);
    void requestImportChordsetData (unsigned char id);
    void requestQueryExportableChordset (juce::File file);
    void requestExportChordsetData();
    void requestGetVersionInfo();
    void requestImportLog();
    // Called by the main content's 500 ms timer: while an instrument is connected and its version
    // is still unknown (a failed or unanswered 0x81), asks again, at most every versionRetryMs.
    void requestVersionIfUnknown();

    // The imports with the item's name: the store's import name (the name of the file the import
    // is stored under) is set on the engine's thread only when the request is accepted, so a
    // refused second request cannot rename an import that is already under way.
    void requestImportProjectData (unsigned char id, juce::String name);
    void requestImportChordsetData (unsigned char id, juce::String name);

    // Cancels the chunked transfer in flight (the progress window's Cancel button).
    void requestCancel();
    // Cancels the chunked transfer only while the exchange with this serial is in flight, so that
    // a Cancel pressed as its transfer ends never cancels the request that went out next.
    void requestCancel (juce::uint32 serial);

    // The pacer (for clearReservation from the screens, and for tests).
    HidSequenceRequestor* getRequestor() const noexcept { return m_pRequestor.get(); }

    //==============================================================================
    // Transport listener.
    void onHidConnected (juce::StringArray& ids) override;
    void onHidDisconnected (juce::StringArray& ids) override;
    void onHidSendCompleted (eResult result) override;
    void onHidRecvStarted() override;
    void onHidRecvCompleted (eResult result, unsigned char cmd,
                             juce::MemoryBlock& payload) override;

    void timerCallback (int timerId) override;
    void actionListenerCallback (const juce::String& message) override;

    //==============================================================================
    // State read by the screens, the main window and the progress windows.
    std::atomic<double> m_progress{0.0};   // 0.0 .. 1.0, only rises while a request runs
    std::atomic<bool> m_isFinished{false}; // a delete, rename, import or export ended
    std::atomic<bool> m_isConnected{false};
    std::atomic<juce::uint16> m_deviceVersion{0}; // from the 0x81 reply, 0 while unknown
    std::atomic<bool> m_isChordsetUnsupported{false};

    // What one progress window follows: the progress and the end of one delete, rename, import
    // or export. Each such request gets a record of its own as it goes out, so a window never
    // waits for another request's end: with only the one shared finished flag, the next request
    // resets it before a window that looks once a second has seen it, and of two windows the one
    // that looks first takes it. The record of a request is taken again only after
    // kNumFollowedRequests later followed requests; it lives as long as the engine.
    struct FollowedRequest
    {
        std::atomic<double> progress{0.0};
        std::atomic<bool> finished{false};
        std::atomic<juce::uint32> serial{0}; // the exchange it follows
    };
    static constexpr int kNumFollowedRequests = 16;

    // Message thread, inside a request-started call: the record of the request being announced;
    // nullptr outside one.
    FollowedRequest* getAnnouncedRequest();

    // The file of the last pattern export query, read by the MIDI file conversion.
    juce::File getExportPatternFile() const;

    // The name field of a rename: at most 32 bytes of the name's UTF-8 form, then zeros (33 bytes).
    static juce::MemoryBlock makeNameField (const juce::String& name);

private:
    //==============================================================================
    // The exchange a reply belongs to: its serial and command, and when the reply arrived (a
    // continuation leaves the pacing length after that moment). Passed to every reply handler.
    struct Exchange
    {
        juce::uint32 serial = 0;
        unsigned char cmd = kNoSequenceCommand;
        double replyTimeMs = 0.0;
    };

    // The four chunked transfers. Each has one state record; the first three flags are those the
    // announcement, the cancel and the clean-up work on.
    enum TransferKind
    {
        kNoTransfer = -1,
        kProjectImport = 0,
        kProjectExport,
        kChordsetImport,
        kChordsetExport,
        kNumTransferKinds
    };

    struct TransferState
    {
        std::atomic<bool> requested{false}; // reserved and not yet announced
        std::atomic<bool> canceled{false};  // a cancel is pending
        std::atomic<bool> endSent{false};   // exports: the end or abort message went out
    };

    struct ProjectImportState : TransferState
    {
        juce::File tempFile;
        std::atomic<juce::uint8> id{0};
        std::atomic<int> total{0}, received{0}; // following blocks announced / received
        bool haveFirst = false, failed = false;
    };

    struct ProjectExportState : TransferState
    {
        juce::File file;
        std::atomic<int> total{0}, sent{0}; // following blocks to send / sent
        int abortResult = 0; // the result an aborted export ends with (0: not aborted)
    };

    struct ChordsetImportState : TransferState
    {
        juce::File tempFile;
        std::atomic<juce::uint8> id{0};
        bool stored = false, failed = false;
    };

    struct ChordsetExportState : TransferState
    {
        juce::File file;
    };

    using ResultReply = void (HidSequenceManagerListener::*) (int);
    using ReplyHandler = void (HidSequenceManager::*) (const Exchange&, juce::MemoryBlock&);
    using Announcement = void (HidSequenceManagerListener::*)();

    // One entry of the command table (HidSequenceManagerCommands.cpp): everything the engine
    // needs to know about a command, looked up once per use.
    struct CommandDescriptor
    {
        unsigned char cmd;
        const char* name;
        int priority;          // its reservation's priority (-1: the instrument sends it unasked)
        bool user;             // a user's action makes it: queued ahead of the polls, never dropped
        TransferKind transfer; // the chunked transfer it carries, if any
        bool followed;         // a progress window follows it (delete, rename, transfers)
        bool chordsetTimeout;  // unanswered for the chordset time-out: old firmware
        ReplyHandler reply;    // handles its replies
        Announcement announce; // the request-started operation, if any
        ResultReply result;    // the listener operation its one-number result goes to, if any
    };

    static const CommandDescriptor* findCommand (unsigned char cmd) noexcept;
    static const char* commandName (unsigned char cmd) noexcept;
    TransferState* transferState (TransferKind kind) noexcept;

    //==============================================================================
    // Listener registry (HidSequenceManagerListeners.cpp).
    using ListenerCall = std::function<void (HidSequenceManagerListener&)>;
    void callListeners (const ListenerCall& call);
    void callListenersOnMessageThread (const ListenerCall& call);
    juce::Array<HidSequenceManagerListener*> snapshotListeners() const;
    bool isStillListed (HidSequenceManagerListener* listener) const;

    // Posts the call to the engine's task thread unless it runs there already (then false).
    bool runOnTaskThread (std::function<void()> fn);

    //==============================================================================
    // Exchange bookkeeping and transport callbacks (HidSequenceManager.cpp).
    void onHidRecvCompletedInternal (eResult result, unsigned char cmd, juce::MemoryBlock payload);
    void onReceiveFailed (eResult result, unsigned char cmd, unsigned char inFlight,
                          juce::uint32 serial);
    void onSendCompleted (eResult result, juce::uint32 serial, unsigned char cmd);
    bool isInFlight (juce::uint32 serial) const noexcept;
    void onSendRefused (juce::uint32 serial, unsigned char cmd, int reason);
    void prepareNewExchange (unsigned char cmd, juce::uint32 serial);
    void onExchangeTimedOut (juce::uint32 serial, unsigned char cmd);
    bool sendToTransport (unsigned char cmd, juce::MemoryBlock& payload, juce::uint32 serial);
    IHidTransport* currentTransport() const noexcept;

    // Ends the exchange, if it is still in flight.
    void endExchange (juce::uint32 serial);
    // Ends the exchange with this serial, if it is still in flight, after the clean-up of its
    // command (timers, flags); nothing happens for an exchange that has already ended.
    void cleanUpRequest (juce::uint32 serial);
    void setFinished (juce::uint32 serial);
    // Marks the request finished, for the Part's shared flag and for its own record
    // (m_exchangeLock held).
    void markFinished (juce::uint32 serial);
    FollowedRequest* findFollowed (juce::uint32 serial) noexcept;
    // Raises the shared progress and that of the request in flight.
    void raiseProgress (double p);
    void resetProgress();
    // Waits the pacing length after the reply, then sends a continuation of the exchange; a
    // refusal ends the exchange as a send error.
    void sendContinuation (const Exchange& exchange, unsigned char cmd, juce::MemoryBlock payload);
    void sendImportProjectDataCommandWithoutRequest (const Exchange& exchange,
                                                     eImportProjectDataCommand command);
    void sendImportChordsetDataCommandWithoutRequest (const Exchange& exchange,
                                                      eImportChordsetDataCommand command);
    void sendExportProjectDataCommandWithoutRequest (const Exchange& exchange,
                                                     eExportProjectDataCommand command);

    //==============================================================================
    // Requests (HidSequenceManagerRequests.cpp).
    void reserve (unsigned char cmd, juce::MemoryBlock payload);
    void reserveDelete (unsigned char cmd, unsigned char id);
    void reserveRename (unsigned char cmd, unsigned char id, const juce::String& name);
    // False (a debug line, and the request ends as busy) while the transfer's cancel is pending
    // or its command is already queued or in flight.
    bool mayRequestTransfer (unsigned char cmd);
    // Ends a user's request that was refused before it went out: its result operation reports the
    // instrument busy (kSequenceDeviceBusy), which every screen shows.
    void reportBusy (unsigned char cmd);
    // A user's request that will never go out: the flags its request operation set are cleared.
    void forgetUnsent (unsigned char cmd);

    //==============================================================================
    // Information, rename and delete replies (HidSequenceInfoReplies.cpp).
    void onGetProjectInfoResponsed (const Exchange& exchange, juce::MemoryBlock& payload);
    void onGetChordsetInfoResponsed (const Exchange& exchange, juce::MemoryBlock& payload);
    void onDeleteOrRenameResponsed (const Exchange& exchange, juce::MemoryBlock& payload);
    // False once a delete or rename has answered "in progress" without a rising percentage for
    // the exchange time limit.
    bool mayPollAgain (juce::uint32 serial, int percent);

    //==============================================================================
    // Project and chordset transfers (HidSequenceTransfers.cpp).
    void onImportProjectDataResponsed (const Exchange& exchange, juce::MemoryBlock& payload);
    void onQueryExportableProjectResponsed (const Exchange& exchange, juce::MemoryBlock& payload);
    void onExportProjectDataResponsed (const Exchange& exchange, juce::MemoryBlock& payload);
    void onImportChordsetDataResponsed (const Exchange& exchange, juce::MemoryBlock& payload);
    void onQueryExportableChordsetResponsed (const Exchange& exchange, juce::MemoryBlock& payload);
    void onExportChordsetDataResponsed (const Exchange& exchange, juce::MemoryBlock& payload);

    // The steps the project and the chordset transfers share.
    void finishImport (const Exchange& exchange, int result, TransferKind kind);
    void finishExport (const Exchange& exchange, int result, TransferKind kind);
    // The transfer's result; after a Cancel that took effect, transferCanceled comes first.
    void reportTransferEnd (unsigned char cmd, int result, bool canceled);
    void onQueryExportableResponsed (const Exchange& exchange, juce::MemoryBlock& payload,
                                     void (HidSequenceManager::*requestExport)());
    bool writeChordsetBlock (const juce::MemoryBlock& block);

    //==============================================================================
    // Pattern, version and device-log replies (HidSequencePatternReplies.cpp).
    void onGetPatternInfoResponsed (const Exchange& exchange, juce::MemoryBlock& payload);
    void onImportPatternDataResponsed (const Exchange& exchange, juce::MemoryBlock& payload);
    void onQueryExportablePatternResponsed (const Exchange& exchange, juce::MemoryBlock& payload);
    void onExportPatternDataResponsed (const Exchange& exchange, juce::MemoryBlock& payload);
    void onImportProjectDataForDevelopResponsed (const Exchange& exchange,
                                                 juce::MemoryBlock& payload);
    void onGetVersionInfoResponsed (const Exchange& exchange, juce::MemoryBlock& payload);
    void onImportLogResponsed (const Exchange& exchange, juce::MemoryBlock& payload);

    //==============================================================================
    static const CommandDescriptor s_commands[];

    const Timing m_timing;
    std::atomic<IHidTransport*> m_pTransport{nullptr};
    std::atomic<bool> m_followsDefaultTransport{false};
    juce::CriticalSection
        m_transportLock; // held while a message or a progress value is taken from the transport

    juce::Array<HidSequenceManagerListener*> m_listeners;
    mutable juce::CriticalSection m_listenerLock;
    juce::CriticalSection m_callLock;        // held while protocol-thread listener calls run
    juce::CriticalSection m_messageCallLock; // held while message-thread listener calls run

    // Exchange bookkeeping shared with the message thread (announcement, time-out).
    juce::CriticalSection m_exchangeLock;
    juce::uint32 m_finishedSerial = 0;  // the exchange whose request was marked finished
    juce::uint32 m_announcedSerial = 0; // the exchange last announced
    std::atomic<juce::uint32> m_chordsetTimeoutSerial{0};
    juce::uint32 m_sendSerial = 0; // the exchange of the last accepted message (m_transportLock)
    unsigned char m_sendCommand = kNoSequenceCommand; // its command (m_transportLock)
    std::atomic<juce::uint32> m_preparedSerial{0};    // the exchange last prepared to go out
    std::atomic<double> m_lastVersionRequestMs{0.0};
    std::atomic<double> m_lastReplyTimeMs{0.0}; // when the last reply arrived

    // The followed requests' own records, taken in turn (m_exchangeLock for the taking).
    FollowedRequest m_followed[kNumFollowedRequests];
    int m_nextFollowed = 0;

    // The delete or rename being polled (protocol thread).
    struct PollState
    {
        juce::uint32 serial = 0;
        int percent = -1;
        double lastRiseMs = 0.0;
    } m_poll;

    // The transfers, one record each.
    ProjectImportState m_importProject;
    ProjectExportState m_exportProject;
    ChordsetImportState m_importChordset;
    ChordsetExportState m_exportChordset;

    juce::File m_exportPatternFile;
    mutable juce::CriticalSection m_exportPatternFileLock;

    std::unique_ptr<HidSequenceRequestor> m_pRequestor;

    JUCE_DECLARE_NON_COPYABLE (HidSequenceManager)
};
