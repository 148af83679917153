#include "widgets/AppArrowButton.h"
#include "widgets/AppImageButton.h"
#include "widgets/ResourceManager.h"

#include "common/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <vector>

namespace
{
// Calls paintButton() directly with the wanted flags, so the hover and pressed looks need no real
// mouse. The image starts out transparent, which lets a test read alpha 0 as "nothing drawn here".
juce::Image render (AppArrowButton& button, bool over, bool down)
{
    juce::Image image (juce::Image::ARGB, button.getWidth(), button.getHeight(), true);
    juce::Graphics g (image);
    button.paintButton (g, over, down);
    return image;
}

// Writes a red PNG whatever the file's extension says, which makes it possible to have valid image
// data under a wrong name. The stream is flushed by its destructor on return, before a caller
// reads the file.
juce::File writePng (const juce::File& file, int w, int h)
{
    juce::Image image (juce::Image::ARGB, w, h, true);
    image.clear (image.getBounds(), juce::Colours::red);
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
    return file;
}

//==============================================================================
TEST (ArrowButton, PointsWhereItsDirectionSays)
{
    struct Case
    {
        // The direction is a fraction of a full clockwise turn: 0 is right, 0.25 down and 0.5
        // left.
        float turns;
        // Points are in the unit square that the path is defined in. Since y grows downwards, a
        // quarter turn about the middle takes (x, y) to (1 - y, x): the tip moves from (0.9, 0.5)
        // to (0.5, 0.9) and the wing from (0.55, 0.1) to (0.9, 0.55).
        std::vector<juce::Point<float>> inside, outside;
    };
    // Inside: the tip, the tail and the head's two wing corners; outside: the wing corners of the
    // opposite direction and two corners of the square.
    const Case cases[] = {
        {0.0f,
         {{0.9f, 0.5f}, {0.1f, 0.5f}, {0.55f, 0.1f}, {0.55f, 0.9f}},
         {{0.45f, 0.1f}, {0.45f, 0.9f}, {0.1f, 0.1f}, {0.9f, 0.1f}}}, // right
        {0.25f,
         {{0.5f, 0.9f}, {0.5f, 0.1f}, {0.1f, 0.55f}, {0.9f, 0.55f}},
         {{0.1f, 0.45f}, {0.9f, 0.45f}, {0.1f, 0.1f}, {0.1f, 0.9f}}}, // down
        {0.5f,
         {{0.1f, 0.5f}, {0.9f, 0.5f}, {0.45f, 0.1f}, {0.45f, 0.9f}},
         {{0.55f, 0.1f}, {0.55f, 0.9f}, {0.9f, 0.1f}, {0.1f, 0.1f}}}, // left
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.turns);
        AppArrowButton button ("import_button", c.turns, juce::Colour (0xff323232));
        const auto& path = button.getArrowPath();
        // Under the even-odd rule, overlapping parts of a path would leave a hole; non-zero
        // winding fills them when they run the same way round.
        EXPECT_TRUE (path.isUsingNonZeroWinding());

        for (auto& p : c.inside)
            EXPECT_TRUE (path.contains (p)) << p.toString();

        for (auto& p : c.outside)
            EXPECT_FALSE (path.contains (p)) << p.toString();
    }
}

TEST (ArrowButton, DrawsInItsColourFadedUnderTheMouseAndWhenDisabled)
{
    juce::Component parent;
    AppArrowButton button ("export_button", 0.5f, juce::Colour (0xff323232));
    parent.addAndMakeVisible (button);
    button.setBounds (0, 0, 43, 43); // the path fills 40 x 40

    struct Case
    {
        bool enabled, parentEnabled, over;
        juce::uint8 alpha;
    };
    // The alphas are 255 for full, 204 for 80 % under the mouse and 76 for 30 % when disabled. The
    // last row shows that a disabled parent counts as well, and that the fades don't multiply: 80
    // % of 30 % would be 61 (0x3d), not 0x4c.
    const Case cases[] = {{true, true, false, 0xff},
                          {true, true, true, 0xcc},
                          {false, true, false, 0x4c},
                          {true, false, true, 0x4c}};

    for (auto& c : cases)
    {
        SCOPED_TRACE (juce::String ((int)c.alpha));
        button.setEnabled (c.enabled);
        parent.setEnabled (c.parentEnabled);
        const auto image = render (button, c.over, false);
        const auto shaft = image.getPixelAt (35, 20); // pointing left: the shaft is on the right
        EXPECT_EQ (shaft.getAlpha(), c.alpha);
        // The alpha is set to opaque before comparing, so this checks the colour alone: fading
        // must change only the transparency.
        EXPECT_EQ (shaft.withAlpha ((juce::uint8)0xff), juce::Colour (0xff323232));
        EXPECT_EQ (image.getPixelAt (35, 3).getAlpha(), 0) << "nothing above the shaft";
    }

    // Pressed, the arrow moves half a pixel right and down: the tip's edge pixel changes.
    button.setEnabled (true);
    // The last case left the parent disabled, which would fade both pictures, so it is enabled
    // again before the pressed look is compared.
    parent.setEnabled (true);
    EXPECT_NE (render (button, false, true).getPixelAt (0, 20),
               render (button, false, false).getPixelAt (0, 20));
}

TEST (Buttons, NeverTakeTheKeyboardFocus)
{
    AppArrowButton arrow ("import_button", 0.0f, juce::Colour (0xff323232));
    AppImageButton image ("folder_select_button", "folder_button.png");

    // The casts give both elements one common pointer type, without which the type of the braced
    // list could not be deduced.
    for (juce::Button* button : {(juce::Button*)&arrow, (juce::Button*)&image})
    {
        EXPECT_FALSE (button->getWantsKeyboardFocus());
        EXPECT_FALSE (button->getMouseClickGrabsKeyboardFocus());
    }
}

TEST (ImageButton, ShowsTheResourceImageInEveryStateAndSizesItself)
{
    AppImageButton button ("folder_select_button", "folder_button.png");
    const auto normal = button.getNormalImage();
    // Stops the test if the picture is missing, because two invalid images would compare equal
    // below and prove nothing.
    ASSERT_TRUE (normal.isValid());
    EXPECT_EQ (button.getWidth(), normal.getWidth());
    EXPECT_EQ (button.getHeight(), normal.getHeight());
    // Compares pointers to the pixel data, so the three states must share one picture and not
    // merely look alike.
    EXPECT_EQ (button.getOverImage().getPixelData(), normal.getPixelData());
    EXPECT_EQ (button.getDownImage().getPixelData(), normal.getPixelData());
    EXPECT_EQ (button.getName(), "folder_select_button");

    // Scaled to fit, proportions kept.
    button.setSize (24, 24);
    const auto snapshot = button.createComponentSnapshot (button.getLocalBounds(), false);
    int opaque = 0;

    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x)
            opaque += snapshot.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;

    // Of the 24 x 24 = 576 pixels more than 50 must show something. The low limit proves that the
    // picture is drawn without depending on its exact shape.
    EXPECT_GT (opaque, 50);
}

TEST (ImageButton, AMissingImageDrawsNothing)
{
    AppImageButton button ("folder_select_button", "no_such_image.png");
    EXPECT_FALSE (button.getNormalImage().isValid());
    // The size is set by hand, so there is an area to inspect even though no picture supplies one.
    button.setSize (24, 24);
    const auto snapshot = button.createComponentSnapshot (button.getLocalBounds(), false);

    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x)
            ASSERT_EQ (snapshot.getPixelAt (x, y).getAlpha(), 0);
}

//==============================================================================
TEST (Resources, TheApplicationImagesAndManualsAreBesideTheExecutable)
{
    struct Case
    {
        const char* name;
        int width, height;
    };
    const Case images[] = {{"folder_button.png", 48, 48},
                           {"HW-morlaine.png", 340, 200},
                           {"smf_file_icon.png", 48, 60},
                           {"drop_area_icon.png", 346, 200}};

    for (auto& c : images)
    {
        SCOPED_TRACE (c.name);
        const auto image = ResourceManager::pngImage (c.name);
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), c.width);
        EXPECT_EQ (image.getHeight(), c.height);
    }

    for (auto* manual : {"English", "Japanese"})
    {
        SCOPED_TRACE (manual);
        const auto file = ResourceManager::manualFile (manual);
        // A manual is found by its bare name, without an extension, in the "Manual" subfolder.
        EXPECT_EQ (
            file, ResourceManager::resourcesFolder().getChildFile ("Manual").getChildFile (manual));
        ASSERT_TRUE (file.existsAsFile());
        struct stat info
        {
        };
        ASSERT_EQ (::stat (file.getFullPathName().toRawUTF8(), &info), 0);
        // The mask 0111 holds the execute bits of owner, group and others, and none of the three
        // may be set.
        EXPECT_EQ (info.st_mode & 0111, 0u) << "a manual must never be executable";
        EXPECT_TRUE (file.loadFileAsString().contains ("Morlaine Manager"));
    }

    EXPECT_TRUE (
        ResourceManager::manualFile ("Japanese")
            .loadFileAsString()
            .contains (juce::CharPointer_UTF8 (
                "\xe3\x83\x9e\xe3\x83\x8b\xe3\x83\xa5\xe3\x82\xa2\xe3\x83\xab"))); // "manual"
    EXPECT_EQ (ResourceManager::resourcesFolder(),
               juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                   .getSiblingFile ("resources"));
}

TEST (Resources, LookupRulesForImagesAndManuals)
{
    morlaine::test::ScopedTempFolder folder;
    // Replaces the resource folder for the whole process, not just for this test.
    ResourceManager::setResourcesFolderForTesting (folder.get());

    // The extension is in capitals, to show that its case doesn't matter.
    writePng (folder.get().getChildFile ("capital.PNG"), 3, 2);
    writePng (folder.get().getChildFile ("picture.jpg"), 3, 2); // PNG bytes, wrong extension
    writePng (folder.get().getChildFile ("noextension"), 3, 2);
    // This file has the right extension but can't be decoded, so the lookup has to return an
    // invalid image.
    folder.get().getChildFile ("broken.png").replaceWithText ("not an image");
    // A directory with a matching name must not be mistaken for a picture.
    folder.get().getChildFile ("folder.png").createDirectory();

    struct Case
    {
        const char* name;
        bool valid;
    };
    // Both the extension and the content have to fit: "picture.jpg" and "noextension" hold good
    // PNG data and are still refused for their names, while "broken.png" passes by name and fails
    // on decoding.
    const Case cases[] = {{"capital.PNG", true},
                          {"picture.jpg", false},
                          {"noextension", false},
                          {"broken.png", false},
                          {"missing.png", false},
                          {"folder.png", false},
                          {"", false}};

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (ResourceManager::pngImage (c.name).isValid(), c.valid);
    }

    // Decoded once: a second lookup comes from the image cache.
    EXPECT_EQ (ResourceManager::pngImage ("capital.PNG").getPixelData(),
               ResourceManager::pngImage ("capital.PNG").getPixelData());

    // A manual's path is given whether or not the file exists; the caller tests it.
    const auto missing = ResourceManager::manualFile ("English");
    EXPECT_EQ (missing, folder.get().getChildFile ("Manual/English"));
    EXPECT_FALSE (missing.exists());

    // An empty file ends the override, so that later tests find the real folder again once the
    // temporary one is gone.
    ResourceManager::setResourcesFolderForTesting ({});
}
} // namespace
