// The console output options that the benchmark library's own reporter takes from
// --benchmark_color (auto, true or false; BENCHMARK_COLOR in the environment) and
// --benchmark_counters_tabular, for the programs' custom console reporters, whose default
// constructor would colour the output whatever the flag says. Call it after
// benchmark::Initialize, which reads the flags.
#pragma once

#include <benchmark/benchmark.h>

namespace benchmark::internal {
// Exported by the benchmark library (the function its default console reporter is made with) but
// not declared in its public header.
ConsoleReporter::OutputOptions GetOutputOptions(bool force_no_color);
} // namespace benchmark::internal

inline benchmark::ConsoleReporter::OutputOptions ConsoleOptionsFromFlags() {
    return benchmark::internal::GetOutputOptions(false);
}
