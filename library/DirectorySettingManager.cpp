#include "library/DirectorySettingManager.h"

#include "infra/AppConfig.h"
#include "infra/FileTools.h"
#include "infra/ValueTreeTools.h"
#include "infra/ZnqLog.h"

namespace
{
constexpr const char* kConstructorSignature = "DirectorySettingManager::DirectorySettingManager()";
constexpr const char* kFileSignature =
    "static ValueTree infra::ValueTreeTools::fileToValueTree(const File &)";
constexpr const char* kSaveSignature = "void DirectorySettingManager::saveSetting()";

// The stream shape that the reader accepts: a few properties, no children.
constexpr int kMaxProperties = 64;
} // namespace

//==============================================================================
namespace
{
// The application's manager, for currentDataDirectoryFile(): set when getInstance() creates it,
// cleared by its destructor, both under the lock.
struct InstanceState
{
    juce::CriticalSection lock;
    DirectorySettingManager* instance = nullptr;
    // Tells "destroyed" apart from "not yet created"; the pointer is null in both cases.
    bool deleted = false;
};

InstanceState& instanceState()
{
    // Built on first use, so it does not depend on the order in which static objects of other
    // source files are set up.
    static InstanceState s;
    return s;
}
} // namespace

DirectorySettingManager* DirectorySettingManager::getInstance()
{
    auto& s = instanceState();
    const juce::ScopedLock sl (s.lock);
    if (s.instance == nullptr && !s.deleted)
        s.instance = new DirectorySettingManager();
    return s.instance;
}

juce::File DirectorySettingManager::currentDataDirectoryFile()
{
    // Under the lock, so the manager cannot be deleted while its folder is read.
    auto& s = instanceState();
    const juce::ScopedLock sl (s.lock);
    auto* manager = getInstance();
    return manager != nullptr ? manager->getDataDirectoryFile() : juce::File();
}

juce::File DirectorySettingManager::dirSettingFile()
{
    static const juce::File file =
        infra::AppConfig::applicationDataFolder().getChildFile ("DirectorySetting.bin");
    return file;
}

DirectorySettingManager::DirectorySettingManager() : DirectorySettingManager (dirSettingFile()) {}

DirectorySettingManager::DirectorySettingManager (const juce::File& settingFile)
    : m_settingFile (settingFile)
{
    // Must come first, because the folder created below is the one named by the file.
    readSettingFile();

    // Make sure that the data folder exists, as a folder.
    const auto folder = getDataDirectoryFile();
    // No listener can be registered yet, so the call below only brings m_previous level with
    // m_current. If the folder cannot be made, m_previous keeps the default.
    if (folder != juce::File() && folder.createDirectory().wasOk() && folder.isDirectory())
        directorySettingChanged();
}

DirectorySettingManager::~DirectorySettingManager()
{
    {
        auto& s = instanceState();
        const juce::ScopedLock sl (s.lock);
        // A manager over another settings file is not the registered one and leaves the shared
        // state as it is.
        if (s.instance == this)
        {
            s.instance = nullptr;
            s.deleted = true;
        }
    }
    // Done after the shared lock is released, so that slow disk work does not hold up callers of
    // currentDataDirectoryFile(). They already get juce::File() by then.
    saveSetting();
}

//==============================================================================
bool DirectorySettingManager::readSettingFromData (const juce::MemoryBlock& content,
                                                   DirectorySetting& setting)
{
    auto unreadable = [&setting]
    {
        setting.reset (true);
        return false;
    };

    const auto size = content.getSize();
    const auto* bytes = static_cast<const juce::uint8*> (content.getData());

    if ((juce::int64)size > kMaxSettingFileSize)
    {
        infra::ZnqLog::assertion (kConstructorSignature, "size <= kMaxSettingFileSize");
        return unreadable();
    }

    // The one bounded reader of value-tree files; it writes the line of a bad header itself.
    juce::MemoryInputStream in (bytes, size, false);
    bool headerOk = false;
    auto tree = infra::ValueTreeTools::streamToValueTree (in, headerOk);
    if (!headerOk)
        return unreadable();

    // A setting is a named tree of a few properties and nothing else.
    if (tree.isValid() && (tree.getNumChildren() != 0 || tree.getNumProperties() > kMaxProperties))
        tree = {};
    if (!tree.isValid())
    {
        infra::ZnqLog::assertion (kConstructorSignature, "tree.isValid()");
        return unreadable();
    }

    infra::ValueTreeConvertible::DecodeOption option{true, true, true};
    const auto res = setting.fromValueTree (tree, option);
    if (res != infra::ValueTreeConvertible::kOK)
    {
        infra::ZnqLog::assertion (kConstructorSignature, "res == ValueTreeConvertible::kOK");
        return unreadable();
    }

    // An empty or relative folder would put imports somewhere unforeseen.
    if (setting.dataDirectory.isEmpty() || !juce::File::isAbsolutePath (setting.dataDirectory))
    {
        infra::ZnqLog::assertion (kConstructorSignature, "File::isAbsolutePath (dataDirectory)");
        return unreadable();
    }

    return true;
}

juce::MemoryBlock DirectorySettingManager::settingToData (const DirectorySetting& setting)
{
    const auto tree = const_cast<DirectorySetting&> (setting).toValueTree (false);
    return infra::ValueTreeTools::toFileData (tree, infra::ValueTreeTools::SerializeOption{});
}

void DirectorySettingManager::readSettingFile()
{
    if (!m_settingFile.existsAsFile())
        return; // the default folder, no line written

    const juce::ScopedLock sl (m_lock);

    // Never more than the limit: a larger file counts as unreadable without being loaded.
    if (m_settingFile.getSize() > kMaxSettingFileSize)
    {
        infra::ZnqLog::assertion (kConstructorSignature, "size <= kMaxSettingFileSize");
        m_current.reset (true);
        return;
    }

    // Only a regular file, opened without blocking (a named pipe under the name would hold the
    // start-up for good).
    juce::MemoryBlock content;
    if (infra::FileTools::readRegularFile (m_settingFile, content, (size_t)kMaxSettingFileSize)
            .failed())
    {
        infra::ZnqLog::assertion (kFileSignature, "fin");
        m_current.reset (true);
        return;
    }
    readSettingFromData (content, m_current);
}

//==============================================================================
void DirectorySettingManager::directorySettingChanged()
{
    // Must run before the copy below, or listeners would see the same folder twice. They get
    // references to the live records, so one that needs the old path later has to copy it.
    m_listeners.call ([this] (IDirectorySettingListener& l)
                      { l.onDirectorySettingChanged (m_current, m_previous); });

    const juce::ScopedLock sl (m_lock);
    m_previous.copyFrom (m_current, true);
}

bool DirectorySettingManager::saveSetting()
{
    juce::ValueTree tree;
    {
        const juce::ScopedLock sl (m_lock);
        tree = m_current.toValueTree (false);
    }
    if (!tree.isValid())
    {
        infra::ZnqLog::assertion (kSaveSignature, "tree.isValid()");
        return false;
    }

    // The folder is the application's own (private); the one atomic writer replaces the file.
    const auto folder = m_settingFile.getParentDirectory();
    if (!folder.isDirectory())
        infra::FileTools::createPrivateFolder (folder);
    if (!infra::ValueTreeTools::valueTreeToFile (tree, m_settingFile,
                                                 infra::ValueTreeTools::SerializeOption{}))
    {
        infra::ZnqLog::assertion (
            kSaveSignature, "ValueTreeTools::valueTreeToFile (tree, dirSettingFile(), false)");
        return false;
    }
    return true;
}

//==============================================================================
DirectorySetting DirectorySettingManager::getCurrentSetting() const
{
    const juce::ScopedLock sl (m_lock);
    return m_current;
}

DirectorySetting DirectorySettingManager::getPreviousSetting() const
{
    const juce::ScopedLock sl (m_lock);
    return m_previous;
}

//==============================================================================
juce::String DirectorySettingManager::getDataDirectory() const
{
    // Held until the returned string has been built, so a setDataDirectory() on another thread
    // cannot change the field halfway through.
    const juce::ScopedLock sl (m_lock);
    return m_current.dataDirectory;
}

juce::File DirectorySettingManager::getDataDirectoryFile() const
{
    // Tests and converts one local copy, so both steps see the same path even if the setting
    // changes in between. A path that is not absolute gives juce::File().
    const auto path = getDataDirectory();
    return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
}

void DirectorySettingManager::setDataDirectory (const juce::String& fullPath)
{
    // Only stores the path: it is not checked, no listener is called and nothing is written. The
    // caller follows up with directorySettingChanged() where listeners matter, and the destructor
    // saves the value at the latest. An empty or relative path would be refused at the next start
    // and replaced by the default.
    const juce::ScopedLock sl (m_lock);
    m_current.dataDirectory = fullPath;
}
