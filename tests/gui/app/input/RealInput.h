// Real mouse and key events on the test's X server (the XTest extension), for the few tests that
// must go the whole way a user's typing goes: X server, the framework's key handling, focus, the
// editors, and the Return shortcut of a button (which reads the key state the server reports).
// Message thread; each call pumps messages until the events have been handled.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace realinput
{
// False without an X server that has the extension.
bool available();

// Moves the pointer to the centre of the component and clicks the left button.
void click (juce::Component& target);

// Types ASCII text as key presses (shift where the character needs it).
void type (const juce::String& text);

// Presses and releases one key given by its X keysym name ("Return", "Tab").
void key (const char* keysymName);
} // namespace realinput
