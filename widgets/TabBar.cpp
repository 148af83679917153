#include "widgets/TabBar.h"

#include "widgets/ClassicButtonText.h"
#include "widgets/IViewDispatcher.h"
#include "widgets/View.h"
#include "infra/ZnqLog.h"

namespace
{
constexpr juce::uint32 kSelectedTabColour = 0xffc8c8c8;
constexpr juce::uint32 kSelectedFrameColour = 0xff007de1;
constexpr juce::uint32 kTabOverColour = 0xff7d7d7d;
constexpr juce::uint32 kTabColour = 0xff4b4b4b;
constexpr juce::uint32 kTabTextColour = 0xff000000;
constexpr float kTabFontHeight = 13.0f;
} // namespace

TabBar::TabBar (Position position, IViewDispatcher* dispatcher)
    : TransitionCtrlBar (position, dispatcher)
{
    setWantsKeyboardFocus (true);
}

TabBar::~TabBar()
{
    for (auto* button : m_buttons)
        button->setLookAndFeel (nullptr);
}

bool TabBar::isPlaceableOn (Position position) const
{
    return position == 1 || position == 3;
}

void TabBar::onViewAdded (const juce::String& text, const juce::Identifier& id)
{
    auto* button = new juce::TextButton (text);
    button->setButtonText (text);
    button->setComponentID (id.toString());
    button->setLookAndFeel (&mLookAndFeel.get());
    button->addListener (this);
    m_buttons.add (button);
    button->setVisible (true);
    addAndMakeVisible (button);

    if (m_dispatcher != nullptr)
        showSelected (m_dispatcher->getActiveViewID());

    resized();
}

void TabBar::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::whitesmoke);
}

bool TabBar::keyPressed (const juce::KeyPress& key)
{
    if (m_buttons.isEmpty() || !isCycleKey (key))
    {
        auto* active = m_dispatcher != nullptr ? m_dispatcher->getActiveView() : nullptr;
        return active != nullptr ? active->keyPressed (key) : false;
    }

    juce::Identifier target;
    const auto activeId =
        m_dispatcher != nullptr ? m_dispatcher->getActiveViewID() : juce::Identifier();

    if (!activeId.isValid())
    {
        target = juce::Identifier (m_buttons.getFirst()->getComponentID());
    }
    else
    {
        const int n = m_buttons.size();

        for (int i = 0; i < n; ++i)
        {
            if (m_buttons[i]->getComponentID() != activeId.toString())
                continue;

            const bool forward = key.getKeyCode() == juce::KeyPress::pageDownKey;
            const int next = forward ? (i + 1) % n : (i + n - 1) % n;
            const auto nextId = m_buttons[next]->getComponentID();

            if (nextId.isNotEmpty())
                target = juce::Identifier (nextId);

            break;
        }
    }

    if (!target.isValid())
    {
        infra::ZnqLog::assertion ("virtual bool TabBar::keyPressed(const KeyPress &)",
                                  "id.isValid()");
        return false;
    }

    m_dispatcher->goToView (target);
    return true;
}

void TabBar::resized()
{
    const int n = m_buttons.size();

    if (n == 0)
        return;

    const int tabWidth = getWidth() / n;

    for (int i = 0; i < n; ++i)
        m_buttons[i]->setBounds (i * tabWidth, 0, tabWidth, getHeight());
}

void TabBar::buttonClicked (juce::Button* button)
{
    if (button == nullptr || m_dispatcher == nullptr || button->getComponentID().isEmpty())
        return;

    const juce::Identifier id (button->getComponentID());

    if (id == m_dispatcher->getActiveViewID())
        return;

    m_dispatcher->goToView (id); // the dispatcher tells the bar (onActiveViewChanged)
}

void TabBar::onActiveViewChanged (const juce::Identifier& activeId)
{
    showSelected (activeId);
}

void TabBar::showSelected (const juce::Identifier& activeId)
{
    // The selected tab is the disabled button. An active view without a tab of its own selects
    // the first tab; with no active view at all, no tab is selected.
    bool matched = false;

    for (auto* tab : m_buttons)
    {
        const bool selected = activeId.isValid() && tab->getComponentID() == activeId.toString();
        tab->setEnabled (!selected);
        matched = matched || selected;
    }

    if (!matched && activeId.isValid() && !m_buttons.isEmpty())
        m_buttons.getFirst()->setEnabled (false);
}

//==============================================================================
void TabBar::CustomLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                                      const juce::Colour&, bool isMouseOverButton,
                                                      bool)
{
    const int w = button.getWidth();
    const int h = button.getHeight();

    if (!button.isEnabled())
    {
        g.fillAll (juce::Colour (kSelectedTabColour));
        g.setColour (juce::Colour (kSelectedFrameColour));

        if (w - 1 > 0)
            g.fillRect (0, 0, w - 1, 1);

        if (h > 0)
        {
            g.fillRect (0, 0, 1, h);
            g.fillRect (w - 1, 0, 1, h);
        }
        return;
    }

    g.fillAll (juce::Colour (isMouseOverButton ? kTabOverColour : kTabColour));
}

void TabBar::CustomLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool,
                                                bool)
{
    // The classic text placement with the tabs' own font and colour.
    const juce::Font font (kTabFontHeight,
                           button.isEnabled() ? juce::Font::plain : juce::Font::bold);
    g.setFont (font);
    g.setColour (juce::Colour (kTabTextColour));

    ClassicButtonText::draw (g, button);
}
