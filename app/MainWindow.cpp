#include "app/MainWindow.h"

#include "app/EngineShutdown.h"
#include "app/ShutdownWatchdog.h"
#include "infra/ZnqLog.h"
#include "usagelog/SaveLogThread.h"
#include "widgets/AppLookAndFeel.h"
#include "widgets/FontFallback.h"

MainWindow::SignInStep MainWindow::s_storedSignInStep;

namespace
{
// Minimise and close; no maximise.
constexpr int kTitleBarButtons =
    juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton;

void makeDefaultLookAndFeel()
{
    auto* lookAndFeel =
        new AppLookAndFeel(); // deleted at shut-down with the framework's singletons
    juce::LookAndFeel::setDefaultLookAndFeel (lookAndFeel);
    FontFallback::applyDefaultTypeface (juce::LookAndFeel::getDefaultLookAndFeel());
}
} // namespace

//==============================================================================
MainWindow::MainWindow (const juce::String& name) : MainWindow (name, Options{}) {}

MainWindow::MainWindow (const juce::String& name, Options options)
    : juce::DocumentWindow (name, juce::Colours::lightgrey, kTitleBarButtons, true),
      m_baseTitle (name), m_options (std::move (options))
{
    m_self = this;

    m_pContent = new MainContentComponent (this, m_options.engine);

    makeDefaultLookAndFeel();

    setResizable (false, false);
    setUsingNativeTitleBar (true);
    setContentOwned (m_pContent, true);
    centreWithSize (getWidth(), getHeight());
    setVisible (true);
    giveContentTheFocus();

    if (m_options.startUsageLogs)
        startUsageLogs();

    // Stored sign-in: a stored credential that verifies signs the user in, otherwise the login
    // form opens.
    if (s_storedSignInStep)
        s_storedSignInStep (*m_pContent);
}

MainWindow::~MainWindow()
{
    // A quit that did not pass the close button: the log threads stop (writer first) before they
    // go.
    stopUsageLogs();
    clearContentComponent();
    m_pContent = nullptr;
}

void MainWindow::setStoredSignInStep (SignInStep step)
{
    s_storedSignInStep = std::move (step);
}

//==============================================================================
void MainWindow::startUsageLogs()
{
    // The writer and its uploader, configured from config.json: without a password or with an
    // endpoint that is not allowed the uploader stays idle and the files wait in the log folder.
    m_pSaveLogThread = SaveLogThread::createForApplication();
    m_pSaveLogThread->startThreads();
    ShutdownWatchdog::setLogWriter (m_pSaveLogThread.get());
}

void MainWindow::stopUsageLogs()
{
    if (m_pSaveLogThread == nullptr)
        return;
    m_pSaveLogThread->stopThreads(); // the writer (after writing out the queue), then the uploader
    ShutdownWatchdog::setLogWriter (nullptr); // waits while the watchdog lets it write out
    m_pSaveLogThread.reset();
}

void MainWindow::requestQuit()
{
    if (m_options.requestQuit)
        m_options.requestQuit();
    else if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->systemRequestedQuit();
}

//==============================================================================
void MainWindow::closeButtonPressed()
{
    // From here on the shut-down is bounded: a thread that does not stop cannot keep a process
    // without a window (and with the single-instance lock) alive.
    ShutdownWatchdog::shutdownBegins();
    setVisible (false);

    if (m_pContent != nullptr && m_pContent->m_loginWindow != nullptr &&
        m_pContent->m_loginWindow->isVisible())
        m_pContent->m_loginWindow->setVisible (false);

    // What records usage lines stops before the writer does, so that no line stays behind in
    // the queue: the 500 ms device-log check and the engine, whose device-log replies become
    // lines on its own thread. The writer then writes out everything that was queued.
    if (m_pContent != nullptr)
    {
        m_pContent->stopDeviceLogCheck();
        EngineShutdown::stopActivity (m_pContent->getEngine(), m_options.engineStopLimits);
    }

    // The single-instance lock is not released here: a new instance must not start (and tidy the
    // log folder) while this one still writes its last log file.
    stopUsageLogs();

    requestQuit();
}

void MainWindow::activeWindowStatusChanged()
{
    juce::DocumentWindow::activeWindowStatusChanged();

    if (isActiveWindow())
        giveContentTheFocus();
}

void MainWindow::focusGained (FocusChangeType)
{
    // The platform's focus event gives the focus to the window itself when nothing inside it had
    // the focus before (the first activation, and on every activation until something had it).
    giveContentTheFocus();
}

void MainWindow::giveContentTheFocus()
{
    // The window itself wants the keyboard focus and takes it when it is activated; the keys
    // then never reach the content and its tab bar. The focus goes to the content instead, unless
    // one of its children already has it.
    if (m_pContent != nullptr && m_pContent->isShowing() && !m_pContent->hasKeyboardFocus (true))
        m_pContent->grabKeyboardFocus();
}

void MainWindow::setAppName (const juce::String& suffix)
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (mm == nullptr || !mm->isThisTheMessageThread())
    {
        struct Task : infra::IAsyncTask
        {
            Task (juce::Component::SafePointer<MainWindow> o, juce::String s)
                : owner (o), suffix (std::move (s))
            {
            }
            void execute() override
            {
                if (owner != nullptr)
                    owner->setAppName (suffix);
            }
            juce::Component::SafePointer<MainWindow> owner;
            juce::String suffix;
        };
        m_taskBox.postTask (new Task (m_self, suffix),
                            infra::IAsyncTaskBox::kBlockUnlessTimeCritical);
        return;
    }

    setName (m_baseTitle + suffix);
}
