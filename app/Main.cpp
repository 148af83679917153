// The program's entry point: the framework's standard application start.
#include "app/VESKAR_QN5_Application.h"

START_JUCE_APPLICATION (VESKAR_QN5_Application)
