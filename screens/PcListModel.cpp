#include "screens/PcListModel.h"

#include "screens/ZarroListCells.h"

PcListModel::~PcListModel() = default;

void PcListModel::setRows (const juce::Array<Row>& rows)
{
    clearItems();
    m_files.clear();
    for (const auto& row : rows)
    {
        m_files[row.id] = row.file;
        addItem (row);
    }
}

juce::File PcListModel::getFileOfRow (int row) const
{
    const int id = getIdOfRow (row); // -1 when the row is out of range
    if (id < 0)
        return {};
    const auto it = m_files.find (id);
    return it != m_files.end() ? it->second : juce::File();
}

int PcListModel::findRowOfFile (const juce::File& file) const
{
    if (file == juce::File())
        return -1;
    for (int row = 0; getIdOfRow (row) >= 0; ++row)
        if (getFileOfRow (row) == file)
            return row;
    return -1;
}

void PcListModel::paintRowBackground (juce::Graphics& g, int, int width, int height,
                                      bool rowIsSelected)
{
    zarrolist::paintRowBackground (g, width, height, rowIsSelected);
}
