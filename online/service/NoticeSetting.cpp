#include "online/service/NoticeSetting.h"

#include "infra/AppConfig.h"
#include "infra/FileTools.h"
#include "online/service/OnlineIo.h"

namespace online
{
NoticeSetting::NoticeSetting (juce::File applicationDataFolder)
    : m_dataFolder (applicationDataFolder == juce::File()
                        ? infra::AppConfig::applicationDataFolder()
                        : applicationDataFolder)
{
}

juce::File NoticeSetting::file() const
{
    return m_dataFolder.getChildFile (".settingShowInformation.bin");
}

bool NoticeSetting::shouldShowNotice() const
{
    juce::MemoryBlock first;
    if (infra::FileTools::readRegularFileStart (file(), first, 1).failed() || first.getSize() != 1)
        return true;
    return first[0] == 0x00;
}

bool NoticeSetting::setDoNotShowAgain() const
{
    if (!m_dataFolder.isDirectory() && !m_dataFolder.createDirectory())
        return false;
    const unsigned char one = 0x01;
    return writeWholeFile (file(), &one, 1, 0600);
}
} // namespace online
