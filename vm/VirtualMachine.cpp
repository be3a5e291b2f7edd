/*
 * Implements CVirtualMachine's life cycle: construction, where output can go to a local TCP port
 * and a module's machine takes over its parent's function sets and classes, registration of
 * function sets and classes, and installing, binding, starting and unloading a program. It also
 * implements lookups into the program's function, line and named-value tables, host calls that
 * push pending arguments and run nested run loops, and stop requests with their wakers.
 * g_currentVM is switched to the machine during registration, binding, start-up and teardown. A
 * thread registry maps thread keys to machines for the length of each host call.
 */
#include "VirtualMachine.h"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <mutex>

#include "VmDeclaredClass.h"
#include "platform/FileSystem.h"
#include "platform/ScriptFile.h"
#include "platform/Socket.h"

// The machine that registration, binding, start-up and teardown act for. BindProgram and
// StartUpRun restore the previous value afterwards; the destructor clears it when it still names
// the machine being destroyed.
CVirtualMachine* g_currentVM = nullptr;

// ---------------------------------------------------------------------------
// Thread registry

namespace {

// A function-local static, so the lock exists before any registry use; every read and change of
// the registry takes it.
std::mutex& RegistryLock() {
    static std::mutex m;
    return m;
}

}  // namespace

// The shared table of machines keyed by thread id. Entries are added and removed by
// ThreadRegistration and RestoreAfterFault.
CHashTable<CVirtualMachine>& VmThreadRegistry() {
    static CHashTable<CVirtualMachine> table(41);
    return table;
}

// Key 0 answers the table's first entry instead of looking it up; ThreadId's base version returns
// 0.
CVirtualMachine* GetVirtualMachine(uint32_t key) {
    std::lock_guard<std::mutex> lock(RegistryLock());
    return key == 0 ? VmThreadRegistry().First() : VmThreadRegistry().Find(key);
}

namespace {

// Registers a machine under its thread key for the time of a host call.
class ThreadRegistration {
public:
    // Adds the machine on construction and removes its key on destruction, so the entry lasts
    // exactly as long as the host call's scope. Copying is deleted so one key is never removed
    // twice.
    explicit ThreadRegistration(CVirtualMachine* vm) : m_key(vm->ThreadId()) {
        std::lock_guard<std::mutex> lock(RegistryLock());
        VmThreadRegistry().Add(m_key, vm, false);
    }
    ~ThreadRegistration() {
        std::lock_guard<std::mutex> lock(RegistryLock());
        VmThreadRegistry().Remove(m_key);
    }
    ThreadRegistration(const ThreadRegistration&) = delete;
    ThreadRegistration& operator=(const ThreadRegistration&) = delete;

private:
    uint32_t m_key;
};

}  // namespace

// ---------------------------------------------------------------------------
// Construction and destruction

CVirtualMachine::CVirtualMachine(bool debug, int32_t outputPort, int32_t commandPort, int32_t eventPort,
                                 CVirtualMachine* parent)
    : m_out(&std::cout),
      m_debugFlag(debug),
      m_outputPort(outputPort),
      m_commandPort(commandPort),
      m_eventPort(eventPort),
      m_parent(parent),
      m_stack(new CVmValue[kMaxStackSlots]),
      m_stackBase(m_stack.get()),
      m_stackLimit(m_stack.get() + kInitialStackSlots - 1),
      m_nullStream(nullptr) {
    m_runFlags = 0;
    // The machine stays stopped until StartUpRun or RunNested clears the flag.
    m_stop = true;
    m_observed = false;
    g_currentVM = this;
    m_message[0] = '\0';
    // Port 0 keeps standard output. A port outside 1 to 65535, or a failed connection, falls back
    // to standard output with a message on cerr.
    if (outputPort != 0) {
        std::unique_ptr<std::ostream> tcp =
            outputPort > 0 && outputPort <= 65535 ? ConnectOutputStream(static_cast<uint16_t>(outputPort)) : nullptr;
        if (tcp) {
            // m_ownedOut keeps the connection alive; m_out points at it.
            m_ownedOut = std::move(tcp);
            m_out = m_ownedOut.get();
        } else {
            std::cerr << "VirtualMachine: cannot connect the output to 127.0.0.1:" << outputPort
                      << "; writing to standard output\n";
        }
    }
    m_temp1.SetInteger(0);
    m_temp2.SetInteger(0);
    m_top = m_stack.get();
    m_frame = m_stack.get();
    // Inherited sets and classes are listed so the destructor can detach them before clearing its
    // own lists, leaving them with the parent.
    if (parent) {
        // A module's machine uses its parent's function sets and classes; the
        // parent keeps them.
        parent->m_registry.m_sets.ForEach([this](CVmRegisterFunction* set) {
            m_registry.m_sets.Append(set);
            m_inheritedSets.push_back(set);
        });
        parent->m_classes.ForEach([this](CVmRegisterClass* reg) {
            // A declared class belongs to its machine's program and leaves
            // with it: a module never shares one.
            if (reg->AsDeclaredClass()) return;
            m_classes.Append(reg);
            m_inheritedClasses.push_back(reg);
        });
    } else {
        // Only a root machine registers the internal functions; a module's machine finds them
        // among the sets it inherits.
        RegisterFunctions(new CVmInternalFunction());
    }
}

CVirtualMachine::~CVirtualMachine() {
    // The debugger is detached first and only then told, so it cannot reach this machine through
    // it while being notified.
    VmDebugger* debugger = m_lastDebugger;
    SetDebugger(nullptr);
    m_lastDebugger = nullptr;
    if (debugger) debugger->OnMachineDestroyed();
    CVirtualMachine* previous = g_currentVM;
    // Teardown runs as the current machine, since releasing values below may act on it; the
    // previous machine is restored at the end.
    g_currentVM = this;
    // Values first, while the program and the modules whose classes they may
    // hold still exist.
    m_result.SetVoid();
    ClearArgs();
    UnloadProgram();
    ReleaseImports();
    // Inherited entries are detached before Clear, so clearing affects only what this machine
    // registered itself.
    for (CVmRegisterClass* reg : m_inheritedClasses) m_classes.Detach(reg);
    for (CVmRegisterFunction* set : m_inheritedSets) m_registry.m_sets.Detach(set);
    m_classes.ForEach([this](CVmRegisterClass* reg) { reg->ClearSlots(this); });
    m_classes.Clear();
    m_registry.m_sets.Clear();
    g_currentVM = previous == this ? nullptr : previous;
}

// ---------------------------------------------------------------------------
// Virtual operations with a base behaviour

std::unique_ptr<std::istream> CVirtualMachine::OpenFile(const std::string& path) {
    // An import is a file the script names: of a script from the web, it
    // comes from its folder too.
    return StdioStream(ScriptFile::Open(path, UINT64_MAX).TakeStdio());
}

// The base version evaluates nothing: it returns a newly allocated String holding an error text.
CVmValue* CVirtualMachine::EvaluateExpression(const CVmValue*, CVmArray*) {
    CVmValue* v = new CVmValue();
    v->SetString("** ERROR WHILE INTERPRETING THE EXPRESSION **");
    return v;
}

const char* CVirtualMachine::StringForId(int32_t) { return nullptr; }

uint32_t CVirtualMachine::ThreadId() { return 0; }

// A null name is looked up as the empty string.
CVmValue* CVirtualMachine::FindConstant(const char* name) {
    auto it = m_constants.find(name ? name : "");
    return it == m_constants.end() ? nullptr : &it->second;
}

void CVirtualMachine::RegisterConstants() {}

// Refuses a null name and any name already present, so the first value given for a name is the one
// kept.
bool CVirtualMachine::AddConstant(const char* name, int32_t value) {
    if (!name || m_constants.count(name)) return false;
    m_constants[name].SetInteger(value);
    return true;
}

// ---------------------------------------------------------------------------
// Registration

bool CVirtualMachine::RegisterFunctions(CVmRegisterFunction* set) {
    g_currentVM = this;
    m_registry.m_sets.Append(set);
    return true;
}

// Every call site cached on a native method is reset, because the new registration may reuse the
// address of one removed earlier. The class index is the count after appending, so the first class
// gets index 1.
bool CVirtualMachine::RegisterClass(CVmRegisterClass* registration) {
    g_currentVM = this;
    if (!m_classes.Append(registration)) return false;
    // A registration may take the address of one that went: no call site
    // may then keep a slot of the one before.
    for (CacheSite& c : m_cacheSites)
        if (c.value == kNativeMethodSite) c = CacheSite();
    registration->m_classIndex = m_classes.Count();
    return true;
}

// Binds a class added after a program is loaded: its methods are bound to the program's method
// names. The first native name equal to its class name, ignoring case, gets the class's factory as
// its slot. m_error is then cleared.
bool CVirtualMachine::BindClass(CVmRegisterClass* registration) {
    if (!RegisterClass(registration)) return false;
    if (m_program && !m_program->methodNames.empty()) {
        const int32_t n = static_cast<int32_t>(m_program->methodNames.size());
        registration->RegisterMethods(n);
        for (int32_t i = 0; i < n; ++i) registration->BindMethod(m_program->methodNames[static_cast<size_t>(i)].c_str(), i);
        registration->AfterBinding();
    }
    if (m_program) {
        const char* className = registration->GetClassName();
        for (size_t i = 0; i < m_program->nativeNames.size(); ++i) {
            if (VmUpperName(className) == VmUpperName(m_program->nativeNames[i].c_str())) {
                m_registry.BindSlot(static_cast<int32_t>(i), registration->GetFactory(), registration, -1);
                break;
            }
        }
    }
    m_error = false;
    return true;
}

// Walks the list with First and Next so that RemoveCurrent drops the matched entry; false when the
// registration is not listed.
bool CVirtualMachine::UnregisterClass(CVmRegisterClass* registration) {
    for (CVmRegisterClass* r = m_classes.First(); r; r = m_classes.Next()) {
        if (r == registration) {
            m_classes.RemoveCurrent();
            return true;
        }
    }
    return false;
}

// Compares names case-insensitively and keeps the first match in registration order.
CVmRegisterClass* CVirtualMachine::FindClass(const char* name) {
    if (!name) return nullptr;
    const std::string upper = VmUpperName(name);
    CVmRegisterClass* found = nullptr;
    m_classes.ForEach([&](CVmRegisterClass* reg) {
        if (!found && VmUpperName(reg->GetClassName()) == upper) found = reg;
    });
    return found;
}

const char* CVirtualMachine::GetClassNameByIndex(int32_t index) {
    const char* name = nullptr;
    m_classes.ForEach([&](CVmRegisterClass* reg) {
        if (!name && reg->m_classIndex == index) name = reg->GetClassName();
    });
    return name;
}

// A class's stream factory may leave the registration unset; the found registration is filled in
// then.
CVmClassBase* CVirtualMachine::CreateObjectFromStream(const std::string& upperName, ByteReader& in) {
    CVmRegisterClass* reg = FindClass(upperName.c_str());
    if (!reg) return nullptr;
    CVmClassBase* object = reg->CreateFromStream(in);
    if (object && !object->m_registration) object->m_registration = reg;
    return object;
}

// ---------------------------------------------------------------------------
// Lookups

int32_t CVirtualMachine::FindFunction(const char* name) const {
    // Names of 128 bytes or more are cut to 127 before folding. The binary search needs the
    // function table sorted in std::string::compare order of the folded names. For example, `main`
    // folds to `MAIN`.
    if (!name || !m_program) return -1;
    // Every byte from 'a' up to 0x7F loses bit 5, as the table's names were
    // folded when they were written.
    char folded[128];
    size_t n = 0;
    for (; name[n] && n < sizeof folded - 1; ++n) {
        const unsigned char c = static_cast<unsigned char>(name[n]);
        folded[n] = static_cast<char>((c >= 0x61 && c <= 0x7F) ? (c & ~0x20) : c);
    }
    folded[n] = '\0';
    const std::vector<VmFunctionRecord>& f = m_program->functions;
    int32_t lo = 0, hi = static_cast<int32_t>(f.size()) - 1;
    while (lo <= hi) {
        const int32_t mid = (lo + hi) / 2;
        const int c = f[static_cast<size_t>(mid)].name.compare(folded);
        if (c == 0) return mid;
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return -1;
}

int32_t CVirtualMachine::LineAt(int32_t ip) const {
    if (!m_program || !m_program->hasLineTable || m_program->lines.empty()) return 0;
    const std::vector<VmLineEntry>& lines = m_program->lines;
    // The last entry whose instruction index is below ip.
    auto it = std::lower_bound(lines.begin(), lines.end(), ip,
                               [](const VmLineEntry& e, int32_t v) { return static_cast<int32_t>(e.instruction) < v; });
    if (it == lines.begin()) return 0;
    return (it - 1)->line;
}

int32_t CVirtualMachine::GetCurrentLine() const { return LineAt(m_ip); }

// Scans every function and picks the one with the greatest start not above index; of equal starts
// the first listed wins.
const char* CVirtualMachine::GetFunctionNameAt(int32_t index) const {
    if (!m_program) return nullptr;
    const VmFunctionRecord* best = nullptr;
    for (const VmFunctionRecord& f : m_program->functions)
        if (f.start <= index && (!best || f.start > best->start)) best = &f;
    return best ? best->name.c_str() : nullptr;
}

// The first name that matches, ignoring case, decides: a Real is truncated with VmTruncate. A
// value of any other type answers false without searching further.
bool CVirtualMachine::GetNamedInt(const char* name, int32_t& out) const {
    if (!m_program || !name) return false;
    const std::string upper = VmUpperName(name);
    for (const VmNamedValue& nv : m_program->namedValues) {
        if (VmUpperName(nv.name.c_str()) != upper) continue;
        if (nv.value.type == VmValueType::Integer) {
            out = nv.value.asInt;
            return true;
        }
        if (nv.value.type == VmValueType::Real) {
            out = VmTruncate(nv.value.asReal);
            return true;
        }
        return false;
    }
    return false;
}

// Like GetNamedInt, but an Integer is converted to float.
bool CVirtualMachine::GetNamedFloat(const char* name, float& out) const {
    if (!m_program || !name) return false;
    const std::string upper = VmUpperName(name);
    for (const VmNamedValue& nv : m_program->namedValues) {
        if (VmUpperName(nv.name.c_str()) != upper) continue;
        if (nv.value.type == VmValueType::Integer) {
            out = static_cast<float>(nv.value.asInt);
            return true;
        }
        if (nv.value.type == VmValueType::Real) {
            out = nv.value.asReal;
            return true;
        }
        return false;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Output and hooks

void CVirtualMachine::SetOutputStream(std::ostream* stream, bool quiet) {
    // A null stream means std::cout. Imported modules' machines get the same stream and quiet
    // setting.
    m_out = stream ? stream : &std::cout;
    m_quiet = quiet;
    for (auto& module : m_importedMachines) module->SetOutputStream(m_out, quiet);
}

bool CVirtualMachine::SetLineHook(VmHook hook) {
    // Without a line table the hook is not installed; the answer then tells whether an earlier
    // hook is still set.
    if (!m_program || !m_program->hasLineTable) return m_callHook != nullptr;
    m_callHook = hook;
    // m_observed is recomputed from all three observers, so clearing one hook keeps observation on
    // while another is set.
    m_observed = m_debugger || m_stepHook || m_callHook;
    return m_callHook != nullptr;
}

bool CVirtualMachine::SetStepHook(VmHook hook) {
    m_stepHook = hook;
    m_observed = m_debugger || m_stepHook || m_callHook;
    return m_stepHook != nullptr;
}

// ---------------------------------------------------------------------------
// Program

void CVirtualMachine::InstallProgram(std::shared_ptr<VmProgram> program) {
    // After Link, raw pointers into the program's vectors are cached; they stay valid while
    // m_program holds the program. Cache sites are sized to the program's count, all empty.
    m_program = std::move(program);
    m_program->Link();
    m_code = m_program->code.data();
    m_codeCount = m_program->CodeCount();
    m_globals = m_program->globals.data();
    m_globalCount = static_cast<int32_t>(m_program->globals.size());
    m_values = m_program->values.data();
    m_frameRanges = m_program->frameRanges.data();
    m_cacheSites.assign(static_cast<size_t>(m_program->cacheSites), CacheSite());
}

// Installs the program without binding or a start-up run. Because m_borrowed is set, UnloadProgram
// leaves the program's globals untouched.
void CVirtualMachine::BorrowProgram(std::shared_ptr<VmProgram> program) {
    UnloadProgram();
    InstallProgram(std::move(program));
    m_borrowed = true;
    m_swizzles.clear();
}

// Order matters: declared classes are built before BindProgram so their methods bind too, and the
// start-up run comes last. The answer is whether that run ended without error.
bool CVirtualMachine::StartProgram(std::shared_ptr<VmProgram> program) {
    UnloadProgram();
    InstallProgram(std::move(program));
    CVmRegisterDeclaredClass::BuildAll(*this);
    BindProgram();
    StartPendingDebugSession();
    return StartUpRun();
}

void CVirtualMachine::UnloadProgram() {
    // A run in progress (a handler unloading) stops before it fetches again.
    m_stop = true;
    // Values are released while the code still exists: releasing one may run
    // a script destructor.
    PopTo(m_stack.get());
    // Slot 0 is also voided explicitly, since it stays in the stack as its base.
    m_stack[0].SetVoid();
    m_frame = m_stack.get();
    // Globals are voided only for an owned program; a borrowed one keeps them for its owner.
    if (m_program && !m_borrowed) {
        for (CVmValue& g : m_program->globals) g.SetVoid();
    }
    // Objects released from here on find their program gone and skip their
    // script destructors.
    CVmRegisterDeclaredClass::RetireAll(*this);
    m_program.reset();
    m_borrowed = false;
    m_code = nullptr;
    m_codeCount = 0;
    m_globals = nullptr;
    m_globalCount = 0;
    m_values = nullptr;
    m_frameRanges = nullptr;
    m_cacheSites.clear();
    m_swizzles.clear();
    m_ip = -1;
    m_currentIp = -1;
    // The registry's and every class's method slots are cleared, so none of them still refers to
    // the old program.
    m_registry.ClearSlots(this);
    m_classes.ForEach([this](CVmRegisterClass* reg) { reg->ClearSlots(this); });
}

namespace {

// A method name of up to 4 swizzle letters packs into 4 bytes, one per
// component (1 to 4, 0 for a constant zero), padded with 255; -1 otherwise.
int32_t ParseSwizzle(const std::string& name) {
    // For example, `xy` packs x = 1 into the lowest byte and y = 2 into the next, giving
    // 0xFFFF0201. Since the empty name is refused, no valid swizzle packs to -1.
    if (name.empty() || name.size() > 4) return -1;
    uint32_t packed = 0xFFFFFFFFu;
    for (size_t i = 0; i < name.size(); ++i) {
        uint32_t c;
        switch (name[i]) {
        case 'x': case 'X': case 'r': case 'R': c = 1; break;
        case 'y': case 'Y': case 'g': case 'G': c = 2; break;
        case 'z': case 'Z': case 'b': case 'B': c = 3; break;
        case 'w': case 'W': case 'a': case 'A': c = 4; break;
        case '0': case '_': c = 0; break;
        default: return -1;
        }
        packed = (packed & ~(0xFFu << (8 * i))) | (c << (8 * i));
    }
    return static_cast<int32_t>(packed);
}

}  // namespace

// Binding order: native slots are made first, and each class becomes a constructor function under
// its upper-case name. Then every method name is offered to every class and parsed as a swizzle,
// warning when neither applies. Native names are bound last.
void CVirtualMachine::BindProgram() {
    CVirtualMachine* previous = g_currentVM;
    g_currentVM = this;  // registrations bind per machine
    const VmProgram& p = *m_program;
    // Nothing runs while a program binds: its warnings report line 0.
    const int32_t nativeCount = static_cast<int32_t>(p.nativeNames.size());
    m_registry.RegisterMethods(nativeCount);
    // Every registered class is a constructor function named after it.
    m_classes.ForEach([this](CVmRegisterClass* reg) {
        m_registry.AddFunctionEntry(VmUpperName(reg->GetClassName()).c_str(), reg->GetFactory(), reg);
    });
    const int32_t methodCount = static_cast<int32_t>(p.methodNames.size());
    if (methodCount > 0) {
        m_swizzles.assign(static_cast<size_t>(methodCount), -1);
        m_classes.ForEach([methodCount](CVmRegisterClass* reg) { reg->RegisterMethods(methodCount); });
        for (int32_t i = 0; i < methodCount; ++i) {
            const std::string& name = p.methodNames[static_cast<size_t>(i)];
            bool bound = false;
            // `bound` is placed after the `||` so every class's BindMethod runs, even after an
            // earlier class has bound the name.
            m_classes.ForEach([&](CVmRegisterClass* reg) { bound = reg->BindMethod(name.c_str(), i) || bound; });
            m_swizzles[static_cast<size_t>(i)] = ParseSwizzle(name);
            if (!bound && m_swizzles[static_cast<size_t>(i)] == -1)
                Warning(-1) << "Member '" << name
                           << "' doesn't belong to any built in class (it might be referred to an external module).";
        }
        m_classes.ForEach([](CVmRegisterClass* reg) { reg->AfterBinding(); });
    }
    for (int32_t i = 0; i < nativeCount; ++i) {
        const std::string& name = p.nativeNames[static_cast<size_t>(i)];
        if (!m_registry.BindMethod(name.c_str(), i)) Warning(-1) << "'" << name << "' is an unknown function.";
    }
    m_registry.AfterBinding();
    // Cleared so nothing raised while binding is left as an error for the run.
    m_error = false;
    g_currentVM = previous;
}

// Runs the program's top-level code from instruction 0 on an emptied stack, then pops the one
// value it leaves. The answer is true when no error was raised.
bool CVirtualMachine::StartUpRun() {
    CVirtualMachine* previous = g_currentVM;
    g_currentVM = this;
    PopTo(m_stack.get());
    m_top = m_stack.get();
    m_frame = m_stack.get();
    m_ip = -1;
    m_error = false;
    m_stop = false;
    m_listingWritten = false;
    if (m_codeCount > 0) {
        EnterCall(0, false);
        Run();
        PopTo(m_top - 1);
    }
    g_currentVM = previous;
    return !m_error;
}

// Major and minor must match; patch is checked only when strict.
bool CVirtualMachine::CheckVersion(const int16_t version[3], bool strict) const {
    if (version[0] != m_version[0] || version[1] != m_version[1]) return false;
    return !strict || version[2] == m_version[2];
}

// ---------------------------------------------------------------------------
// Host calls

void CVirtualMachine::AddArgInteger(int32_t n) {
    CVmValue v;
    v.SetInteger(n);
    m_pendingArgs.Append(v);
}

void CVirtualMachine::AddArgFloat(float f) {
    CVmValue v;
    v.SetReal(f);
    m_pendingArgs.Append(v);
}

void CVirtualMachine::AddArgString(const char* text, int32_t length) {
    CVmValue v;
    v.SetString(text, length);
    m_pendingArgs.Append(v);
}

void CVirtualMachine::AddArgValue(const CVmValue& value) { m_pendingArgs.Append(value); }

void CVirtualMachine::ClearArgs() { m_pendingArgs.Resize(0); }

// Moves the pending arguments onto the stack, the first on top; false (with
// nothing left pushed) when the stack is full.
bool CVirtualMachine::PushPendingArgs() {
    // Pushes from the last argument to the first, so the first ends on top. Pending arguments are
    // cleared whether the push succeeds or fails.
    CVmValue* base = m_top;
    for (int32_t i = m_pendingArgs.count - 1; i >= 0; --i) {
        if (!PushVoid()) {
            PopTo(base);
            ClearArgs();
            return false;
        }
        m_top->Move(m_pendingArgs.items[i]);
    }
    ClearArgs();
    return true;
}

// An unknown index or missing program clears the pending arguments and answers null. The returned
// pointer is the member m_result, overwritten by the next call.
CVmValue* CVirtualMachine::CallFunction(int32_t index) {
    if (!m_program || index < 0 || index >= static_cast<int32_t>(m_program->functions.size())) {
        ClearArgs();
        return nullptr;
    }
    const VmFunctionRecord& f = m_program->functions[static_cast<size_t>(index)];
    const int32_t given = m_pendingArgs.count;
    CVmValue* base = m_top;
    if (!PushPendingArgs()) return nullptr;
    ThreadRegistration registration(this);
    m_result.SetVoid();
    // A machine already in error does not run the function; its pushed arguments are popped and a
    // Void result is answered.
    if (m_error) {
        PopTo(base);
        return &m_result;
    }
    // Missing last parameters are Void: the given arguments move up so that
    // they stay parameters 1 to n.
    const int32_t missing = f.paramCount > given ? f.paramCount - given : 0;
    if (missing > 0) {
        if (!GrowFor(m_top + missing)) {
            PopTo(base);
            return nullptr;
        }
        m_top += missing;
        // With paramCount 3 and one argument given, m_top rises by 2 and the argument moves from
        // m_top[-2] to m_top[0]. The two slots below it stay Void.
        for (int32_t i = 0; i < given; ++i) m_top[-i].Move(m_top[-i - missing]);
    }
    const char* savedName = m_runningName;
    m_runningName = nullptr;
    if (RunNested(f.start)) m_result.Move(*m_top);
    m_runningName = savedName;
    PopTo(base);
    return &m_result;
}

CVmValue* CVirtualMachine::CallFunctionByName(const char* name) { return CallFunction(FindFunction(name)); }

// Looks only among the registered function sets. After the arguments it pushes a Void slot for the
// result, which is moved into m_result when the call succeeds without an error.
CVmValue* CVirtualMachine::CallNativeFunction(const char* name) {
    const std::string upper = VmUpperName(name ? name : "");
    VmMethodEntry* entry = m_registry.FindInSets(upper.c_str());
    if (!entry) {
        ClearArgs();
        return nullptr;
    }
    const int32_t argc = m_pendingArgs.count;
    CVmValue* base = m_top;
    if (!PushPendingArgs()) return nullptr;
    if (!PushVoid()) {
        PopTo(base);
        return nullptr;
    }
    ThreadRegistration registration(this);
    const char* savedName = m_runningName;
    m_runningName = nullptr;  // errors of a host call name "***"
    VmMethodSlot slot{entry->handler, entry->owner ? entry->owner : &m_registry, entry->data};
    const bool ok = CVmRegisterClass::InvokeSlot(slot, nullptr, VM_CALL_FUNCTION, argc);
    m_runningName = savedName;
    CVmValue* result = nullptr;
    if (ok && !m_error) {
        m_result.Move(*m_top);
        result = &m_result;
    }
    PopTo(base);
    return result;
}

// The stack is cut back only when the saved top lies within the live stack. Every registry entry
// under this thread's key that still names this machine is removed.
void CVirtualMachine::RestoreAfterFault(CVmValue* top, CVmValue* frame, int32_t ip) {
    if (top >= m_stackBase && top <= m_top) PopTo(top);
    m_frame = frame;
    m_ip = ip;
    m_currentIp = ip;
    m_runningName = nullptr;
    m_hookSkip = 0;
    std::lock_guard<std::mutex> lock(RegistryLock());
    while (VmThreadRegistry().Find(ThreadId()) == this) VmThreadRegistry().Remove(ThreadId());
}

namespace {

// Every nested run (CallBack, declared-class methods, imported modules)
// runs a run loop of its own on the native stack, so script recursion
// through them nests native frames; past this depth the run fails like a
// full value stack instead of exhausting the thread's stack.
constexpr int kMaxNestedRuns = 1000;
// Counted per thread, so each thread's nested runs are limited to kMaxNestedRuns.
thread_local int t_nestedRuns = 0;

}  // namespace

bool CVirtualMachine::RunNested(int32_t start) {
    // The unsigned comparison refuses negative starts as well as those past the code.
    if (static_cast<uint32_t>(start) >= static_cast<uint32_t>(m_codeCount)) return false;
    if (t_nestedRuns >= kMaxNestedRuns) {
        Error() << "stack overflow.";
        return false;
    }
    struct Depth {
        Depth() { ++t_nestedRuns; }
        ~Depth() { --t_nestedRuns; }
    } depth;
    const int32_t savedIp = m_ip;
    const int32_t savedCurrent = m_currentIp;
    CVmValue* savedFrame = m_frame;
    CVmValue* argsTop = m_top;
    CallHook(BeforeCode(start & 0xFFFF));
    EnterCall(start, true);
    // The call counts as entered only when EnterCall grew the stack by exactly one slot above the
    // arguments.
    const bool entered = m_top == argsTop + 1;
    if (entered) {
        m_stop = false;
        Run();
    }
    // The function returned when its frame is gone (the run may also have
    // been stopped inside it, by the debugger's stop request).
    const bool ok = entered && !m_error && m_top == argsTop + 1 && m_frame == savedFrame;
    // On failure the arguments and anything above them are popped. The caller's frame and
    // instruction pointers are restored in either case.
    if (!ok) PopTo(argsTop);
    m_frame = savedFrame;
    m_ip = savedIp;
    m_currentIp = savedCurrent;
    // The run that called in goes on unless this one failed.
    m_stop = m_error;
    return ok;
}

// ---------------------------------------------------------------------------
// Stop requests

void CVirtualMachine::RequestStop() {
    // The flag is stored under the lock, so a waker added concurrently either sees it or is in the
    // list being woken. Imported modules get the request too.
    std::lock_guard<std::mutex> guard(m_stopLock);
    __atomic_store_n(&m_stopRequest, true, __ATOMIC_RELEASE);
    for (VmStopWaker* waker : m_stopWakers) waker->WakeForStop();
    for (auto& module : m_importedMachines) module->RequestStop();
    m_stopCondition.notify_all();
}

void CVirtualMachine::ClearStopRequest() {
    std::lock_guard<std::mutex> guard(m_stopLock);
    __atomic_store_n(&m_stopRequest, false, __ATOMIC_RELEASE);
    for (auto& module : m_importedMachines) module->ClearStopRequest();
}

// A negative wait counts as 0. The answer is true when a stop was requested before the wait ended.
bool CVirtualMachine::WaitForStopRequest(int32_t milliseconds) {
    std::unique_lock<std::mutex> lock(m_stopLock);
    return m_stopCondition.wait_for(lock, std::chrono::milliseconds(milliseconds < 0 ? 0 : milliseconds),
                                    [this] { return StopRequested(); });
}

void CVirtualMachine::AddStopWaker(VmStopWaker* waker) {
    std::lock_guard<std::mutex> guard(m_stopLock);
    m_stopWakers.push_back(waker);
    // A request made before the waker came still reaches it.
    if (StopRequested()) waker->WakeForStop();
}

void CVirtualMachine::RemoveStopWaker(VmStopWaker* waker) {
    std::lock_guard<std::mutex> guard(m_stopLock);
    // Removes every entry for the waker, in case it was added more than once.
    m_stopWakers.erase(std::remove(m_stopWakers.begin(), m_stopWakers.end(), waker), m_stopWakers.end());
}
