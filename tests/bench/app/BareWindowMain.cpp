// The yardstick of the shell benchmark: a bare JUCE window built like the application's (same
// framework build, native title bar, minimise and close, not resizable, an 835 by 410 content),
// with nothing behind it. --with-text adds one label, so that the framework's font list (read on
// the first text drawn) is part of its start too.
#include "ProcessProbe.h"

#include <juce_gui_basics/juce_gui_basics.h>

class BareWindowApplication : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "Bare Window"; }
    const juce::String getApplicationVersion() override { return "1.0"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String&) override
    {
        const auto args = benchprobe::Arguments::parse (getCommandLineParameterArray());
        window = std::make_unique<juce::DocumentWindow> (
            "Bare Window", juce::Colours::lightgrey,
            juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton, true);
        auto* content = new juce::Component();
        content->setSize (835, 410);
        if (args.has ("--with-text"))
        {
            label = std::make_unique<juce::Label> ("label", "Not Connected");
            label->setBounds (745, 16, 80, 20);
            content->addAndMakeVisible (label.get());
        }
        probe = std::make_unique<benchprobe::FirstPaintProbe> (
            args,
            [args] { benchprobe::measureIdleThen (args, [] { juce::JUCEApplication::quit(); }); });
        probe->setBounds (0, 0, 835, 410);
        content->addAndMakeVisible (probe.get());
        window->setResizable (false, false);
        window->setUsingNativeTitleBar (true);
        window->setContentOwned (content, true);
        window->centreWithSize (window->getWidth(), window->getHeight());
        window->setVisible (true);
    }

    void shutdown() override
    {
        window.reset();
        probe.reset();
        label.reset();
    }

private:
    std::unique_ptr<juce::Label> label;
    std::unique_ptr<benchprobe::FirstPaintProbe> probe;
    std::unique_ptr<juce::DocumentWindow> window;
};

START_JUCE_APPLICATION (BareWindowApplication)
