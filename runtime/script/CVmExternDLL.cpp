/*
 * Lets scripts load a native shared library and call its exported functions. Each function is
 * first bound by __AddFunction from numeric type codes, which become a prepared signature. At call
 * time script arguments are converted to native values, the call and any reading of its result run
 * under a fault guard, and type-7 doubles are written back into their Vectors. CRegister keeps,
 * for each machine, the upper-case name and ownership of every method index, so an index from the
 * creating program finds its function directly. Calls from another machine's program fall back to
 * lookup by name. Engine-object lookups live in one mutex-guarded list shared by all objects.
 */
#include "runtime/script/CVmExternDLL.h"

#include <cstring>
#include <mutex>
#include <ostream>
#include <utility>

#include "state/EngineState.h"
#include "state/MachineServices.h"
#include "state/WebScript.h"
#include "platform/FileSystem.h"
#include "platform/SharedLibrary.h"
#include "platform/TextEncoding.h"
#include "runtime/script/byteBuffer.h"
#include "vm/VirtualMachine.h"

namespace {

// Message ids of the machine's string table.
constexpr int32_t kMsgFatalInModule = 2096;     // "Fatal error in module '%s'"
constexpr int32_t kMsgDivisionInModule = 2097;  // "Division by zero in module '%s'"
constexpr int32_t kMsgCertification = 2098;     // "module '%s' certification check fail."

// Type codes that scripts pass to __AddFunction for parameters and results; codes 8 through 23 are
// Vectors needing 1 through 16 components.
constexpr int32_t kTypeVoid = 0;
constexpr int32_t kTypeInt = 1;
constexpr int32_t kTypeFloat = 2;
constexpr int32_t kTypeDouble = 3;
constexpr int32_t kTypeString = 4;
constexpr int32_t kTypeIntPointer = 5;
constexpr int32_t kTypeFloatPointer = 6;
constexpr int32_t kTypeDoubles = 7;
constexpr int32_t kTypeFirstVector = 8;
constexpr int32_t kTypeLastVector = 23;
constexpr int32_t kTypeEngineObject = 24;
constexpr int32_t kTypeByteBuffer = 25;

constexpr bool IsVectorType(int32_t t) { return t >= kTypeFirstVector && t <= kTypeLastVector; }
// The components a Vector type needs.
constexpr int32_t VectorLength(int32_t t) { return t - kTypeFirstVector + 1; }

// Only the three number codes travel by value; every other code reaches the library as a pointer.
// Code 0 never gets here, because AddFunction clears a parameter list that contains it.
NativeType ParamType(int32_t t) {
    switch (t) {
    case kTypeInt:
        return NativeType::Int32;
    case kTypeFloat:
        return NativeType::Float;
    case kTypeDouble:
        return NativeType::Double;
    default:
        return NativeType::Pointer;
    }
}

// Results of types 5, 6, 7, 24 and 25 are not taken.
NativeType ResultType(int32_t t) {
    if (t == kTypeInt) return NativeType::Int32;
    if (t == kTypeFloat) return NativeType::Float;
    if (t == kTypeDouble) return NativeType::Double;
    // A string or Vector result is a pointer that CallBoundMethod copies out before returning it
    // to the script.
    if (t == kTypeString || IsVectorType(t)) return NativeType::Pointer;
    return NativeType::Void;
}

// One registered class name with the lookup that turns a script object of that class into the
// native object a type-24 parameter passes.
struct EngineObjectClass {
    std::string name;
    CVmExternDLL::EngineObjectLookup lookup;
};

// Function-local statics are built on first use; the one mutex serializes every read and change of
// the class list.
std::mutex& EngineObjectClassesLock() {
    static std::mutex lock;
    return lock;
}

std::vector<EngineObjectClass>& EngineObjectClasses() {
    static std::vector<EngineObjectClass> classes;
    return classes;
}

// The first entry whose name matches the object's class name in any letter case gives the answer,
// and its lookup runs with the lock held; null when no class matches, which makes Convert refuse
// the argument.
void* EngineObjectOf(CVmClassBase* object) {
    std::lock_guard<std::mutex> lock(EngineObjectClassesLock());
    for (const EngineObjectClass& c : EngineObjectClasses())
        if (SameIgnoringCase(c.name, object->ClassName())) return c.lookup(object);
    return nullptr;
}

// A non-zero number or true.
bool IsSet(const CVmValue* v) {
    // Strings, objects, a missing parameter and any other type all count as unset; Create reads
    // its second parameter through this.
    if (!v) return false;
    switch (v->type) {
    case VmValueType::Bool:
        return v->asBool != 0;
    case VmValueType::Integer:
        return v->asInt != 0;
    case VmValueType::Real:
        return v->asReal != 0.0f;
    default:
        return false;
    }
}

// What a type-k parameter must be, for "param n must be a ...".
std::string Expected(int32_t type) {
    // The default covers the Vector codes: type 10 gives "Vector of 3 len".
    switch (type) {
    case kTypeInt:
    case kTypeIntPointer:
        return "integer";
    case kTypeFloat:
    case kTypeDouble:
        return "float";
    case kTypeString:
        return "string";
    case kTypeFloatPointer:
    case kTypeDoubles:
        return "vector";
    case kTypeEngineObject:
        return "CVmObj, CVmCharacter, CVmMesh or CVmNewMesh object.";
    case kTypeByteBuffer:
        return "byteBuffer object.";
    default:
        return "Vector of " + std::to_string(VectorLength(type)) + " len";
    }
}

// The object of a type-25 parameter: a byteBuffer (the class name in any
// letter case), or null.
byteBuffer* ByteBufferOf(const CVmValue& v) {
    // The class name is compared first, and the dynamic_cast still yields null when the object is
    // not really a byteBuffer.
    if (v.type != VmValueType::Object || !v.asObject) return nullptr;
    if (!SameIgnoringCase(v.asObject->ClassName(), byteBuffer::kClassName)) return nullptr;
    return dynamic_cast<byteBuffer*>(v.asObject);
}

// Called only after the slot is known to hold an integer or a real.
float AsFloat(const CVmValue& v) { return v.type == VmValueType::Real ? v.asReal : static_cast<float>(v.asInt); }

// One argument made native. Pointers reach into the argument's slot; the
// doubles of a type-7 Vector live here until they are copied back.
struct Argument {
    // value starts zeroed, so fields the conversion does not set hold no leftovers.
    NativeValue value{};
    std::vector<double> doubles;
};

// Converts the argument in `slot` for a parameter of the type; false when it
// does not fit.
bool Convert(int32_t type, CVmValue& slot, Argument& arg) {
    // Types 1 to 3 take an integer or a real, and a real becomes an int through VmTruncate. Type 3
    // is filled from a float, so it carries only float precision. Type 5 points at the slot's own
    // integer, so whatever the library writes there lands in the script variable. Type 6 given a
    // number turns the slot into a Real in place, and the variable stays a real after the call.
    const bool number = slot.type == VmValueType::Integer || slot.type == VmValueType::Real;
    const bool vector = slot.type == VmValueType::Vector;
    switch (type) {
    case kTypeInt:
        if (!number) return false;
        arg.value.asInt = slot.type == VmValueType::Integer ? slot.asInt : VmTruncate(slot.asReal);
        return true;
    case kTypeFloat:
        if (!number) return false;
        arg.value.asFloat = AsFloat(slot);
        return true;
    case kTypeDouble:
        if (!number) return false;
        arg.value.asDouble = AsFloat(slot);
        return true;
    case kTypeString:
        if (slot.type != VmValueType::String) return false;
        // A string without a buffer is given an empty one, so the pointer passed is the data of an
        // actual buffer.
        if (!slot.asString->HasBuffer()) slot.SetString("", 0);
        arg.value.asPointer = slot.asString->data;
        return true;
    case kTypeIntPointer:
        if (slot.type != VmValueType::Integer) return false;
        arg.value.asPointer = &slot.asInt;
        return true;
    case kTypeFloatPointer:
        if (vector) {
            if (slot.asVector->count < 1) return false;
            arg.value.asPointer = slot.asVector->data;
            return true;
        }
        if (!number) return false;
        slot.SetReal(AsFloat(slot));
        arg.value.asPointer = &slot.asReal;
        return true;
    case kTypeDoubles:
        // The floats are widened into arg.doubles, and that copy is what the library sees;
        // CallBoundMethod copies it back afterwards.
        if (!vector || slot.asVector->count < 1) return false;
        arg.doubles.assign(slot.asVector->data, slot.asVector->data + slot.asVector->count);
        arg.value.asPointer = arg.doubles.data();
        return true;
    case kTypeEngineObject:
        if (slot.type != VmValueType::Object || !slot.asObject) return false;
        arg.value.asPointer = EngineObjectOf(slot.asObject);
        return arg.value.asPointer != nullptr;
    case kTypeByteBuffer: {
        byteBuffer* buffer = ByteBufferOf(slot);
        if (!buffer) return false;
        arg.value.asPointer = buffer->Content().View();
        return true;
    }
    default:  // a Vector type
        // A longer Vector is accepted: type 10 needs at least 3 components, and 5 pass as well.
        if (!vector || slot.asVector->count < VectorLength(type)) return false;
        arg.value.asPointer = slot.asVector->data;
        return true;
    }
}

// Reads what a library's result points to under the fault guard: a fault
// counts as the call's own.
ScriptFault CopyString(const char* text, std::string& out) {
    // The length and the copy each run under the guard, because the library may return a pointer
    // into memory that cannot be read; out is sized only after strlen succeeds.
    size_t n = 0;
    const ScriptFault fault = ScriptFaultGuard::Run([&] { n = std::strlen(text); });
    if (fault != ScriptFault::NoFault) return fault;
    out.resize(n);
    return ScriptFaultGuard::Run([&] { std::memcpy(&out[0], text, n); });
}

// n is VectorLength of the result type, at most 16, which matches the caller's buffer.
ScriptFault CopyFloats(const float* values, int32_t n, float* out) {
    return ScriptFaultGuard::Run([&] { std::memcpy(out, values, static_cast<size_t>(n) * sizeof(float)); });
}

}  // namespace

// Null arguments are ignored. A name already present in any letter case has its lookup replaced,
// so each name keeps a single entry.
void CVmExternDLL::RegisterEngineObjectClass(const char* className, EngineObjectLookup lookup) {
    if (!className || !lookup) return;
    std::lock_guard<std::mutex> lock(EngineObjectClassesLock());
    for (EngineObjectClass& c : EngineObjectClasses()) {
        if (SameIgnoringCase(c.name, className)) {
            c.lookup = lookup;
            return;
        }
    }
    EngineObjectClasses().push_back({className, lookup});
}

// m_byMethod holds one slot per method index of the creating program, and each stays empty until
// AddFunction binds a function under that index's name.
CVmExternDLL::CVmExternDLL(void* module, std::string name, const CVirtualMachine* machine, const VmProgram* program,
                           size_t methodCount)
    : m_byMethod(methodCount, nullptr),
      m_module(module),
      m_name(std::move(name)),
      m_machine(machine),
      m_program(program) {}

// Null without a current machine or with a negative index. The direct slot is used only when the
// current machine and its program are those that created the object; otherwise the index is looked
// up in the current program's own name table.
CVmExternDLL::BoundFunction* CVmExternDLL::Bound(int32_t methodIndex) {
    CVirtualMachine* vm = g_currentVM;
    if (!vm || methodIndex < 0) return nullptr;
    const size_t i = static_cast<size_t>(methodIndex);
    if (vm == m_machine && vm->Program() == m_program) return i < m_byMethod.size() ? m_byMethod[i] : nullptr;
    // A call from another machine's program (a module's): by name.
    const VmProgram* program = vm->Program();
    if (!program || i >= program->methodNames.size()) return nullptr;
    return BoundByName(VmUpperName(program->methodNames[i].c_str()));
}

// ---------------------------------------------------------------------------
// Registration

CVmExternDLL::CRegister::ProgramNames* CVmExternDLL::CRegister::NamesFor(const CVirtualMachine* machine, bool make) {
    // Linear search by machine; with make set, a machine without an entry gets an empty one, so at
    // most one entry exists per machine.
    for (ProgramNames& p : m_programNames)
        if (p.machine == machine) return &p;
    if (!make) return nullptr;
    m_programNames.push_back({machine, {}, {}});
    return &m_programNames.back();
}

// Resets the current machine's table to n empty names, none owned; a negative n gives an empty
// table.
bool CVmExternDLL::CRegister::RegisterMethods(int32_t n) {
    CVmRegisterClass::RegisterMethods(n);
    AddMethod("__AddFunction", &CRegister::AddFunction);
    ProgramNames* names = NamesFor(g_currentVM, true);
    names->names.assign(static_cast<size_t>(n > 0 ? n : 0), std::string());
    names->taken.assign(names->names.size(), false);
    return true;
}

// Records the upper-case name of each index and whether the base class took it as one of its own
// methods. This happens only when RegisterMethods has already made a table for the current
// machine.
bool CVmExternDLL::CRegister::BindMethod(const char* name, int32_t index) {
    const bool taken = CVmRegisterClass::BindMethod(name, index);
    ProgramNames* names = NamesFor(g_currentVM, false);
    if (names && index >= 0 && static_cast<size_t>(index) < names->names.size()) {
        names->names[static_cast<size_t>(index)] = VmUpperName(name);
        names->taken[static_cast<size_t>(index)] = taken;
    }
    return taken;
}

// Only the first match needs removing, since NamesFor never adds a second entry for one machine.
void CVmExternDLL::CRegister::ClearSlots(const CVirtualMachine* machine) {
    CVmRegisterClass::ClearSlots(machine);
    for (size_t i = 0; i < m_programNames.size(); ++i) {
        if (m_programNames[i].machine == machine) {
            m_programNames.erase(m_programNames.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    }
}

// An index owned by a registered method, such as __AddFunction, goes to the base class. So does
// any index without a bound function, and the base class then reports it.
bool CVmExternDLL::CRegister::CallMethod(CVmClassBase* object, int32_t index, int32_t argCount) {
    const ProgramNames* names = NamesFor(g_currentVM, false);
    const bool own = names && index >= 0 && static_cast<size_t>(index) < names->taken.size() &&
                     names->taken[static_cast<size_t>(index)];
    auto* dll = dynamic_cast<CVmExternDLL*>(object);
    BoundFunction* f = !own && dll ? dll->Bound(index) : nullptr;
    if (!f) return CVmRegisterClass::CallMethod(object, index, argCount);
    CallScope call(*this, argCount, -1);
    CallBoundMethod(*dll, *f);
    return call.Ok();
}

// Registered method names win over bound functions. Bound functions are reached by name only for a
// method call.
bool CVmExternDLL::CRegister::CallByName(CVmClassBase* object, const char* upperName, int mode) {
    if (FindEntry(upperName ? upperName : "")) return CVmRegisterClass::CallByName(object, upperName, mode);
    auto* dll = dynamic_cast<CVmExternDLL*>(object);
    BoundFunction* f = dll && mode == VM_CALL_METHOD ? dll->BoundByName(upperName ? upperName : "") : nullptr;
    if (!f) return false;
    CallScope call(*this, ArgCount(), -1);
    CallBoundMethod(*dll, *f);
    return call.Ok();
}

// ---------------------------------------------------------------------------
// Handlers

void CVmExternDLL::CRegister::Create(CVmClassBase*, int) {
    // The optional second parameter turns a library that fails to load into a warning instead of
    // an error; a rejected package and a web script are always errors.
    std::string name;
    if (!ReadParams(name)) return;
    const bool warnOnly = IsSet(GetParam(2));
    MachineServices* services = g_engineState ? g_engineState->Services() : nullptr;
    if (!services) {
        VmErrorStream() << "The engine is not running.";
        return;
    }
    const NativeLibraryLoad load = services->LoadNativeLibrary(name);
    switch (load.outcome) {
    case NativeLibraryLoad::Loaded:
        break;
    case NativeLibraryLoad::PackageRejected:
        VmErrorMsg(kMsgCertification, PrintableName(name).c_str());
        return;
    case NativeLibraryLoad::WebScript:
        VmErrorStream() << kWebScriptModuleRefusal;
        return;
    case NativeLibraryLoad::NotLoaded: {
        std::ostream& os = warnOnly ? WarningStream() : VmErrorStream();
        os << "The '" << PrintableName(name);
        if (load.error == 2)
            os << "' module could not be found.";
        else if (load.error == 126)
            os << "'module exists but could not be loaded. Check DLLs dependencies";
        else
            os << "' could not be loaded.";
        os << "(error " << load.error << ": '" << load.reason << "').";
        return;
    }
    }
    const ProgramNames* names = NamesFor(g_currentVM, false);
    // The slot count comes from the current machine's table. Without a table it is zero, and index
    // calls from this machine find nothing, so only calls by name reach bound functions.
    ReturnObject(new CVmExternDLL(load.handle, name, g_currentVM, g_currentVM ? g_currentVM->Program() : nullptr,
                                  names ? names->names.size() : 0));
}

// Parameters are the return type, the export name, an optional string giving the script name, then
// the parameter type codes. Any 0 among them declares no parameters: both (1, "f", 0) and (1, "f",
// 1, 0, 2) bind f with none. Parameter codes are checked before the return code.
void CVmExternDLL::CRegister::AddFunction(CVmClassBase* object, int) {
    auto* dll = dynamic_cast<CVmExternDLL*>(object);
    int32_t returnType;
    std::string exportName;
    if (!dll || !ReadParams(returnType, exportName)) return;
    std::string scriptName = exportName;
    int32_t first = 3;
    if (const CVmValue* p = GetParam(3); p && p->type == VmValueType::String) {
        scriptName = p->asString->CStr();
        first = 4;
    }
    std::unique_ptr<BoundFunction> f(new BoundFunction());
    f->name = scriptName;
    f->exportName = exportName;
    f->returnType = returnType;
    f->owner = this;
    bool none = false;
    for (int32_t k = first; k <= ArgCount(); ++k) {
        int32_t type;
        if (!ReadParam(k, type)) return;
        if (type < 0 || type > kTypeByteBuffer) {
            VmErrorStream() << "'" << type << "' is an unsupported parameter type.";
            return;
        }
        if (type == kTypeVoid) none = true;
        f->paramTypes.push_back(type);
    }
    if (none) f->paramTypes.clear();  // any 0 declares a function without parameters
    if (returnType < 0 || returnType > kTypeByteBuffer) {
        VmErrorStream() << "'" << returnType << "' is an unsupported return type.";
        return;
    }
    std::vector<NativeType> params;
    for (int32_t t : f->paramTypes) params.push_back(ParamType(t));
    if (!f->signature.Prepare(ResultType(returnType), params)) {
        VmErrorStream() << "The function '" << exportName << "' cannot be called with these types.";
        return;
    }
    // A missing symbol leaves entry null; this is reported below, and calls later fail with the
    // same message.
    f->entry = SharedLibrary::Symbol(dll->m_module, exportName.c_str());

    // Entered before the checks below: it stays bound whatever they find.
    const std::string upper = VmUpperName(scriptName.c_str());
    BoundFunction* bound = f.get();
    // Every index slot that held the function being replaced is cleared before it leaves the
    // table, so no slot keeps it.
    if (BoundFunction* old = dll->m_functions.Find(upper.c_str())) {
        for (BoundFunction*& entry : dll->m_byMethod)
            if (entry == old) entry = nullptr;
        dll->m_functions.Remove(upper.c_str());
    }
    dll->m_functions.Insert(upper.c_str(), f.release());
    // Index slots are filled only when binding from the owning machine; other machines reach the
    // function through Bound by name.
    if (const ProgramNames* names = NamesFor(dll->m_machine, false); names && g_currentVM == dll->m_machine) {
        for (size_t i = 0; i < names->names.size() && i < dll->m_byMethod.size(); ++i)
            if (names->names[i] == upper) dll->m_byMethod[i] = bound;
    }

    if (!bound->entry) VmErrorStream() << "The function '" << exportName << "' is not exported by the DLL.";
    if (returnType == kTypeFloatPointer) VmErrorStream() << "'C_PFLOAT' is an unsupported return type.";
    if (returnType == kTypeDoubles) VmErrorStream() << "'C_PDOUBLE' is an unsupported return type.";
    VmReturnBool(!VmHasError());
}

// The argument count must equal the declared count exactly. All arguments are converted before the
// call, and the first misfit reports its position and the expected kind.
void CVmExternDLL::CRegister::CallBoundMethod(CVmExternDLL& dll, BoundFunction& f) {
    const int32_t count = static_cast<int32_t>(f.paramTypes.size());
    if (ArgCount() != count) {
        VmErrorStream() << "Method needs " << count << " param(s).";
        return;
    }
    if (!f.entry) {
        VmErrorStream() << "The function '" << f.exportName << "' is not exported by the DLL.";
        return;
    }
    std::vector<Argument> args(static_cast<size_t>(count));
    for (int32_t k = 1; k <= count; ++k) {
        CVmValue* slot = GetParam(k);
        const int32_t type = f.paramTypes[static_cast<size_t>(k - 1)];
        if (!slot || !Convert(type, *slot, args[static_cast<size_t>(k - 1)])) {
            VmErrorStream() << "param " << k << " must be a " << Expected(type);
            return;
        }
    }
    // The library receives a plain array of native values taken from the converted arguments.
    std::vector<NativeValue> values(args.size());
    for (size_t i = 0; i < args.size(); ++i) values[i] = args[i].value;

    NativeValue result{};
    ScriptFault fault = f.signature.Call(f.entry, values.data(), result);
    // The result is read before anything else can run.
    std::string text;
    // Sized for the longest Vector, 16 floats.
    float floats[VectorLength(kTypeLastVector)];
    const int32_t type = f.returnType;
    if (fault == ScriptFault::NoFault && type == kTypeString && result.asPointer)
        fault = CopyString(static_cast<const char*>(result.asPointer), text);
    if (fault == ScriptFault::NoFault && IsVectorType(type) && result.asPointer)
        fault = CopyFloats(static_cast<const float*>(result.asPointer), VectorLength(type), floats);
    // After a fault there is no result, and type-7 arguments are not copied back; a division fault
    // and any other fault get different messages naming the module.
    if (fault != ScriptFault::NoFault) {
        VmErrorMsg(fault == ScriptFault::Division ? kMsgDivisionInModule : kMsgFatalInModule, dll.m_name.c_str());
        return;
    }

    // The doubles of type-7 arguments go back into their Vectors as floats.
    for (int32_t k = 1; k <= count; ++k) {
        if (f.paramTypes[static_cast<size_t>(k - 1)] != kTypeDoubles) continue;
        CVmValue* slot = GetParam(k);
        const std::vector<double>& d = args[static_cast<size_t>(k - 1)].doubles;
        // The slot is known to be a Vector because Convert accepted it, and the copy stops at the
        // shorter of the Vector and the doubles.
        for (int32_t i = 0; i < slot->asVector->count && static_cast<size_t>(i) < d.size(); ++i)
            slot->asVector->data[i] = static_cast<float>(d[static_cast<size_t>(i)]);
    }

    // Return types 0, 5, 6, 7, 24 and 25 give no result, and neither does a null Vector pointer; a
    // null string pointer gives an empty string.
    if (type == kTypeInt) {
        VmReturnInteger(result.asInt);
    } else if (type == kTypeFloat) {
        VmReturnReal(result.asFloat);
    } else if (type == kTypeDouble) {
        VmReturnReal(static_cast<float>(result.asDouble));
    } else if (type == kTypeString) {
        VmReturnString(text.data(), static_cast<int32_t>(text.size()));
    } else if (IsVectorType(type) && result.asPointer) {
        VmReturnVector(floats, VectorLength(type));
    }
}
