// Draws the application's four PNG images: the folder button, the instrument picture, the MIDI
// file icon and the drop-area icon. Everything is drawn from paths, so the result does not depend
// on the fonts of the machine it runs on. Usage: morlaine-resource-gen <output folder>
#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>

namespace
{
// Colours are written as 0xAARRGGBB, and all five are fully opaque. kAccent appears in each of the
// four pictures, so changing it recolours the whole set.
const juce::Colour kDark (0xff323232);
const juce::Colour kBody (0xff2a2a2e);
const juce::Colour kPanel (0xff3c3c42);
const juce::Colour kAccent (0xff007de1);
const juce::Colour kLight (0xffe6e6e6);

// Returns false both when the file cannot be opened and when the PNG encoder fails; main stops at
// the first false.
bool save (const juce::Image& image, const juce::File& file)
{
    // juce::FileOutputStream opens an existing file at its end, so without the delete a second run
    // would append the new PNG behind the old bytes.
    file.deleteFile();
    juce::FileOutputStream out (file);

    if (!out.openedOk())
        return false;

    juce::PNGImageFormat png;
    return png.writeImageToStream (image, out);
}

// A folder: a tab on the top left and the body below it.
juce::Image drawFolderButton()
{
    // The last argument clears the image, so whatever the shapes do not cover stays transparent.
    juce::Image image (juce::Image::ARGB, 48, 48, true);
    juce::Graphics g (image);

    juce::Path back;
    back.startNewSubPath (4.0f, 12.0f);
    back.lineTo (18.0f, 12.0f);
    back.lineTo (22.0f, 16.0f);
    back.lineTo (44.0f, 16.0f);
    back.lineTo (44.0f, 40.0f);
    back.lineTo (4.0f, 40.0f);
    back.closeSubPath();
    // The rounded path comes back as a new object and has to be assigned; the call does not change
    // the path it is made on.
    back = back.createPathWithRoundedCorners (2.5f);
    g.setColour (kDark);
    g.fillPath (back);

    // The front covers the back from y = 21 down, so only the tab and a dark strip from y = 12 to
    // 21 stay visible.
    juce::Path front;
    front.startNewSubPath (4.0f, 21.0f);
    front.lineTo (44.0f, 21.0f);
    front.lineTo (44.0f, 40.0f);
    front.lineTo (4.0f, 40.0f);
    front.closeSubPath();
    front = front.createPathWithRoundedCorners (2.5f);
    // Both gradient points have x = 0, which makes it purely vertical, and its ends match the
    // front's top and bottom edges.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff6a6a6a), 0.0f, 21.0f,
                                             juce::Colour (0xff4a4a4a), 0.0f, 40.0f, false));
    g.fillPath (front);
    g.setColour (kAccent);
    g.fillRect (10.0f, 27.0f, 28.0f, 2.0f);
    return image;
}

// The instrument seen from above: a dark body with a display, four knobs, eight chord pads and a
// row of sixteen step keys.
juce::Image drawInstrument()
{
    juce::Image image (juce::Image::ARGB, 340, 200, true);
    juce::Graphics g (image);

    const juce::Rectangle<float> body (6.0f, 20.0f, 328.0f, 160.0f);
    // The shadow goes first because later shapes paint over it. Shifted by 3 and 4 it ends at x =
    // 337 and y = 184, still inside the 340 x 200 image.
    g.setColour (juce::Colours::black.withAlpha (0.25f));
    g.fillRoundedRectangle (body.translated (3.0f, 4.0f), 14.0f);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff3a3a40), 0.0f, body.getY(), kBody,
                                             0.0f, body.getBottom(), false));
    g.fillRoundedRectangle (body, 14.0f);
    g.setColour (juce::Colour (0xff55555c));
    // The outline is pulled in by 1 and its 1.5 stroke reaches 0.75 to each side, so it stays
    // within the body; the corner radius shrinks by the same 1.
    g.drawRoundedRectangle (body.reduced (1.0f), 13.0f, 1.5f);

    // Display.
    const juce::Rectangle<float> display (22.0f, 36.0f, 96.0f, 44.0f);
    g.setColour (juce::Colour (0xff101418));
    g.fillRoundedRectangle (display, 4.0f);
    g.setColour (kAccent.withAlpha (0.8f));

    for (int i = 0; i < 8; ++i)
    {
        // The remainder gives a fixed uneven pattern: for i = 0 to 7 the heights are 6, 16, 26,
        // 11, 21, 6, 16, 26. The tallest bar plus its 6 bottom margin takes 32 of the display's
        // 44.
        const float h = 6.0f + (float)((i * 7) % 5) * 5.0f;
        // y grows downwards, so the height is subtracted from the common base line at y = 74 to
        // get the top of the bar.
        g.fillRect (display.getX() + 8.0f + (float)i * 10.0f, display.getBottom() - 6.0f - h, 6.0f,
                    h);
    }

    // Knobs.
    for (int i = 0; i < 4; ++i)
    {
        // The centres lie at 146, 192, 238 and 284, clear of the display, which ends at x = 118.
        const float cx = 146.0f + (float)i * 46.0f;
        const float cy = 58.0f;
        g.setColour (juce::Colour (0xff18181b));
        g.fillEllipse (cx - 15.0f, cy - 15.0f, 30.0f, 30.0f);
        g.setColour (juce::Colour (0xff6e6e76));
        g.drawEllipse (cx - 15.0f, cy - 15.0f, 30.0f, 30.0f, 2.0f);
        // Angles are in radians with 0 pointing straight up and positive values turning clockwise:
        // -2.2, -1.0, 0.2 and 1.4, so each knob shows another position.
        const float angle = -2.2f + (float)i * 1.2f;
        g.setColour (kLight);
        g.drawLine (cx, cy, cx + 11.0f * std::sin (angle), cy - 11.0f * std::cos (angle), 2.5f);
    }

    // Chord pads.
    for (int i = 0; i < 8; ++i)
    {
        // The pitch of 38 leaves a gap of 6 between pads; the last one spans x = 288 to 320,
        // inside the body's right edge at 334.
        const juce::Rectangle<float> pad (22.0f + (float)i * 38.0f, 94.0f, 32.0f, 32.0f);
        // The third pad is drawn in the accent colour as if it were lit.
        g.setColour (i == 2 ? kAccent : kPanel);
        g.fillRoundedRectangle (pad, 5.0f);
        g.setColour (juce::Colours::white.withAlpha (0.12f));
        g.drawRoundedRectangle (pad.reduced (0.5f), 5.0f, 1.0f);
    }

    // Step keys with their lights.
    for (int i = 0; i < 16; ++i)
    {
        // Sixteen keys at a pitch of 19 end at x = 322, almost level with the last pad. A change
        // of width or pitch must keep that end inside the body.
        const juce::Rectangle<float> key (22.0f + (float)i * 19.0f, 140.0f, 15.0f, 26.0f);
        g.setColour (juce::Colour (0xffd0d0d4));
        g.fillRoundedRectangle (key, 3.0f);
        // Keys 0, 4, 8 and 12 get a bright light, the others a dim one.
        g.setColour ((i % 4 == 0) ? juce::Colour (0xffff4040) : juce::Colour (0xff5a1a1a));
        // The light spans y = 129 to 134, in the gap between the pads, which end at 126, and the
        // keys, which start at 140.
        g.fillEllipse (key.getCentreX() - 2.5f, 134.0f - 5.0f, 5.0f, 5.0f);
    }

    return image;
}

// A sheet with a folded corner and an eighth note.
juce::Image drawMidiFileIcon()
{
    juce::Image image (juce::Image::ARGB, 48, 60, true);
    juce::Graphics g (image);

    juce::Path sheet;
    sheet.startNewSubPath (6.0f, 3.0f);
    sheet.lineTo (32.0f, 3.0f);
    sheet.lineTo (43.0f, 14.0f);
    sheet.lineTo (43.0f, 57.0f);
    sheet.lineTo (6.0f, 57.0f);
    sheet.closeSubPath();
    g.setColour (juce::Colours::white);
    g.fillPath (sheet);
    g.setColour (kDark);
    g.strokePath (sheet, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved));

    juce::Path fold;
    // Only two edges are needed, since the slanted one from (32, 3) to (43, 14) is already part of
    // the sheet's outline.
    fold.startNewSubPath (32.0f, 3.0f);
    fold.lineTo (32.0f, 14.0f);
    fold.lineTo (43.0f, 14.0f);
    g.strokePath (fold, juce::PathStrokeType (2.0f));

    // The note: a head, a stem and a flag.
    g.setColour (kAccent);
    g.fillEllipse (13.0f, 38.0f, 11.0f, 8.0f);
    // The stem overlaps the right side of the head and ends at y = 42, the middle of the head, so
    // no gap shows between them.
    g.fillRect (22.0f, 18.0f, 2.5f, 24.0f);
    juce::Path flag;
    flag.startNewSubPath (24.5f, 18.0f);
    // The flag leaves the stem's right edge at x = 24.5, curves out to (31, 33) and returns to the
    // stem at y = 24.
    flag.cubicTo (27.0f, 22.0f, 34.0f, 24.0f, 31.0f, 33.0f);
    flag.cubicTo (31.0f, 27.0f, 27.0f, 25.0f, 24.5f, 24.0f);
    flag.closeSubPath();
    g.fillPath (flag);
    return image;
}

// A dashed frame with a sheet dropping into it.
juce::Image drawDropAreaIcon()
{
    juce::Image image (juce::Image::ARGB, 346, 200, true);
    juce::Graphics g (image);

    juce::Path frame;
    frame.addRoundedRectangle (6.0f, 6.0f, 334.0f, 188.0f, 16.0f);
    juce::Path dashed;
    const float dashes[] = {12.0f, 8.0f};
    // The dashes are 12 long with gaps of 8, and the 2 is the number of entries in the array. The
    // result is the outline of the dashes, which is why it is filled below and not stroked.
    juce::PathStrokeType (3.0f).createDashedStroke (dashed, frame, dashes, 2);
    g.setColour (juce::Colour (0xff7d7d7d));
    g.fillPath (dashed);

    // The sheet.
    juce::Path sheet;
    sheet.startNewSubPath (150.0f, 30.0f);
    sheet.lineTo (184.0f, 30.0f);
    sheet.lineTo (198.0f, 44.0f);
    sheet.lineTo (198.0f, 96.0f);
    sheet.lineTo (150.0f, 96.0f);
    sheet.closeSubPath();
    g.setColour (juce::Colours::white);
    g.fillPath (sheet);
    g.setColour (kDark);
    g.strokePath (sheet, juce::PathStrokeType (2.5f, juce::PathStrokeType::curved));

    // The arrow pointing down into the tray.
    juce::Path arrow;
    arrow.addRectangle (166.0f, 104.0f, 14.0f, 24.0f);
    // The head starts at y = 128, where the shaft ends, and both are centred on x = 173.
    arrow.addTriangle (154.0f, 128.0f, 192.0f, 128.0f, 173.0f, 150.0f);
    g.setColour (kAccent);
    g.fillPath (arrow);

    // The tray.
    juce::Path tray;
    tray.startNewSubPath (120.0f, 140.0f);
    // The path is left open so that the tray has no top edge.
    tray.lineTo (120.0f, 168.0f);
    tray.lineTo (226.0f, 168.0f);
    tray.lineTo (226.0f, 140.0f);
    g.setColour (kDark);
    g.strokePath (tray, juce::PathStrokeType (4.0f, juce::PathStrokeType::curved,
                                              juce::PathStrokeType::rounded));
    return image;
}
} // namespace

// Exit codes: 0 when all images are written, 1 when the folder or a file fails, 2 for a wrong
// number of arguments. Images written before a failure stay in the folder.
int main (int argc, char* argv[])
{
    if (argc != 2)
    {
        std::cerr << "usage: morlaine-resource-gen <output folder>\n";
        return 2;
    }

    // Has to come before any drawing and outlive the images; being declared first, it is destroyed
    // last.
    juce::ScopedJuceInitialiser_GUI juce;
    // A relative argument is resolved against the working directory; an absolute path is taken as
    // it stands.
    const juce::File folder (
        juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (argv[1])));

    // Also succeeds when the folder already exists, so the tool can be run again on the same
    // folder.
    if (!folder.createDirectory())
    {
        std::cerr << "cannot create " << folder.getFullPathName() << "\n";
        return 1;
    }

    // All four pictures are drawn here, before the first is saved. A further image needs only a
    // new row, as the loop follows the array's size.
    const struct
    {
        const char* name;
        juce::Image image;
    } images[] = {{"folder_button.png", drawFolderButton()},
                  {"HW-morlaine.png", drawInstrument()},
                  {"smf_file_icon.png", drawMidiFileIcon()},
                  {"drop_area_icon.png", drawDropAreaIcon()}};

    for (auto& entry : images)
    {
        if (!save (entry.image, folder.getChildFile (entry.name)))
        {
            std::cerr << "cannot write " << entry.name << "\n";
            return 1;
        }

        std::cout << "wrote " << entry.name << "\n";
    }

    return 0;
}
