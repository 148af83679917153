#include "screens/ChordsetView.h"

#include "library/ChordsetDataManager.h"

using itemscreen::eOperation;

ChordsetView::ChordsetView (Services services)
    : ItemView (refViewID(), ItemKind::chordset(), std::move (services))
{
    Parts parts;
    parts.screenLookAndFeel = std::make_unique<ChordsetViewLookAndFeel>();
    parts.instrumentListLookAndFeel = std::make_unique<ZarroChordsetListLookAndFeel>();
    parts.computerListLookAndFeel = std::make_unique<PcChordsetListLookAndFeel>();
    parts.instrumentList = std::make_unique<ZarroChordsetListComponent>();
    parts.instrumentModel = ZarroChordsetListModel::getInstance();
    parts.computerList = std::make_unique<PcChordsetListComponent> (
        *PcChordsetListModel::getInstance(), listOptions());
    build (std::move (parts));
}

ChordsetView::~ChordsetView()
{
    tearDown();
}

ZarroChordsetListComponent& ChordsetView::getZarroList() const
{
    return static_cast<ZarroChordsetListComponent&> (getInstrumentList());
}

PcChordsetListComponent& ChordsetView::getPcList() const
{
    return static_cast<PcChordsetListComponent&> (getComputerList());
}

//==============================================================================
void ChordsetView::requestInfo()
{
    getEngine().requestGetChordsetInfo();
}

void ChordsetView::requestDelete (juce::uint8 id)
{
    getEngine().requestDeleteChordset (id);
}

void ChordsetView::requestRename (juce::uint8 id, const juce::String& name)
{
    getEngine().requestRenameChordset (id, name);
}

void ChordsetView::requestImport (juce::uint8 id, const juce::String& name)
{
    getEngine().requestImportChordsetData (id, name);
}

void ChordsetView::requestQueryExport (const juce::File& file, int)
{
    getEngine().requestQueryExportableChordset (file); // chordsets carry no count
}

const IInstrumentItemList& ChordsetView::instrumentRows() const
{
    return ZarroChordsetListModel::getInstance()->getList();
}

void ChordsetView::clearInstrumentRows()
{
    ZarroChordsetListModel::getInstance()->clear();
}

bool ChordsetView::nameExistsOnInstrument (const juce::String& name) const
{
    return ChordsetDataManager::getInstance()->isExistChordsetName (name);
}

int ChordsetView::itemInUseId() const
{
    return -1;
}

juce::StringArray ChordsetView::capacityTexts() const
{
    const int chordsets = ChordsetDataManager::getInstance()->m_remainingChordsets.load();
    return {chordsets == -1 ? juce::String ("--") : juce::String (chordsets)};
}

void ChordsetView::forgetCapacities()
{
    ChordsetDataManager::getInstance()->m_remainingChordsets = -1;
}

//==============================================================================
void ChordsetView::getChordsetInfoResponsed (int result, bool changed)
{
    onInfoResponsed (result, changed);
}

void ChordsetView::deleteChordsetResponsed (int result)
{
    onResult (eOperation::kDelete, result);
}

void ChordsetView::renameChordsetResponsed (int result)
{
    onResult (eOperation::kRename, result);
}

void ChordsetView::importChordsetDataResponsed (int result)
{
    onResult (eOperation::kImport, result);
}

void ChordsetView::queryExportChordsetResponsed (int result)
{
    onResult (eOperation::kQueryExport, result);
}

void ChordsetView::exportChordsetDataResponsed (int result)
{
    onResult (eOperation::kExport, result);
}

void ChordsetView::transferCanceled (unsigned char cmd)
{
    if (cmd == kImportChordsetData)
        onTransferCanceled (eOperation::kImport);
    else if (cmd == kExportChordsetData)
        onTransferCanceled (eOperation::kExport);
}

void ChordsetView::readChordsetFileErrorOccurred()
{
    onFileErrorOccurred ("readChordsetFileErrorOccurred");
}

void ChordsetView::deleteChordsetRequestStarted()
{
    onRequestStarted (eOperation::kDelete);
}

void ChordsetView::renameChordsetRequestStarted()
{
    onRequestStarted (eOperation::kRename);
}

void ChordsetView::importChordsetDataRequestStarted()
{
    onRequestStarted (eOperation::kImport);
}

void ChordsetView::exportChordsetDataRequestStarted()
{
    onRequestStarted (eOperation::kExport);
}
