// Runs Lua 5.4 and LuaJIT's interpreter beside the machine in one benchmark
// program, and prints the time ratios of each group at the end.
#pragma once

#include <benchmark/benchmark.h>

#include <string>

// Runs the Lua chunk once per iteration; the chunk must define a global
// function "run" that does the work.
void RunLuaBenchmark(benchmark::State& state, const std::string& chunk);

// The same chunk under LuaJIT with its compiler off (as `luajit -joff`): its
// interpreter alone. LuaJIT is loaded at run time into a namespace of its
// own, since it exports the same C names as Lua 5.4; the benchmark is
// skipped when its library is not installed.
void RunLuaJitBenchmark(benchmark::State& state, const std::string& chunk);

// Main for a side-by-side benchmark program: runs everything, then for each
// group named BM_<X>_Qem / BM_<X>_Lua / BM_<X>_LuaJit prints the ratios
// qem/Lua and qem/LuaJIT of the median times, and of qem's slowest
// repetition against the other's median.
int SideBySideMain(int argc, char** argv);
