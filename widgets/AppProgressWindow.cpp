#include "widgets/AppProgressWindow.h"

#include "infra/ThreadTools.h"
#include "infra/ZnqLog.h"

namespace
{
// The windows that exist now; message thread only.
juce::Array<AppProgressWindow*>& openWindows()
{
    static juce::Array<AppProgressWindow*> windows;
    return windows;
}
} // namespace

//==============================================================================
// Copies the progress that the window's thread decided on into the framework's bar, on the
// message thread, so that the bar's own value is never written from another thread.
class AppProgressWindow::BarUpdater : private juce::Timer
{
public:
    explicit BarUpdater (AppProgressWindow& owner) : m_owner (owner) {}
    ~BarUpdater() override { stopTimer(); }

    void start()
    {
        timerCallback();
        startTimer (kBarRefreshMs);
    }

    void stop() { stopTimer(); }

private:
    void timerCallback() override { m_owner.setProgress (m_owner.m_barProgress.load()); }

    AppProgressWindow& m_owner;
};

//==============================================================================
AppProgressWindow::AppProgressWindow (juce::String title, juce::String message, bool hasProgressBar,
                                      bool hasCancelButton, std::atomic<double>& progress,
                                      std::atomic<bool>& finished, CancelCallback onCancel,
                                      Timing timing)
    : AppProgressWindow (
          std::move (title), std::move (message), hasProgressBar, hasCancelButton,
          [&progress] { return progress.load(); }, finished, std::move (onCancel), timing)
{
}

AppProgressWindow::AppProgressWindow (juce::String title, juce::String message, bool hasProgressBar,
                                      bool hasCancelButton, std::atomic<float>& progress,
                                      std::atomic<bool>& finished, CancelCallback onCancel,
                                      Timing timing)
    : AppProgressWindow (
          std::move (title), std::move (message), hasProgressBar, hasCancelButton,
          [&progress] { return (double)progress.load(); }, finished, std::move (onCancel), timing)
{
}

AppProgressWindow::AppProgressWindow (juce::String title, juce::String message, bool hasProgressBar,
                                      bool hasCancelButton, std::function<double()> readProgress,
                                      std::atomic<bool>& finished, CancelCallback onCancel,
                                      Timing timing)
    : juce::ThreadWithProgressWindow (title, hasProgressBar, hasCancelButton, kCancelStopTimeoutMs),
      m_message (std::move (message)), m_readProgress (std::move (readProgress)),
      m_finished (finished), m_onCancel (std::move (onCancel)), m_timing (timing),
      m_hasCancelButton (hasCancelButton)
{
    setStatusMessage (m_message);
    setProgress (-1.0);
    m_barUpdater = std::make_unique<BarUpdater> (*this);
    openWindows().add (this);
}

AppProgressWindow::~AppProgressWindow()
{
    openWindows().removeAllInstancesOf (this);
    m_barUpdater.reset();
    // The thread reads this object's members: it must be gone before they are.
    infra::ThreadTools::stopThreadAndWait (*this, kCancelStopTimeoutMs,
                                           "AppProgressWindow::~AppProgressWindow()");
}

void AppProgressWindow::launchThread()
{
    m_barUpdater->start();
    juce::ThreadWithProgressWindow::launchThread (infra::ThreadTools::toPriority (kThreadPriority));
}

//==============================================================================
void AppProgressWindow::run()
{
    // The finished flag is not cleared here: the engine reset it when it announced the request,
    // so a request that has already ended is seen at the first look.
    m_barProgress = -1.0;

    for (;;)
    {
        if (threadShouldExit())
            return;

        m_barProgress = m_readProgress();
        wait (m_timing.followIntervalMs);

        if (m_finished.load())
            break;
    }

    m_finished = false;
    m_barProgress = -1.0;
    wait (m_timing.closeDelayMs);
}

void AppProgressWindow::threadComplete (bool userPressedCancel)
{
    m_barUpdater->stop();

    if (userPressedCancel)
    {
        infra::ZnqLog::print ("Pressed Cancel Of ProgressWindow");

        if (m_onCancel)
            m_onCancel();
    }

    delete this;
}

//==============================================================================
int AppProgressWindow::getNumOpenWindows() noexcept
{
    return openWindows().size();
}

void AppProgressWindow::closeAllOpenWindows()
{
    while (!openWindows().isEmpty())
    {
        auto* window = openWindows().getLast();
        window->m_barUpdater->stop();
        infra::ThreadTools::stopThreadAndWait (*window, kCancelStopTimeoutMs,
                                               "AppProgressWindow::closeAllOpenWindows()");

        if (auto* alert = window->getAlertWindow())
        {
            alert->exitModalState (0);
            alert->setVisible (false);
        }

        delete window; // removes itself from the list
    }
}
