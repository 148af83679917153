// DirectorySetting.bin: the bytes are the file. A readable file gives an absolute data folder in
// UTF-8 (surrogates taken) that writes back to bytes reading as the same setting; anything else
// gives the default folder.
#include "FuzzSupport.h"

#include "infra/TextTools.h"
#include "library/DirectorySettingManager.h"

using namespace morlaine::fuzz;

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    start();
    DirectorySetting setting;
    const bool ok = DirectorySettingManager::readSettingFromData (block (data, size), setting);
    if (!ok)
    {
        require (setting.dataDirectory == DirectorySetting::defaultDataDirectory(),
                 "an unreadable file did not give the default folder");
        return 0;
    }

    require (juce::File::isAbsolutePath (setting.dataDirectory), "a relative data folder");
    // Surrogates included: the framework's strings hold them, from a Linux folder name.
    require (infra::TextTools::isUtf8WithSurrogates (setting.dataDirectory),
             "data folder not UTF-8");

    DirectorySetting again;
    require (DirectorySettingManager::readSettingFromData (
                 DirectorySettingManager::settingToData (setting), again),
             "the written setting does not read back");
    require (again.dataDirectory == setting.dataDirectory, "the setting read back differs");
    return 0;
}
