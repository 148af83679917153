// What the X server shows on the screen, read back as a user's screenshot tool reads it: a client
// connection of its own (never the framework's, so reading changes nothing in the application's
// event queue) takes the pixels of a screen area from the root window (XGetImage) and the
// stacking order of the top-level windows (XQueryTree). Without a compositor, that is exactly
// what is on the screen, whatever window drew it.
//
// Any thread, one object per thread. Without an X server every grab is a null image.
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace morlaine::test
{
class XScreen
{
public:
    XScreen();
    ~XScreen();
    XScreen (const XScreen&) = delete;
    XScreen& operator= (const XScreen&) = delete;

    bool isOpen() const noexcept { return m_display != nullptr; }

    // The screen's pixels in area (screen coordinates, clipped to the screen), opaque; a null
    // image without a display or for an area off the screen.
    juce::Image grab (juce::Rectangle<int> area) const;

    // The root window's children (the top-level windows, mapped or not), bottom first.
    std::vector<unsigned long> stackingOrder() const;
    // The position of an X window in stackingOrder (higher is nearer the top), -1 when absent.
    int stackingPosition (unsigned long window) const;

    // Moves the pointer to a screen position (as a user's mouse would), so that no hover or
    // tooltip of a window under it takes part in a test.
    void movePointerTo (juce::Point<int> position) const;

    // The number of pixels that differ between two grabs of the same size (-1 when the sizes
    // differ or one is missing).
    static int countDifferences (const juce::Image& a, const juce::Image& b);

    // The number of pixels of the image within tolerance (per channel) of colour.
    static int countPixelsOf (const juce::Image& image, juce::Colour colour, int tolerance = 0);

private:
    void* m_display; // ::Display*, kept out of this header with Xlib's macros
};
} // namespace morlaine::test
