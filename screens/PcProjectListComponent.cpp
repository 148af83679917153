#include "screens/PcProjectListComponent.h"

PcProjectListComponent::PcProjectListComponent()
    : PcProjectListComponent (*PcProjectListModel::getInstance(), {})
{
}

PcProjectListComponent::PcProjectListComponent (PcProjectListModel& model, Options options)
    : PcListComponentBase (ItemKind::project(), model,
                           {{"Project Name", PcProjectListModel::kNameColumn, 230, 190, 360},
                            {"Patterns", PcProjectListModel::kPatternsColumn, 60, 40, 50},
                            {"Creation Time", PcProjectListModel::kDateColumn, 90, 90, 130}},
                           std::move (options))
{
}

PcProjectListComponent::~PcProjectListComponent() = default;
