#include "widgets/AppLookAndFeel.h"

#include "widgets/ClassicButtonText.h"
#include "widgets/FontFallback.h"
#include "widgets/TransientOwner.h"

namespace
{
constexpr int kMaxIconSize = 130;
constexpr int kIconTextShift = 80;

bool isEnabledWithParents (const juce::Component& component)
{
    for (auto* c = &component; c != nullptr; c = c->getParentComponent())
        if (!c->isEnabled())
            return false;

    return true;
}
} // namespace

AppLookAndFeel::AppLookAndFeel()
{
    // Set once here: drawing never changes colours, so every combo box and popup menu drawn with
    // this look-and-feel gets the same defaults and a component's own colours stay as it set them.
    setColour (juce::ComboBox::backgroundColourId, juce::Colour (kComboBackgroundColour));
    setColour (juce::ComboBox::textColourId, juce::Colours::white);
    setColour (juce::ComboBox::outlineColourId, juce::Colour (kComboBackgroundColour));
    setColour (juce::ComboBox::arrowColourId, juce::Colours::white);
    setColour (juce::PopupMenu::backgroundColourId, juce::Colour (kComboBackgroundColour));
    setColour (juce::PopupMenu::textColourId, juce::Colours::white);
}

AppLookAndFeel::~AppLookAndFeel() = default;

//==============================================================================
void AppLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    auto font = getTextButtonFont (button, button.getHeight());
    font.setHeight (font.getHeight() - 3.0f);
    g.setFont (font);
    g.setColour (isEnabledWithParents (button) ? juce::Colour (0xff000000)
                                               : juce::Colour (kDisabledTextColour));

    ClassicButtonText::draw (g, button);
}

void AppLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button,
                                       bool isMouseOverButton, bool isButtonDown)
{
    if (button.hasKeyboardFocus (true))
    {
        g.setColour (button.findColour (juce::TextEditor::focusedOutlineColourId));
        g.drawRect (0, 0, button.getWidth(), button.getHeight());
    }

    const float fontSize = juce::jmin (12.0f, (float)button.getHeight() * 0.75f);
    const float tickSize = fontSize * 1.1f;

    drawTickBox (g, button, 4.0f, ((float)button.getHeight() - tickSize) * 0.5f, tickSize, tickSize,
                 button.getToggleState(), button.isEnabled(), isMouseOverButton, isButtonDown);

    g.setColour (button.findColour (juce::ToggleButton::textColourId));
    g.setFont (fontSize);

    if (!button.isEnabled())
        g.setOpacity (0.5f);

    const int textX = juce::roundToInt (tickSize) + 5;
    const int textWidth = juce::jmax (0, button.getWidth() - textX - 2);
    g.drawFittedText (button.getButtonText(), textX, 0, textWidth, button.getHeight(),
                      juce::Justification::centredLeft, 10);
}

int AppLookAndFeel::alertIconSize (const juce::AlertWindow& alert,
                                   const juce::Rectangle<int>& textArea)
{
    int size = juce::jmin (kMaxIconSize, alert.getHeight() + 20);

    if (alert.containsAnyExtraComponents() || alert.getNumButtons() > 2)
        size = juce::jmin (size, textArea.getHeight() + 50);

    return size;
}

juce::Path AppLookAndFeel::createAlertIconPath (int iconType, float x, float y, float size)
{
    juce::Path icon;
    char character = 0;

    switch (iconType)
    {
    case (int)juce::MessageBoxIconType::WarningIcon:
        icon.addTriangle (x + size * 0.5f, y, x + size, y + size, x, y + size);
        icon = icon.createPathWithRoundedCorners (5.0f);
        character = '!';
        break;

    case (int)juce::MessageBoxIconType::InfoIcon:
        icon.addEllipse (x, y, size, size);
        character = 'i';
        break;

    case (int)juce::MessageBoxIconType::QuestionIcon:
        icon.addEllipse (x, y, size, size);
        character = '?';
        break;

    default:
        return {};
    }

    juce::GlyphArrangement glyphs;
    glyphs.addFittedText (juce::Font (size * 0.8f, juce::Font::bold),
                          juce::String::charToString ((juce::juce_wchar) (juce::uint8)character), x,
                          y, size, size, juce::Justification::centredBottom, 1);
    glyphs.createPath (icon);
    icon.setUsingNonZeroWinding (false);
    return icon;
}

void AppLookAndFeel::drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert,
                                   const juce::Rectangle<int>& textArea,
                                   juce::TextLayout& textLayout)
{
    g.fillAll (alert.findColour (juce::AlertWindow::backgroundColourId));

    const auto type = (int)alert.getAlertType();
    int textShift = 0;

    if (type != (int)juce::MessageBoxIconType::NoIcon)
    {
        const int size = alertIconSize (alert, textArea);
        const int corner = size / -10;
        const auto colour = type == (int)juce::MessageBoxIconType::WarningIcon ? kWarningIconColour
                            : type == (int)juce::MessageBoxIconType::InfoIcon
                                ? kInformationIconColour
                                : kQuestionIconColour;
        g.setColour (juce::Colour (colour));
        g.fillPath (createAlertIconPath (type, (float)corner, (float)corner, (float)size));
        textShift = kIconTextShift;
    }

    g.setColour (alert.findColour (juce::AlertWindow::textColourId));
    textLayout.draw (g, juce::Rectangle<int> (textArea.getX() + textShift, textArea.getY(),
                                              textArea.getWidth() - textShift, textArea.getHeight())
                            .toFloat());

    g.setColour (alert.findColour (juce::AlertWindow::outlineColourId));
    g.drawRect (0, 0, alert.getWidth(), alert.getHeight());
}

juce::Font AppLookAndFeel::getAlertWindowMessageFont()
{
    return juce::Font (12.0f);
}

juce::Font AppLookAndFeel::getAlertWindowFont()
{
    return juce::Font (9.0f);
}

void AppLookAndFeel::drawProgressBar (juce::Graphics& g, juce::ProgressBar& bar, int width,
                                      int height, double progress, const juce::String& textToShow)
{
    const juce::Colour barColour (kProgressBarColour);
    g.fillAll (bar.findColour (juce::ProgressBar::backgroundColourId));

    if (width <= 2 || height <= 2)
        return;

    if (progress >= 0.0 && progress < 1.0)
    {
        drawGlassLozenge (g, 1.0f, 1.0f,
                          (float)juce::jlimit (0.0, width - 2.0, progress * (width - 2.0)),
                          (float)(height - 2), barColour, 0.5f, 0.0f, true, true, true, true);
    }
    else
    {
        const int stripeWidth = height * 2;
        const int shift = (int)(juce::Time::getMillisecondCounter() / 15) % stripeWidth;
        juce::Path stripes;

        for (float x = (float)-shift; x < (float)(width + stripeWidth); x += (float)stripeWidth)
            stripes.addQuadrilateral (x, 0.0f, x + (float)stripeWidth * 0.5f, 0.0f, x,
                                      (float)height, x - (float)stripeWidth * 0.5f, (float)height);

        juce::Image lozenge (juce::Image::ARGB, width, height, true);

        {
            juce::Graphics g2 (lozenge);
            drawGlassLozenge (g2, 1.0f, 1.0f, (float)(width - 2), (float)(height - 2), barColour,
                              0.5f, 0.0f, true, true, true, true);
        }

        g.setTiledImageFill (lozenge, 0, 0, 1.0f);
        g.fillPath (stripes);
    }

    if (textToShow.isNotEmpty())
    {
        g.setColour (juce::Colours::black);
        g.setFont ((float)height * 0.6f);
        g.drawText (textToShow, 0, 0, width, height, juce::Justification::centred, false);
    }
}

juce::Font AppLookAndFeel::getPopupMenuFont()
{
    return juce::Font (12.0f);
}

void AppLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int buttonX,
                                   int buttonY, int buttonW, int buttonH, juce::ComboBox& box)
{
    const juce::Rectangle<float> area (0.0f, 0.0f, (float)width, (float)height);
    g.setColour (box.findColour (juce::ComboBox::backgroundColourId));
    g.fillRoundedRectangle (area, 4.0f);
    g.setColour (box.findColour (juce::ComboBox::outlineColourId));
    g.drawRoundedRectangle (area, 4.0f, 1.0f);

    juce::Path arrow;
    arrow.addTriangle (
        (float)buttonX + (float)buttonW * 0.3f, (float)buttonY + (float)buttonH * 0.4f,
        (float)buttonX + (float)buttonW * 0.7f, (float)buttonY + (float)buttonH * 0.4f,
        (float)buttonX + (float)buttonW * 0.5f, (float)buttonY + (float)buttonH * 0.6f);
    g.setColour (box.findColour (juce::ComboBox::arrowColourId));
    g.fillPath (arrow);
}

juce::Typeface::Ptr AppLookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    auto typeface = juce::LookAndFeel_V3::getTypefaceForFont (font);
    const auto family = typeface != nullptr ? typeface->getName() : font.getTypefaceName();

    // A face that only a collection file holds: the framework's own lookup finds no glyphs.
    if (auto served = FontFallback::collectionTypefaceFor (family, font.isBold()))
        return served;

    if (typeface != nullptr && FontFallback::isInstalled (family))
        return typeface;

    // Not installed here (a face of another platform, or a default name set to one): draw the
    // text in the fallback face instead of drawing nothing.
    juce::Font substitute (font);
    substitute.setTypefaceName (FontFallback::substituteFor (font.getTypefaceName()));

    if (auto served =
            FontFallback::collectionTypefaceFor (substitute.getTypefaceName(), font.isBold()))
        return served;

    return juce::Font::getDefaultTypefaceForFont (substitute);
}

juce::AlertWindow*
AppLookAndFeel::createAlertWindow (const juce::String& title, const juce::String& message,
                                   const juce::String& button1, const juce::String& button2,
                                   const juce::String& button3, juce::MessageBoxIconType iconType,
                                   int numButtons, juce::Component* associatedComponent)
{
    auto* window = juce::LookAndFeel_V3::createAlertWindow (
        title, message, button1, button2, button3, iconType, numButtons, associatedComponent);
    if (window != nullptr)
        TransientOwner::follow (*window);
    return window;
}
