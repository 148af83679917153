// File writing and JSON reading for the sign-in and the Information page.
//
// writeWholeFile replaces a file's whole content in one step through the application's checked
// write (infra::CheckedFileWrite::replaceAtomically): a reader sees the old content or the new
// one, never a part. A symbolic link at the target is replaced, not followed.
//
// parseJson reads outside text (service replies, the simulator's announcement file) with
// infra::JsonTools: text that is not JSON or nested deeper than kMaxJsonDepth gives a void var,
// and members without a name are skipped, so a hostile reply can neither overrun a string,
// exhaust the stack nor trip the framework's identifier check.
//
// Any thread; no state.
#pragma once

#include "infra/JsonTools.h"

#include <juce_core/juce_core.h>

namespace online
{
// Nesting deeper than this is refused (the limit of the application's JSON reader).
constexpr int kMaxJsonDepth = infra::JsonTools::kMaxDepth;

// Replaces the file's content with the bytes; a mode without group or other bits (0600) makes a
// private file, any other the user's umask decides. Returns false, leaving the old file as it was,
// when anything fails.
[[nodiscard]] bool writeWholeFile (const juce::File& file, const void* data, size_t size,
                                   int mode = 0600);
[[nodiscard]] bool writeWholeFile (const juce::File& file, const juce::String& text,
                                   int mode = 0600);

// Creates the folder (missing parents with the umask) so that only its owner may enter it (0700),
// and narrows an existing one to 0700 (infra::FileTools::createPrivateFolder).
[[nodiscard]] bool makePrivateFolder (const juce::File& folder);

// The parsed document, or a void var when the text is not a JSON document within the limits.
juce::var parseJson (const juce::String& text);
// The same from raw bytes (bytes that are not UTF-8 become '?').
juce::var parseJson (const void* data, size_t size);
} // namespace online
