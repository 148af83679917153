#include "x/XScreen.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>

namespace morlaine::test
{
namespace
{
::Display* asDisplay (void* d)
{
    return static_cast<::Display*> (d);
}

// One 8-bit channel of a pixel under its mask.
juce::uint8 channel (unsigned long pixel, unsigned long mask)
{
    if (mask == 0)
        return 0;
    int shift = 0;
    while (((mask >> shift) & 1u) == 0)
        ++shift;
    const auto bits = mask >> shift;
    const auto value = (pixel & mask) >> shift;
    return (juce::uint8) (bits >= 255 ? value : value * 255 / bits);
}
} // namespace

XScreen::XScreen() : m_display (XOpenDisplay (std::getenv ("DISPLAY"))) {}

XScreen::~XScreen()
{
    if (m_display != nullptr)
        XCloseDisplay (asDisplay (m_display));
}

juce::Image XScreen::grab (juce::Rectangle<int> area) const
{
    auto* display = asDisplay (m_display);
    if (display == nullptr)
        return {};

    const int screen = DefaultScreen (display);
    area = area.getIntersection (
        {0, 0, DisplayWidth (display, screen), DisplayHeight (display, screen)});
    if (area.isEmpty())
        return {};

    auto* xImage =
        XGetImage (display, RootWindow (display, screen), area.getX(), area.getY(),
                   (unsigned)area.getWidth(), (unsigned)area.getHeight(), AllPlanes, ZPixmap);
    if (xImage == nullptr)
        return {};

    juce::Image image (juce::Image::RGB, area.getWidth(), area.getHeight(), false);
    {
        juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < area.getHeight(); ++y)
            for (int x = 0; x < area.getWidth(); ++x)
            {
                const auto p = XGetPixel (xImage, x, y);
                pixels.setPixelColour (x, y,
                                       juce::Colour (channel (p, xImage->red_mask),
                                                     channel (p, xImage->green_mask),
                                                     channel (p, xImage->blue_mask)));
            }
    }
    XDestroyImage (xImage);
    return image;
}

std::vector<unsigned long> XScreen::stackingOrder() const
{
    std::vector<unsigned long> order;
    auto* display = asDisplay (m_display);
    if (display == nullptr)
        return order;

    ::Window root = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree (display, RootWindow (display, DefaultScreen (display)), &root, &parent,
                    &children, &count) != 0)
    {
        order.assign (children, children + count);
        if (children != nullptr)
            XFree (children);
    }
    return order;
}

int XScreen::stackingPosition (unsigned long window) const
{
    const auto order = stackingOrder();
    for (size_t i = 0; i < order.size(); ++i)
        if (order[i] == window)
            return (int)i;
    return -1;
}

void XScreen::movePointerTo (juce::Point<int> position) const
{
    auto* display = asDisplay (m_display);
    if (display == nullptr)
        return;
    XWarpPointer (display, None, RootWindow (display, DefaultScreen (display)), 0, 0, 0, 0,
                  position.getX(), position.getY());
    XSync (display, False);
}

int XScreen::countDifferences (const juce::Image& a, const juce::Image& b)
{
    if (!a.isValid() || !b.isValid() || a.getBounds() != b.getBounds())
        return -1;
    const juce::Image::BitmapData pa (a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData pb (b, juce::Image::BitmapData::readOnly);
    int count = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (pa.getPixelColour (x, y) != pb.getPixelColour (x, y))
                ++count;
    return count;
}

int XScreen::countPixelsOf (const juce::Image& image, juce::Colour colour, int tolerance)
{
    if (!image.isValid())
        return 0;
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    int count = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto p = pixels.getPixelColour (x, y);
            if (std::abs (p.getRed() - colour.getRed()) <= tolerance &&
                std::abs (p.getGreen() - colour.getGreen()) <= tolerance &&
                std::abs (p.getBlue() - colour.getBlue()) <= tolerance)
                ++count;
        }
    return count;
}
} // namespace morlaine::test
