// The asynchronous OK message box that the shell and the screens show for warnings and errors.
//
// showOkBox returns at once; the framework deletes the box when its "OK" is pressed. Tests (and
// any caller that must not open windows) install a capture with AppAlertWindow::ScopedCapture:
// while one exists, boxes are recorded instead of shown. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

class AppAlertWindow
{
public:
    // What one box shows. iconType is the framework's message-box icon type (0 none, 1 question,
    // 2 warning, 3 information); every caller passes 2.
    struct DialogInfo
    {
        int iconType = 2;
        juce::String title;
        juce::String message;
    };

    static constexpr int kIconNone = 0;
    static constexpr int kIconQuestion = 1;
    static constexpr int kIconWarning = 2;
    static constexpr int kIconInformation = 3;

    // Shows the icon, the title (may be empty), the message and one "OK" button, with no
    // associated component and no callback; returns at once.
    static void showOkBox (DialogInfo info);

    //==============================================================================
    // While an object of this class exists, showOkBox records each box here instead of showing
    // it. Captures nest: the newest one receives the boxes, the previous one is restored when it
    // goes.
    class ScopedCapture
    {
    public:
        ScopedCapture();
        ~ScopedCapture();

        const std::vector<DialogInfo>& boxes() const noexcept { return m_boxes; }
        void clear() noexcept { m_boxes.clear(); }

    private:
        friend class AppAlertWindow;
        std::vector<DialogInfo> m_boxes;
        ScopedCapture* m_previous;

        JUCE_DECLARE_NON_COPYABLE (ScopedCapture)
    };

private:
    friend class ScopedCapture;
    static ScopedCapture* s_capture;
};
