// Says how a benchmark program was built, so that no figure from an unoptimised tree is taken for
// a real one: a Debug tree runs these programs four to five times slower than a Release tree.
//
// announceBenchBuild() prints one line at start (with a warning line when the program was built
// without optimisation) and adds the same facts to the benchmark library's context, so they
// appear in the report header and in its JSON output; benchBuildSummary() gives the line again
// for the program's own closing output. Header only; call from main, on one thread.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace morlaine::bench
{
constexpr bool kBuiltWithOptimisation =
#if defined(__OPTIMIZE__)
    true;
#else
    false;
#endif

constexpr bool kBuiltWithAssertions =
#if defined(NDEBUG)
    false;
#else
    true;
#endif

inline std::string benchBuildSummary()
{
    std::string s = kBuiltWithOptimisation ? "optimised" : "NOT optimised";
    s += kBuiltWithAssertions ? ", assertions on" : ", assertions off";
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    s += ", sanitizer on";
#endif
    return s;
}

inline void printBenchBuild (const char* program)
{
    std::printf ("%s: build %s\n", program, benchBuildSummary().c_str());
    if (!kBuiltWithOptimisation)
        std::printf ("WARNING: %s was built without optimisation; its timings are not those of a "
                     "Release tree and must not be quoted (configure with "
                     "-DCMAKE_BUILD_TYPE=Release)\n",
                     program);
    std::fflush (stdout);
}

// Call after benchmark::Initialize and before RunSpecifiedBenchmarks.
inline void announceBenchBuild (const char* program)
{
    printBenchBuild (program);
    benchmark::AddCustomContext ("build", benchBuildSummary());
    if (!kBuiltWithOptimisation)
        benchmark::AddCustomContext ("WARNING", "built without optimisation: timings not valid");
}
} // namespace morlaine::bench
