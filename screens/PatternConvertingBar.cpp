#include "screens/PatternConvertingBar.h"

PatternDataComponent::ConvertingBar::ConvertingBar()
{
    setInterceptsMouseClicks (false, false);
}

void PatternDataComponent::ConvertingBar::visibilityChanged()
{
    // The stripes move only while the bar is shown; a hidden bar wakes nobody.
    if (isVisible())
        startTimer (kRepaintMs);
    else
        stopTimer();
}

PatternDataComponent::ConvertingBar::~ConvertingBar()
{
    stopTimer();
}

void PatternDataComponent::ConvertingBar::paint (juce::Graphics& g)
{
    const int width = getWidth();
    const int height = getHeight();
    if (width <= 2 || height <= 2)
        return;

    // Stripes two heights wide, each a parallelogram with a horizontal run of one height, moving
    // one stripe width every 15 x (2 x height) ms.
    const int stripeWidth = height * 2;
    const int shift = (int)(juce::Time::getMillisecondCounter() / 15) % stripeWidth;
    juce::Path stripes;

    for (float x = (float)-shift; x < (float)(width + stripeWidth); x += (float)stripeWidth)
        stripes.addQuadrilateral (x, 0.0f, x + (float)stripeWidth * 0.5f, 0.0f, x, (float)height,
                                  x - (float)stripeWidth * 0.5f, (float)height);

    juce::Image lozenge (juce::Image::ARGB, width, height, true);
    {
        juce::Graphics lg (lozenge);
        juce::LookAndFeel_V2::drawGlassLozenge (lg, 1.0f, 1.0f, (float)(width - 2),
                                                (float)(height - 2), juce::Colour (kBarColour),
                                                0.5f, 0.0f, true, true, true, true);
    }

    g.setTiledImageFill (lozenge, 0, 0, 0.85f);
    g.fillPath (stripes);
}

void PatternDataComponent::ConvertingBar::timerCallback()
{
    if (isShowing())
        repaint();
}
