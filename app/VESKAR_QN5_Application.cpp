#include "app/VESKAR_QN5_Application.h"

#include "app/EngineShutdown.h"
#include "app/SingleInstanceLock.h"
#include "app/TerminationSignals.h"
#include "hid/HidDeviceManager.h"
#include "infra/AppConfig.h"
#include "infra/CheckedFileWrite.h"
#include "infra/FileTools.h"
#include "infra/ZnqLog.h"
#include "library/DirectorySettingManager.h"
#include "online/service/StoredCredential.h"
#include "protocol/HidSequenceManager.h"
#include "widgets/AppProgressWindow.h"
#include "widgets/XServerAtoms.h"

#include <utility>

namespace
{
// Holds the single-instance lock among the framework's deleted-at-shutdown objects. It is the
// first of them that the application creates, so it is deleted last: the lock is released only
// after the engine, the stores and the data folder setting (which writes its file) are gone.
// Its deletion is the end of the shut-down: the watchdog's bound ends with it.
class InstanceLockHolder final : public juce::DeletedAtShutdown
{
public:
    explicit InstanceLockHolder (const juce::String& applicationName)
        : lock (VESKAR_QN5_Application::lockName (applicationName),
                infra::AppConfig::applicationDataFolder())
    {
    }

    ~InstanceLockHolder() override { ShutdownWatchdog::finish(); }

    SingleInstanceLock lock;
};
} // namespace

//==============================================================================
VESKAR_QN5_Application::~VESKAR_QN5_Application()
{
    mainWindow.reset();
}

juce::String VESKAR_QN5_Application::lockName (const juce::String& applicationName)
{
    return "appLock_" + applicationName;
}

void VESKAR_QN5_Application::systemRequestedQuit()
{
    juce::MessageManager::getInstance()->stopDispatchLoop();
}

//==============================================================================
void VESKAR_QN5_Application::initialise (const juce::String&)
{
    // Before the framework's first window or display query: on an X server where no window
    // manager created the window-manager names yet, the window would get no close protocol and
    // no hints.
    XServerAtoms::prepareBeforeFirstWindow();

    // The lock comes first: an instance without it must change nothing and start nothing.
    auto holder = std::make_unique<InstanceLockHolder> (getApplicationName());
    if (!holder->lock.enter (0))
    {
        infra::ZnqLog::print ("Another instance is running; quitting.");
        holder.reset();
        systemRequestedQuit();
        return;
    }
    holder.release(); // now among the deleted-at-shutdown objects

    // From here on the shut-down is bounded, and a termination signal closes the window.
    ShutdownWatchdog::start (m_shutdownLimits.watchdog);
    TerminationSignals::install ([this] { closeOnTerminationSignal(); },
                                 &ShutdownWatchdog::shutdownBeginsFromSignal);

    // Under a file-size limit a write fails and is reported, instead of ending the application.
    infra::CheckedFileWrite::reportFileSizeLimitAsFailure();

    // The folder holds the machine and account ids, the settings and the usage logs: only its
    // owner may enter it.
    infra::FileTools::createPrivateFolder (infra::AppConfig::applicationDataFolder());

    // Temporaries of file replaces that a crash cut short, in the folders files are replaced in
    // (no other instance writes there while this one holds the lock).
    for (const auto& folder :
         {infra::AppConfig::applicationDataFolder(), online::StoredCredential().folder()})
        infra::CheckedFileWrite::removeStaleTemporarySiblings (folder,
                                                               juce::Time::getCurrentTime());

    auto* transport = HidDeviceManager::getInstance();
    HidSequenceManager::setDefaultTransport (transport);
    transport->setListener (HidSequenceManager::getInstance());
    transport->startTimer (kConnectionPollMs);

    DirectorySettingManager::getInstance()->directorySettingChanged();

    // The stored credential signs the user in, or the login form opens (a harness may have set
    // a step of its own).
    if (!MainWindow::hasStoredSignInStep())
        MainWindow::setStoredSignInStep (&MainContentComponent::signInWithStoredCredential);
    MainWindow::Options options;
    options.engineStopLimits = m_shutdownLimits.engine;
    mainWindow = std::make_unique<MainWindow> (getApplicationName(), std::move (options));
}

void VESKAR_QN5_Application::closeOnTerminationSignal()
{
    if (std::exchange (m_terminationSignalled, true))
        return;

    infra::ZnqLog::print ("Termination signal: closing.");
    if (mainWindow != nullptr)
        mainWindow->closeButtonPressed();
    else
        systemRequestedQuit();
}

void VESKAR_QN5_Application::shutdown()
{
    // However the dispatch loop ended, the rest is bounded; a signal from now on only reaches the
    // watchdog.
    ShutdownWatchdog::shutdownBegins();
    TerminationSignals::stopListening();

    // 1. Nothing new from the instrument: no poll, no transport callbacks into the engine.
    auto* transport = HidDeviceManager::getInstanceWithoutCreating();
    if (transport != nullptr)
    {
        transport->stopTimer();
        transport->setListener (nullptr);
    }

    // 2. Progress windows read the engine's progress and finished flag on their own threads.
    AppProgressWindow::closeAllOpenWindows();

    // 3. The engine's timers, pacer and task thread stop, so it neither sends to the transport
    //    nor calls a listener any more; the object itself stays until the framework's clean-up.
    if (auto* engine = HidSequenceManager::getInstanceWithoutCreating())
    {
        EngineShutdown::stopActivity (*engine, m_shutdownLimits.engine);
        engine->setTransport (nullptr);
    }
    HidSequenceManager::setDefaultTransport (nullptr);

    // 4. The window, its content and the screens; each listener unregisters as it goes. The
    //    status line outlives them; its blinking stops with them.
    mainWindow.reset();
    MainContentComponent::getMainStatusMessage().stopTimer();

    // 5. The transport, with its threads and the device layer.
    if (transport != nullptr)
        HidDeviceManager::deleteInstance();
}
