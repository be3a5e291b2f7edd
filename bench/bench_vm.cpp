// The machine against Lua 5.4 and LuaJIT's interpreter on the same
// programs, all in this process.
#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "BenchPrograms.h"
#include "LuaSideBySide.h"
#include "runtime/script/byteBuffer.h"
#include "vm/VirtualMachine.h"

using namespace qemtest;

namespace {

// A machine with the program started, ready to call RUN.
class BenchMachine {
public:
    explicit BenchMachine(const BenchProgram& program) : m_program(program) {
        ProgramBuilder b;
        b.Return();
        program.build(b);
        m_vm.SetOutputStream(&m_out, false);
        // The native class of the native method calls.
        m_vm.RegisterClass(new byteBuffer::CRegister());
        std::shared_ptr<VmProgram> p = b.Build();
        if (!p || !m_vm.StartProgram(p)) throw std::runtime_error("program refused: " + b.LastError());
        m_run = m_vm.FindFunction("RUN");
    }
    // Runs RUN once and checks its result.
    void Run() {
        CVmValue* r = m_vm.CallFunction(m_run);
        if (!r || r->type != VmValueType::Integer || r->asInt != m_program.expected)
            throw std::runtime_error("wrong result: " + m_out.str());
    }

private:
    const BenchProgram& m_program;
    std::ostringstream m_out;
    CVirtualMachine m_vm;
    int32_t m_run = -1;
};

void RunMachine(benchmark::State& state, const BenchProgram& program) {
    BenchMachine machine(program);
    for (auto _ : state) machine.Run();
}

}  // namespace

int main(int argc, char** argv) {
    // QEM_BENCH_ONCE=<program>: only run that program once on the machine (to
    // count its instructions: valgrind --tool=callgrind --collect-atstart=no
    // --toggle-collect='CVirtualMachine::Execute(CVirtualMachine*, bool)').
    if (const char* name = std::getenv("QEM_BENCH_ONCE")) {
        for (const BenchProgram& p : BenchPrograms())
            if (std::string(p.name) == name) BenchMachine(p).Run();
        return 0;
    }
    for (const BenchProgram& p : BenchPrograms()) {
        benchmark::RegisterBenchmark((std::string("BM_") + p.name + "_Qem").c_str(),
                                     [&p](benchmark::State& state) { RunMachine(state, p); })
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("BM_") + p.name + "_Lua").c_str(),
                                     [&p](benchmark::State& state) { RunLuaBenchmark(state, p.lua); })
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("BM_") + p.name + "_LuaJit").c_str(),
                                     [&p](benchmark::State& state) { RunLuaJitBenchmark(state, p.lua); })
            ->Unit(benchmark::kMillisecond);
    }
    return SideBySideMain(argc, argv);
}
