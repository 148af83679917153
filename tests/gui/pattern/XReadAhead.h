// Reads what has arrived on the application's X connection into Xlib's queue without handing it
// to the framework, as some of the framework's own requests do outside its reading loop (a
// separate file because the X headers' macros clash with GoogleTest's).
#pragma once

namespace morlaine::test
{
// Waits up to timeoutMs until a client message of the type (an atom's name) waits in Xlib's
// queue, read there with everything that came before it; true once it does.
bool readXMessageAhead (const char* messageType, int timeoutMs);
} // namespace morlaine::test
