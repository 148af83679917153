// What every fuzz target shares: the framework started once per process with a private home
// folder (so nothing touches the user's files), a JUCE assertion or a broken rule turned into an
// abort that libFuzzer reports as a finding, a scratch folder, and a message pump for the targets
// whose code needs the message thread.
//
// Each target defines LLVMFuzzerTestOneInput and calls morlaine::fuzz::start() first (it does the
// set-up on the first call only). Targets run one input at a time on libFuzzer's thread, which is
// also the framework's message thread.
#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <functional>

namespace morlaine::fuzz
{
// Starts the framework (message manager on this thread), points HOME and XDG_CONFIG_HOME at a
// fresh temporary folder and silences the diagnostic log. Idempotent.
void start();

// Aborts with the message when the rule does not hold: a finding.
void require (bool rule, const char* what);
void require (bool rule, const juce::String& what);

// A folder of this process, emptied by clearScratch().
juce::File scratch();
void clearScratch();

// Runs the message loop until the condition holds or the time passes; returns the condition.
bool pumpUntil (const std::function<bool()>& condition, int timeoutMs);
void pumpFor (int ms);

// True when every byte is printable ASCII or a blank.
bool isPrintableAscii (const juce::String& text);

// True when the text's bytes are well-formed UTF-8.
bool isWellFormedUtf8 (const juce::String& text);

// The bytes as a block.
juce::MemoryBlock block (const std::uint8_t* data, size_t size);
} // namespace morlaine::fuzz
