#include "app/EngineShutdown.h"

#include "infra/ThreadTools.h"
#include "infra/ZnqLog.h"
#include "protocol/HidSequenceManager.h"

void EngineShutdown::stopActivity (HidSequenceManager& engine, int pacerStopMs,
                                   int taskThreadStopMs)
{
    engine.stopTimer (HidSequenceManager::kImportProgressTimer);
    engine.stopTimer (HidSequenceManager::kExportProgressTimer);
    engine.stopTimer (HidSequenceManager::kChordsetTimeoutTimer);

    // The pacer first: it hands exchanges to the task thread's state.
    if (auto* pacer = engine.getRequestor())
    {
        if (!infra::ThreadTools::stopThreadGently (*pacer, pacerStopMs))
        {
            infra::ZnqLog::printf ("The pacer did not end within %d ms; waiting for it.",
                                   pacerStopMs);
            pacer->waitForThreadToExit (-1);
        }
    }

    engine.stopTaskThread (taskThreadStopMs,
                           "static void EngineShutdown::stopActivity(HidSequenceManager &, int, "
                           "int)");
}
