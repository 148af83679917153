/*
 * Paints a flat background with an edge and tracks whether the screen is shown.
 */
#include "app/PlaceholderView.h"

PlaceholderView::PlaceholderView (const juce::Identifier& viewId) : View (viewId)
{
    setName (viewId.toString());
}

void PlaceholderView::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (kBackgroundColour));
    g.setColour (juce::Colour (kFrameColour));
    const int w = getWidth(), h = getHeight();
    // Left, right and bottom only: the top edge stays open towards the tabs.
    g.fillRect (0, 0, 1, h);
    g.fillRect (w - 1, 0, 1, h);
    g.fillRect (0, h - 1, w, 1);
}

void PlaceholderView::onTransitioned (bool shown)
{
    isShown = shown;
    View::onTransitioned (shown);
}
