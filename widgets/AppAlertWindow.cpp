#include "widgets/AppAlertWindow.h"

AppAlertWindow::ScopedCapture* AppAlertWindow::s_capture = nullptr;

void AppAlertWindow::showOkBox (DialogInfo info)
{
    if (s_capture != nullptr)
    {
        s_capture->m_boxes.push_back (std::move (info));
        return;
    }

    const int type = juce::jlimit (0, 3, info.iconType);
    juce::AlertWindow::showMessageBoxAsync (static_cast<juce::MessageBoxIconType> (type),
                                            info.title, info.message, "OK", nullptr, nullptr);
}

AppAlertWindow::ScopedCapture::ScopedCapture() : m_previous (AppAlertWindow::s_capture)
{
    AppAlertWindow::s_capture = this;
}

AppAlertWindow::ScopedCapture::~ScopedCapture()
{
    AppAlertWindow::s_capture = m_previous;
}
