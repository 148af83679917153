#include "app/EngineShutdown.h"

#include "infra/ThreadTools.h"
#include "protocol/HidSequenceManager.h"

void EngineShutdown::stopActivity (HidSequenceManager& engine, Limits limits)
{
    engine.stopTimer (HidSequenceManager::kImportProgressTimer);
    engine.stopTimer (HidSequenceManager::kExportProgressTimer);
    engine.stopTimer (HidSequenceManager::kChordsetTimeoutTimer);

    // The pacer first: it hands exchanges to the task thread's state.
    if (auto* pacer = engine.getRequestor())
        infra::ThreadTools::stopThreadAndWait (
            *pacer, limits.pacerStopMs,
            "static void EngineShutdown::stopActivity(HidSequenceManager &, Limits)");

    engine.stopTaskThread (
        limits.taskThreadStopMs,
        "static void EngineShutdown::stopActivity(HidSequenceManager &, Limits)");
}
