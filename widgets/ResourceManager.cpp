#include "widgets/ResourceManager.h"

namespace
{
juce::CriticalSection& folderLock()
{
    static juce::CriticalSection lock;
    return lock;
}

juce::File& folderOverride()
{
    static juce::File folder;
    return folder;
}
} // namespace

juce::File ResourceManager::resourcesFolder()
{
    {
        const juce::ScopedLock sl (folderLock());

        if (folderOverride() != juce::File())
            return folderOverride();
    }

    // On Linux the application is its executable; the build puts the resources beside it.
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile)
        .getParentDirectory()
        .getChildFile ("resources");
}

void ResourceManager::setResourcesFolderForTesting (const juce::File& folder)
{
    const juce::ScopedLock sl (folderLock());
    folderOverride() = folder;
}

juce::Image ResourceManager::pngImage (juce::String fileName)
{
    if (fileName.isEmpty())
        return {};

    const auto file = resourcesFolder().getChildFile (fileName);

    if (file.getFullPathName().isEmpty() || !file.existsAsFile())
        return {};

    if (!file.getFileExtension().equalsIgnoreCase (".png"))
        return {};

    return juce::ImageCache::getFromFile (file);
}

juce::File ResourceManager::manualFile (juce::String name)
{
    return resourcesFolder().getChildFile ("Manual").getChildFile (name);
}
