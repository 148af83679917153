/*
 * Destroying a listener drops it from every engine still holding it.
 */
#include "protocol/HidSequenceManagerListener.h"

#include "protocol/HidSequenceManager.h"

HidSequenceManagerListener::~HidSequenceManagerListener()
{
    HidSequenceManager::removeListenerFromAllEngines (this);
}
