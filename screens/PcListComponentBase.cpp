#include "screens/PcListComponentBase.h"

#include "infra/ThreadTools.h"

#include "library/DirectorySettingManager.h"
#include "library/ItemBlock.h"
#include "usagelog/LogSender.h"
#include "usagelog/UserInfo.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace
{
constexpr int kNameColumnId = 1;
constexpr int kThreadStopMs = 2000;

// When the file was made. The framework's creation time is here the time of the file's last
// status change, which every rename of the stored name moves; the file system's birth time, where
// it keeps one, stays.
juce::Time madeAt (const juce::File& file)
{
#if defined(STATX_BTIME)
    struct statx info = {};
    if (statx (AT_FDCWD, file.getFullPathName().toRawUTF8(), 0, STATX_BTIME, &info) == 0 &&
        (info.stx_mask & STATX_BTIME) != 0)
        return juce::Time ((juce::int64)info.stx_btime.tv_sec * 1000 +
                           (juce::int64)info.stx_btime.tv_nsec / 1000000);
#endif
    return file.getCreationTime();
}
} // namespace

PcListComponentBase::PcListComponentBase (const ItemKind& kind, PcListModel& model,
                                          std::initializer_list<Column> columns, Options options)
    : m_kind (kind), m_model (model), m_options (std::move (options)),
      m_thread (kind.listThreadName)
{
    if (!m_options.isSignedIn)
        m_options.isSignedIn = []
        {
            auto* user = LogSender::getUserInfo();
            return user != nullptr && user->isLoggedIn();
        };

    m_pFileList = std::make_unique<AppFileList> (
        kind.fileFilterPattern(), kind.fileFilterDescription(), m_thread, m_options.clock);

    m_pTable = std::make_unique<juce::TableListBox> (juce::String(), nullptr);
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);

    m_thread.startThread (juce::Thread::Priority::low);
    m_pFileList->addChangeListener (this);

    m_pTable->setModel (&m_model);
    m_pTable->setHeaderHeight (23);
    m_pTable->setRowHeight (21);
    auto& header = m_pTable->getHeader();
    for (const auto& column : columns)
        header.addColumn (column.name, column.id, column.width, column.minimumWidth,
                          column.maximumWidth, juce::TableHeaderComponent::defaultFlags);
    header.setPopupMenuActive (false);
    m_pTable->setMultipleSelectionEnabled (false);
    addAndMakeVisible (*m_pTable);

    const auto folder = m_options.folder != juce::File()
                            ? m_options.folder
                            : DirectorySettingManager::currentDataDirectoryFile();
    m_pFileList->pointAt (folder);
}

PcListComponentBase::~PcListComponentBase()
{
    m_pTable->setModel (nullptr);
    m_pTable.reset();
    m_pFileList->removeChangeListener (this);
    m_pFileList.reset();
    infra::ThreadTools::stopThreadAndWait (m_thread, kThreadStopMs,
                                           "PcListComponentBase::~PcListComponentBase()");
}

//==============================================================================
void PcListComponentBase::updateList()
{
    m_pendingSelection = juce::File();
    m_pFileList->refresh();
    requestSortByName();
    m_pTable->updateContent();
    m_pTable->deselectAllRows();
}

void PcListComponentBase::pointAt (const juce::File& folder)
{
    m_pFileList->pointAt (folder);
}

int PcListComponentBase::selectedRow() const
{
    const int row = m_pTable->getSelectedRow();
    return m_model.getIdOfRow (row) >= 0 ? row : -1;
}

juce::String PcListComponentBase::getSelectedName() const
{
    return m_model.getNameOfRow (selectedRow());
}

juce::File PcListComponentBase::getSelectedFile() const
{
    const auto file = m_model.getFileOfRow (selectedRow());
    return file.existsAsFile() ? file : juce::File();
}

int PcListComponentBase::getSelectedCount() const
{
    const int row = selectedRow();
    return row < 0 ? -1 : m_model.getCountOfRow (row);
}

//==============================================================================
void PcListComponentBase::changeListenerCallback (juce::ChangeBroadcaster*)
{
    rebuild();
}

void PcListComponentBase::requestSortByName()
{
    // Backwards first, so that the request reaches the model even when the name column is
    // already the ascending sort column.
    auto& header = m_pTable->getHeader();
    header.setSortColumnId (kNameColumnId, false);
    header.setSortColumnId (kNameColumnId, true);
}

void PcListComponentBase::rebuild()
{
    const juce::MessageManagerLock lock;

    auto wanted = m_model.getFileOfRow (selectedRow());
    if (wanted == juce::File())
        wanted = m_pendingSelection;

    juce::Array<PcListModel::Row> rows;
    if (!m_kind.needsSignIn || m_options.isSignedIn())
    {
        const int n = m_pFileList->getNumFiles();
        for (int i = 0; i < n; ++i)
        {
            const auto file = m_pFileList->getFile (i);
            const auto header = library::readBlockFileHeader (file, m_kind.maxNameLength);
            if (!header.isBlockFile)
                continue;
            rows.add ({i, header.name, header.followingCount,
                       madeAt (file).formatted ("%Y/%m/%d %H:%M:%S"), file});
        }
    }

    m_model.setRows (rows);
    // Sorted here at once as well, so the selection below finds its row; the header's request
    // sorts the same way again when it arrives.
    m_model.sortOrderChanged (kNameColumnId, true);
    requestSortByName();
    m_pTable->updateContent();

    const auto folderPath = m_pFileList->getDirectory().getFullPathName();
    if (!folderPath.equalsIgnoreCase (m_shownFolderPath))
    {
        m_shownFolderPath = folderPath;
        m_pendingSelection = juce::File();
        m_pTable->deselectAllRows();
        return;
    }

    const int row = m_model.findRowOfFile (wanted);
    if (row >= 0)
    {
        m_pendingSelection = juce::File();
        m_pTable->selectRow (row);
    }
    else
    {
        m_pendingSelection = m_pFileList->isStillLoading() ? wanted : juce::File();
        m_pTable->deselectAllRows();
    }
}

//==============================================================================
void PcListComponentBase::paint (juce::Graphics& g)
{
    g.setColour (juce::Colours::black);
    g.drawRect (getLocalBounds(), 1);
}

void PcListComponentBase::resized()
{
    m_pTable->setBounds (getLocalBounds().reduced (1));
}
