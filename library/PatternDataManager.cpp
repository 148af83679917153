#include "library/PatternDataManager.h"

#include "infra/FileTools.h"
#include "infra/SingletonSlot.h"
#include "infra/ThreadTools.h"
#include "infra/ZnqLog.h"
#include "library/LibraryStoreTools.h"

namespace
{
infra::SingletonSlot<PatternDataManager>& slot()
{
    static infra::SingletonSlot<PatternDataManager> s;
    return s;
}
} // namespace

PatternDataManager* PatternDataManager::getInstance()
{
    return slot().getOrCreate ([] { return new PatternDataManager(); });
}

PatternDataManager::PatternDataManager() : infra::TaskDrivenThread ("PatternDataManager")
{
    startThread (0);

    // Rendered MIDI files and temporary import files of an earlier run go here. A "Temp" that is
    // a link is removed as a link; what it points at is left alone.
    // A fresh, empty, private "Temp" is left in its place.
    const auto temp = dirTemp();
    if (temp.isSymbolicLink())
        temp.deleteFile();
    else if (temp.exists())
        temp.deleteRecursively (false);
    infra::FileTools::createPrivateFolder (temp);
}

PatternDataManager::~PatternDataManager()
{
    slot().cleared (this);
    if (!infra::ThreadTools::stopThreadGently (*this, 10000))
        infra::ZnqLog::assertion ("virtual PatternDataManager::~PatternDataManager()", 1);
}

juce::File PatternDataManager::dirTemp()
{
    static const juce::File folder = library::storeTempFolder();
    return folder;
}

juce::File PatternDataManager::createRandomIntDir()
{
    for (;;)
    {
        int value;
        {
            const juce::SpinLock::ScopedLockType sl (m_randomLock);
            value = m_nextInt ? m_nextInt() : juce::Random::getSystemRandom().nextInt();
        }

        const auto dir = dirTemp().getChildFile (juce::String::toHexString ((juce::uint32)value));
        if (!dir.exists() && !dir.isSymbolicLink())
            return dir;
    }
}

void PatternDataManager::setRandomSource (std::function<int()> nextInt)
{
    const juce::SpinLock::ScopedLockType sl (m_randomLock);
    m_nextInt = std::move (nextInt);
}
