// Finds the application's resource images and manuals.
//
// The resources live in the folder "resources" beside the executable (the build copies the
// repository's resources/ there); the manuals in its sub-folder "Manual". Static operations,
// any thread for manualFile and resourcesFolder, message thread for pngImage (the framework's
// image cache). Missing files give a null image; nothing throws.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class ResourceManager
{
public:
    // The named PNG from the resources folder, through the framework's image cache; a null image
    // when the file does not exist, its extension is not ".png" (ignoring case) or it cannot be
    // decoded.
    static juce::Image pngImage (juce::String fileName);

    // The file of that name in the resources folder's "Manual" folder; not checked for existence.
    static juce::File manualFile (juce::String name);

    // The resources folder: "resources" beside the executable, unless replaced for tests.
    static juce::File resourcesFolder();

    // Replaces the resources folder (a default File restores the normal one); for tests.
    static void setResourcesFolderForTesting (const juce::File& folder);
};
