// The application built with the socket bridge: the whole application (VESKAR_QN5_Application
// with its transport, engine, stores, window and usage logs) whose device layer talks to the
// instrument simulator program over the socket named by instrumentSocketPath in config.json.
// Used by the end-to-end test and the start-up benchmark; the application itself has neither
// command-line options nor this backend.
//
// What it adds, for those two only (arguments):
//   --sign-in               the stored sign-in step signs a test user in (the light needs one)
//   --close-when-connected  closes the window through its close button once the light is on and
//                           the firmware version has been read
//   --measure-idle          once shown (and connected, with --wait-connected), measures as the
//                           benchmark's ProcessProbe says, then closes the window the same way
//   --give-up-ms=<ms>       closes the window anyway after this long (only the tests and the
//                           benchmark set one; without it the application runs until its
//                           window is closed, as the README offers it for trying out)
// For the shut-down tests, a thread that never stops and short limits:
//   --stop-limit-ms=<ms>    the close's stop limit for the engine's pacer and task thread
//   --shutdown-bound-ms=<ms> the bound of the whole shut-down (the watchdog's)
//   --stick-engine-thread   once the window is shown, the engine's task thread runs a task that
//                           never returns and never looks at its exit flag
//   --stick-shutdown        the shut-down waits, with a limit far beyond the bound, for a thread
//                           "stuckThrd" that never ends
// It prints "key value" lines: shown_ms (first frame painted), led_on, device_version, closing,
// shutdown_done and the probe's figures.
#include "ProcessProbe.h"

#include "app/VESKAR_QN5_Application.h"
#include "hid/pelora_HidManager.h"
#include "hid/pelora_socket_HidPlatform.h"
#include "infra/AppConfig.h"
#include "infra/IAsyncTask.h"
#include "infra/ThreadTools.h"
#include "protocol/HidSequenceManager.h"
#include "usagelog/UserInfo.h"

class BridgeApplication : public VESKAR_QN5_Application, private juce::Timer
{
public:
    void initialise (const juce::String& commandLine) override
    {
        m_args = benchprobe::Arguments::parse (getCommandLineParameterArray());
        m_giveUpMs = m_args.giveUpAfterMs();

        ShutdownLimits limits;
        if (const int ms = intArgument ("--stop-limit-ms="); ms > 0)
            limits.engine = {ms, ms};
        if (const int ms = intArgument ("--shutdown-bound-ms="); ms > 0)
            limits.watchdog.wholeShutdownMs = ms;
        setShutdownLimits (limits);

        const auto socketPath = infra::AppConfig::get().instrumentSocketPath;
        if (socketPath.isNotEmpty())
            pelora::HidManager::setPlatformFactory (
                pelora::makeSocketHidPlatformFactory (socketPath));

        if (m_args.has ("--sign-in"))
            MainWindow::setStoredSignInStep (
                [] (MainContentComponent& content)
                {
                    MainContentComponent::getUserInfoInstance()->signIn ("e2e-account",
                                                                         "e2e@example.invalid");
                    content.updateConnectionLight();
                });

        VESKAR_QN5_Application::initialise (commandLine);
        if (getMainWindow() == nullptr)
            return; // another instance holds the lock

        if (m_args.has ("--stick-engine-thread"))
            HidSequenceManager::getInstance()->postTask (
                new NeverEndingTask(), infra::IAsyncTaskBox::kBlockUnlessTimeCritical);

        m_started = juce::Time::getMillisecondCounter();
        if (auto* content = getMainWindow()->getMainContent())
        {
            // The watch for the flags above; without any the demo just runs, and wakes nobody.
            const bool watches = m_giveUpMs > 0 || m_args.has ("--close-when-connected") ||
                                 m_args.has ("--measure-idle");
            m_probe = std::make_unique<benchprobe::FirstPaintProbe> (m_args,
                                                                     [this, watches]
                                                                     {
                                                                         if (watches)
                                                                             startTimer (20);
                                                                     });
            m_probe->setBounds (content->getLocalBounds());
            content->addAndMakeVisible (m_probe.get());
        }
    }

    void shutdown() override
    {
        stopTimer();
        if (m_probe != nullptr && m_probe->getParentComponent() != nullptr)
            m_probe->getParentComponent()->removeChildComponent (m_probe.get());
        m_probe.reset();
        if (m_args.has ("--stick-shutdown"))
        {
            m_stuckThread.startThread();
            infra::ThreadTools::stopThreadAndWait (m_stuckThread, 600000,
                                                   "BridgeApplication::shutdown()");
        }
        VESKAR_QN5_Application::shutdown();
        benchprobe::report ("shutdown_done", "1");
    }

private:
    // Blocks its thread for good and never looks at the exit flag.
    struct NeverEndingTask : infra::IAsyncTask
    {
        void execute() override { juce::WaitableEvent().wait (-1); }
    };
    struct StuckThread : juce::Thread
    {
        StuckThread() : juce::Thread ("stuckThrd") {}
        void run() override { juce::WaitableEvent().wait (-1); }
    };

    int intArgument (const juce::String& prefix) const
    {
        for (const auto& arg : m_args.all)
            if (arg.startsWith (prefix))
                return arg.fromFirstOccurrenceOf ("=", false, false).getIntValue();
        return 0;
    }

    void timerCallback() override
    {
        auto* window = getMainWindow();
        if (window == nullptr || m_closing)
            return;

        auto* content = window->getMainContent();
        const bool ledOn = content != nullptr && content->getLed()->getState();
        const auto version = HidSequenceManager::getInstance()->m_deviceVersion.load();
        if (ledOn && !m_ledReported)
        {
            m_ledReported = true;
            benchprobe::report ("led_on", "1");
        }
        if (version != 0 && !m_versionReported)
        {
            m_versionReported = true;
            benchprobe::report ("device_version", juce::String::formatted ("0x%04x", (int)version));
        }

        const bool connected = m_ledReported && m_versionReported;
        const bool waitConnected =
            m_args.has ("--wait-connected") || m_args.has ("--close-when-connected");

        if (m_args.has ("--close-when-connected") && connected)
            close();
        else if (m_args.has ("--measure-idle") && !m_measuring && (connected || !waitConnected))
        {
            m_measuring = true;
            stopTimer(); // the probe's own timer must not count as the application's idle work
            benchprobe::measureIdleThen (m_args, [this] { close(); });
        }
        else if (m_giveUpMs > 0 &&
                 juce::Time::getMillisecondCounter() - m_started > (juce::uint32)m_giveUpMs)
        {
            benchprobe::report ("gave_up", "1");
            close();
        }
    }

    void close()
    {
        m_closing = true;
        stopTimer();
        benchprobe::report ("closing", "1");
        if (auto* window = getMainWindow())
            window->closeButtonPressed();
    }

    benchprobe::Arguments m_args;
    std::unique_ptr<benchprobe::FirstPaintProbe> m_probe;
    int m_giveUpMs = 0; // no limit
    juce::uint32 m_started = 0;
    bool m_ledReported = false, m_versionReported = false, m_measuring = false, m_closing = false;
    StuckThread m_stuckThread; // only started by --stick-shutdown; the process ends under it
};

START_JUCE_APPLICATION (BridgeApplication)
