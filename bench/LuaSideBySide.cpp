/*
 * Runs the benchmarks' Lua chunks under the linked Lua 5.4 and under LuaJIT with its compiler off,
 * and reports qem's time against each. Both runners load the chunk once, then call its global run
 * once per benchmark iteration and drop the result. LuaJIT is opened at run time and its entry
 * points are looked up by name; a missing library makes its benchmarks skip. RatioReporter prints
 * the usual console output and records each repetition's time per iteration. It pairs runs named
 * X_Qem with X_Lua and X_LuaJit. SideBySideMain adds default flags, runs every benchmark, then
 * prints the ratios.
 */
#include "LuaSideBySide.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

void RunLuaBenchmark(benchmark::State& state, const std::string& chunk) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    // Running the chunk defines run. A failure throws with Lua's message, which is on top of the
    // stack.
    if (luaL_dostring(L, chunk.c_str()) != LUA_OK) throw std::runtime_error(lua_tostring(L, -1));
    for (auto _ : state) {
        lua_getglobal(L, "run");
        // Asks for one result, which the next line pops so the stack does not grow over the
        // iterations.
        if (lua_pcall(L, 0, 1, 0) != LUA_OK) throw std::runtime_error(lua_tostring(L, -1));
        lua_pop(L, 1);
    }
    lua_close(L);
}

namespace {

// The few entry points of LuaJIT's C interface (Lua 5.1's) that the runner
// calls, looked up in its library.
struct LuaJit {
    using State = struct lua_State;
    State* (*newstate)();
    void (*openlibs)(State*);
    int (*loadstring)(State*, const char*);
    int (*pcall)(State*, int, int, int);
    void (*getfield)(State*, int, const char*);
    void (*settop)(State*, int);
    const char* (*tolstring)(State*, int, size_t*);
    void (*close)(State*);
    static constexpr int kGlobals = -10002;  // LUA_GLOBALSINDEX of Lua 5.1

    // Runs the chunk; throws with LuaJIT's message when it fails.
    void Run(State* L, const char* chunk) const {
        if (loadstring(L, chunk) != 0 || pcall(L, 0, 0, 0) != 0) throw std::runtime_error(tolstring(L, -1, nullptr));
    }
};

// LuaJIT, loaded once; null when its library is missing. RTLD_DEEPBIND:
// its own calls of the C names it shares with Lua 5.4 stay inside it.
const LuaJit* LoadLuaJit() {
    static const LuaJit* const jit = []() -> const LuaJit* {
        // RTLD_NOW resolves every symbol when the library loads, not on first call.
        void* lib = dlopen(LUAJIT_LIBRARY, RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
        if (!lib) return nullptr;
        // Static, so the returned pointer stays valid for the whole process.
        static LuaJit j;
        auto find = [lib](auto& f, const char* name) {
            // Casts the looked-up address to the exact pointer type of the member being filled.
            f = reinterpret_cast<std::remove_reference_t<decltype(f)>>(dlsym(lib, name));
            return f != nullptr;
        };
        // && stops at the first missing name. Any miss makes the cached answer null for good.
        const bool all = find(j.newstate, "luaL_newstate") && find(j.openlibs, "luaL_openlibs") &&
                         find(j.loadstring, "luaL_loadstring") && find(j.pcall, "lua_pcall") &&
                         find(j.getfield, "lua_getfield") && find(j.settop, "lua_settop") &&
                         find(j.tolstring, "lua_tolstring") && find(j.close, "lua_close");
        return all ? &j : nullptr;
    }();
    return jit;
}

}  // namespace

void RunLuaJitBenchmark(benchmark::State& state, const std::string& chunk) {
    const LuaJit* jit = LoadLuaJit();
    if (!jit) {
        state.SkipWithError("LuaJIT's library is not installed");
        return;
    }
    LuaJit::State* L = jit->newstate();
    jit->openlibs(L);
    // The compiler is switched off before the chunk loads, so its functions run in the
    // interpreter, as the "LuaJIT -joff" column says.
    jit->Run(L, "jit.off()");
    jit->Run(L, chunk.c_str());
    for (auto _ : state) {
        jit->getfield(L, LuaJit::kGlobals, "run");
        if (jit->pcall(L, 0, 1, 0) != 0) throw std::runtime_error(jit->tolstring(L, -1, nullptr));
        // Clears run's result, keeping the stack empty between iterations.
        jit->settop(L, 0);
    }
    jit->close(L);
}

namespace {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            // Keeps only iteration runs, not the aggregates that repetitions add, and skips runs
            // with no iterations.
            if (r.run_type != Run::RT_Iteration || r.iterations == 0) continue;
            // Wall time per iteration of one repetition: for example 2.0 s over 4 iterations gives
            // 0.5 s.
            const double seconds = r.real_accumulated_time / static_cast<double>(r.iterations);
            m_seconds[r.run_name.function_name].push_back(seconds);
        }
    }
    void PrintRatios() const {
        std::printf("\nqem time / other time, median of the repetitions\n"
                    "(in brackets: the slowest qem repetition against the other's median):\n");
        std::printf("  %-32s %-16s %-16s\n", "", "Lua 5.4", "LuaJIT -joff");
        for (const auto& [name, seconds] : m_seconds) {
            const std::string suffix = "_Qem";
            const size_t at = name.find(suffix);
            // Only the first "_Qem" is checked, and it must end the name.
            if (at == std::string::npos || at + suffix.size() != name.size()) continue;
            const std::string group = name.substr(0, at);
            std::printf("  %-32s %-16s %-16s\n", group.c_str(), Ratio(seconds, group + "_Lua").c_str(),
                        Ratio(seconds, group + "_LuaJit").c_str());
        }
    }

private:
    // Takes a copy so that sorting leaves the stored times in order. For example, {3, 1, 2, 4}
    // sorts to 1, 2, 3, 4, and the median is (2 + 3) / 2 = 2.5.
    static double Median(std::vector<double> v) {
        std::sort(v.begin(), v.end());
        const size_t n = v.size();
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    }
    std::string Ratio(const std::vector<double>& qem, const std::string& other) const {
        auto it = m_seconds.find(other);
        // "-" marks a side with no recorded times.
        if (it == m_seconds.end() || it->second.empty() || qem.empty()) return "-";
        const double worst = *std::max_element(qem.begin(), qem.end()) / Median(it->second);
        char text[64];
        // For example, qem medians of 2 s against 4 s print "0.50", with the slowest qem
        // repetition over 4 s in brackets.
        std::snprintf(text, sizeof text, "%.2f (%.2f)", Median(qem) / Median(it->second), worst);
        return text;
    }

    // Seconds per iteration, one entry per repetition, keyed by benchmark name. The map prints the
    // groups in name order.
    std::map<std::string, std::vector<double>> m_seconds;
};

}  // namespace

int SideBySideMain(int argc, char** argv) {
    // Five repetitions unless asked otherwise, interleaved at random so that
    // a change of the machine's load falls on every side alike.
    std::vector<char*> args(argv, argv + argc);
    std::string repetitions = "--benchmark_repetitions=5";
    std::string interleaving = "--benchmark_enable_random_interleaving=true";
    for (std::string* flag : {&repetitions, &interleaving}) {
        // The key is the flag up to its "=", such as "--benchmark_repetitions".
        const std::string key = flag->substr(0, flag->find('='));
        bool given = false;
        // rfind(key, 0) == 0 tests whether the argument starts with the key, so any value the user
        // gives wins.
        for (int i = 1; i < argc; ++i) given = given || std::string(argv[i]).rfind(key, 0) == 0;
        // Points into the flag's string, which lives until this function returns, past the
        // benchmark library's use of it.
        if (!given) args.push_back(&(*flag)[0]);
    }
    argc = static_cast<int>(args.size());
    argv = args.data();
    // Initialize parses the library's flags from the extended argument list.
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
