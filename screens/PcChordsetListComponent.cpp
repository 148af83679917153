#include "screens/PcChordsetListComponent.h"

PcChordsetListComponent::PcChordsetListComponent()
    : PcChordsetListComponent (*PcChordsetListModel::getInstance(), {})
{
}

PcChordsetListComponent::PcChordsetListComponent (PcChordsetListModel& model, Options options)
    : PcListComponentBase (ItemKind::chordset(), model,
                           {{"Chordset Name", PcChordsetListModel::kNameColumn, 230, 190, 360},
                            {"Creation Time", PcChordsetListModel::kDateColumn, 90, 90, 130}},
                           std::move (options))
{
}

PcChordsetListComponent::~PcChordsetListComponent() = default;
