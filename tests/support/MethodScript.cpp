/*
 * Builds one script function at a time as bytecode through a ProgramBuilder, calling objects the
 * way compiled scripts do. Every helper claims the next local from a fixed reserve and emits its
 * result there, while L(1) holds the Array of records that Finish returns. Calls push their
 * arguments last-first, pop the result, and then PopOutputs takes output parameters back off the
 * stack. Then closes a function and restarts the local count, and Program and File close the
 * current one before building.
 */
#include "support/MethodScript.h"

#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "vm/VirtualMachine.h"
#include "vm/VmRegister.h"

namespace qemtest {

MethodScript::MethodScript(const std::string& function, int locals) : m_locals(locals) {
    m_b.Return();
    Start(function, 0);
}

void MethodScript::Start(const std::string& function, int16_t params) {
    m_b.Function(function, params);
    // The reserve covers every local up front, and L(1) becomes the empty records Array, so the
    // first NewLocal answers L(2).
    m_b.Emit(OP_RESERVE, I(m_locals));
    m_b.Emit(OP_ARRAY, I(0), None(), L(1));
    m_used = 1;
    m_finished = false;
}

void MethodScript::Then(const std::string& function, int16_t params) {
    Finish();
    Start(function, params);
}

Opnd MethodScript::NewLocal() {
    // With the default of 200, locals L(2) to L(200) are available: 199 calls succeed and the
    // 200th throws.
    if (m_used >= m_locals) throw std::length_error("MethodScript: out of locals");
    return L(++m_used);
}

Opnd MethodScript::New(const std::string& className, const std::vector<Opnd>& args) {
    const Opnd object = NewLocal();
    m_b.CallNative(className, args, object);
    return object;
}

Opnd MethodScript::Global(const std::string& name, const std::vector<Opnd>& args) {
    const Opnd result = NewLocal();
    m_b.CallNative(VmUpperName(name.c_str()), args, result);
    return result;
}

Opnd MethodScript::Global(const std::string& name, const std::vector<Opnd>& args,
                          const std::vector<std::pair<int, Opnd>>& outs) {
    const Opnd result = NewLocal();
    // Pushed last-first so parameter 1 ends on top, which PopOutputs relies on.
    for (auto it = args.rbegin(); it != args.rend(); ++it) m_b.Push(*it);
    const int32_t count = static_cast<int32_t>(args.size());
    m_b.Emit(OP_CALL_NATIVE, I(m_b.Native(VmUpperName(name.c_str()))), None(), I(count));
    // The result comes off first, and the arguments stay on the stack until PopOutputs clears
    // them.
    m_b.Emit(OP_POP_INTO, result);
    PopOutputs(count, outs);
    return result;
}

void MethodScript::PopOutputs(int32_t count, const std::vector<std::pair<int, Opnd>>& outs) {
    // Parameter 1 is on top.
    int32_t next = 1;
    for (const auto& [k, out] : outs) {
        // Entries out of ascending order, repeated, or outside 1..count are skipped. For count 4
        // with outputs 2 and 4, the steps are: pop 1, take 2, pop 1, take 4, with nothing left
        // over. With no outputs, all 4 are popped at the end.
        if (k < next || k > count) continue;
        if (k > next) m_b.Emit(OP_POP, I(k - next));
        m_b.Emit(OP_POP_INTO, out);
        next = k + 1;
    }
    if (count >= next) m_b.Emit(OP_POP, I(count - next + 1));
}

Opnd MethodScript::Call(const Opnd& object, const std::string& method, const std::vector<Opnd>& args, int outParam,
                        const Opnd& out) {
    std::vector<std::pair<int, Opnd>> outs;
    // An outParam below 1 means no output.
    if (outParam >= 1) outs.emplace_back(outParam, out);
    return Call(object, method, args, outs);
}

Opnd MethodScript::Call(const Opnd& object, const std::string& method, const std::vector<Opnd>& args,
                        const std::vector<std::pair<int, Opnd>>& outs) {
    const Opnd result = NewLocal();
    for (auto it = args.rbegin(); it != args.rend(); ++it) m_b.Push(*it);
    const int32_t count = static_cast<int32_t>(args.size());
    m_b.Emit(OP_METHOD_CALL, object, I(m_b.MethodName(method)), I(count));
    m_b.Emit(OP_POP_INTO, result);
    PopOutputs(count, outs);
    return result;
}

std::vector<Opnd> MethodScript::CallOutputs(const Opnd& object, const std::string& method, int count) {
    std::vector<Opnd> locals;
    std::vector<std::pair<int, Opnd>> outs;
    for (int k = 1; k <= count; ++k) {
        // Each output local starts at -1, is passed as the argument for its own parameter, and is
        // refilled from that slot after the call.
        locals.push_back(Local(VInt(-1)));
        outs.push_back({k, locals.back()});
    }
    Call(object, method, locals, outs);
    return locals;
}

Opnd MethodScript::MemberRead(const Opnd& object, const std::string& member) {
    const Opnd v = Local(VInt(-1));
    m_b.Emit(OP_MEMBER_READ, object, I(m_b.MethodName(member)), v);
    return v;
}

Opnd MethodScript::Local(const Opnd& v) {
    const Opnd s = NewLocal();
    m_b.Emit(OP_COPY, v, None(), s);
    return s;
}

Opnd MethodScript::Blanks(int32_t n) {
    const Opnd s = NewLocal();
    m_b.Emit(OP_SPACE, VInt(n), None(), s);
    return s;
}

Opnd MethodScript::Left(const Opnd& text, const Opnd& count) {
    const Opnd s = NewLocal();
    m_b.Emit(OP_LEFT, text, count, s);
    return s;
}

Opnd MethodScript::Plus(const Opnd& v, int32_t n) {
    const Opnd s = NewLocal();
    m_b.Emit(OP_ADD, v, VInt(n), s);
    return s;
}

void MethodScript::Record(const Opnd& v) {
    // Kept in L(1) for the returned Array and also printed, one value per line.
    m_b.Emit(OP_ARRAY_APPEND, v, None(), L(1));
    m_b.Emit(OP_OUTPUT, v);
    m_b.Emit(OP_OUTPUT, VStr("\n"));
}

void MethodScript::Print(const char* text) { m_b.Emit(OP_OUTPUT, VStr(text)); }

void MethodScript::Finish() {
    // The return is emitted once per function; Start clears the flag for the next one.
    if (m_finished) return;
    m_finished = true;
    m_b.Return(L(1));
}

std::shared_ptr<VmProgram> MethodScript::Program() {
    Finish();
    return m_b.Build();
}

std::vector<uint8_t> MethodScript::File() {
    Finish();
    return m_b.WriteFile();
}

std::string RunMain(const std::function<void(MethodScript&)>& build, const std::vector<CVmRegisterClass*>& classes,
                    CVmRegisterFunction* functions) {
    MethodScript s("MAIN");
    build(s);
    std::ostringstream out;
    CVirtualMachine vm;
    vm.SetOutputStream(&out, false);
    for (CVmRegisterClass* c : classes) vm.RegisterClass(c);
    if (functions) vm.RegisterFunctions(functions);
    std::shared_ptr<VmProgram> p = s.Program();
    // EXPECT_TRUE only records a failure, so MAIN is still called after a failed start.
    EXPECT_TRUE(p && vm.StartProgram(p));
    vm.CallFunctionByName("MAIN");
    return out.str();
}

std::string FirstError(const std::string& output) {
    const size_t at = output.find("ERROR");
    if (at == std::string::npos) return "";
    const size_t from = output.find("): ", at) + 3;
    return output.substr(from, output.find('\n', from) - from);
}

int StripWarnings(std::string& output, const std::string& text) {
    const std::string warning = "\nVirtualMachine WARNING (line 0): " + text;
    int n = 0;
    for (size_t at; (at = output.find(warning)) != std::string::npos; ++n) output.erase(at, warning.size());
    return n;
}

}  // namespace qemtest
