#include "online/service/OnlineIo.h"

#include "infra/CheckedFileWrite.h"
#include "infra/FileTools.h"
#include "infra/JsonTools.h"
#include "infra/TextTools.h"

namespace online
{
bool writeWholeFile (const juce::File& file, const void* data, size_t size, int mode)
{
    // The application's one checked write: a hidden sibling, synced and size-checked, renamed
    // over the file.
    const auto access = (mode & 077) == 0 ? infra::CheckedFileWrite::Access::kPrivate
                                          : infra::CheckedFileWrite::Access::kShared;
    return infra::CheckedFileWrite::replaceAtomically (file, data, size, access).wasOk();
}

bool writeWholeFile (const juce::File& file, const juce::String& text, int mode)
{
    return writeWholeFile (file, text.toRawUTF8(), text.getNumBytesAsUTF8(), mode);
}

bool makePrivateFolder (const juce::File& folder)
{
    return infra::FileTools::createPrivateFolder (folder);
}

juce::var parseJson (const juce::String& text)
{
    // The application's one bounded JSON reader: the nesting is checked before anything is
    // parsed, and members without a name are skipped.
    return infra::JsonTools::parse (text);
}

juce::var parseJson (const void* data, size_t size)
{
    return parseJson (infra::TextTools::fromUtf8Lossy (static_cast<const char*> (data), size));
}
} // namespace online
