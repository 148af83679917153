// Windows of these tests (the dialogs) open on a bare virtual X server: its atoms are prepared
// before the framework opens its own connection (see widgets/XServerAtoms.h).
#include "widgets/XServerAtoms.h"

namespace
{
const bool atomsPrepared = XServerAtoms::prepareBeforeFirstWindow();
} // namespace
