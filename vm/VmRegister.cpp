/*
 * Provides the native side of script classes and function sets: a name table maps uppercased
 * method names to native handlers, and per-machine slot tables map the indexes a compiled program
 * uses onto those handlers. RegisterMethods sizes a machine's slot table and adds entries, and
 * BindMethod then fills slots by name; calls by index or by name run the handler inside a
 * CallScope that carries the argument count and slot data. Every entry point acts on the global
 * current machine, and most helpers quietly do nothing when it is null. Function sets nest other
 * sets and search and register through them recursively.
 */
#include "VmRegister.h"

#include <cstring>
#include <ostream>

#include "VirtualMachine.h"

// Only ASCII a to z are raised and other bytes pass unchanged, so "getX" becomes "GETX"; a null
// name yields an empty string rather than a crash.
std::string VmUpperName(const char* name) {
    std::string s = name ? name : "";
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// ---------------------------------------------------------------------------
// Return slot helpers

CVmValue* VmGetReturnSlot() { return g_currentVM ? g_currentVM->ReturnSlot() : nullptr; }

// Each return helper writes into the current machine's return slot and is silently dropped when no
// machine is running.
void VmReturnInteger(int32_t v) {
    if (CVmValue* r = VmGetReturnSlot()) r->SetInteger(v);
}

void VmReturnReal(float v) {
    if (CVmValue* r = VmGetReturnSlot()) r->SetReal(v);
}

void VmReturnBool(bool v) {
    if (CVmValue* r = VmGetReturnSlot()) r->SetBool(v);
}

void VmReturnString(const char* text, int32_t length) {
    if (CVmValue* r = VmGetReturnSlot()) r->SetString(text, length);
}

void VmReturnVector(const float* values, int32_t count) {
    if (CVmValue* r = VmGetReturnSlot()) r->SetVector(values, count);
}

void VmReturnArray(CVmArray* array) {
    if (CVmValue* r = VmGetReturnSlot()) r->SetArray(array);
}

// Reports false, not an error, when no machine is current.
bool VmHasError() { return g_currentVM && g_currentVM->HasError(); }

// ---------------------------------------------------------------------------
// CVmRegisterClass

CVmRegisterClass::CVmRegisterClass() : m_names(43) {}

CVmRegisterClass::~CVmRegisterClass() = default;

// The first machine to ask takes the primary vector; any other machine gets its own vector from
// m_otherBindings, created empty on first sight. So two machines running the same program keep
// separate bindings of the same class.
std::vector<VmMethodSlot>& CVmRegisterClass::SlotsFor(const CVirtualMachine* machine) {
    if (!m_slotsMachine || m_slotsMachine == machine) {
        m_slotsMachine = machine;
        return m_slots;
    }
    for (Binding& b : m_otherBindings)
        if (b.machine == machine) return b.slots;
    m_otherBindings.push_back({machine, {}});
    return m_otherBindings.back().slots;
}

// An index outside the current machine's table gives null, which CallBound turns into a failed
// call.
const VmMethodSlot* CVmRegisterClass::Slot(int32_t index) {
    std::vector<VmMethodSlot>& slots = SlotsFor(g_currentVM);
    return (index >= 0 && static_cast<size_t>(index) < slots.size()) ? &slots[static_cast<size_t>(index)] : nullptr;
}

int32_t CVmRegisterClass::SlotCount() { return static_cast<int32_t>(SlotsFor(g_currentVM).size()); }

// For the primary machine the vector is only emptied and m_slotsMachine stays set, so that machine
// still owns the primary vector afterwards; for another machine its first matching binding is
// erased.
void CVmRegisterClass::ClearSlots(const CVirtualMachine* machine) {
    if (machine == m_slotsMachine) {
        m_slots.clear();
    } else {
        for (size_t i = 0; i < m_otherBindings.size(); ++i) {
            if (m_otherBindings[i].machine == machine) {
                m_otherBindings.erase(m_otherBindings.begin() + static_cast<std::ptrdiff_t>(i));
                break;
            }
        }
    }
}

// An unbound slot runs DefaultCallback, so calling an index that was never bound fails the call
// instead of jumping nowhere.
VmMethodSlot CVmRegisterClass::NewSlot() { return {&CVmRegisterClass::DefaultCallback, this, -1}; }

VmMethodEntry* CVmRegisterClass::NewEntry(const char* name, VmNativeMethod handler) {
    VmMethodEntry* e = new VmMethodEntry();
    e->name = VmUpperName(name);
    e->handler = handler;
    e->owner = nullptr;
    return e;
}

const char* CVmRegisterClass::GetClassName() { return ""; }

VmNativeMethod CVmRegisterClass::GetFactory() { return &CVmRegisterClass::DefaultCallback; }

// Names are stored uppercased, so "foo" and "FOO" collide; when the table rejects the insert
// (non-zero result) the new entry is freed and false is returned.
bool CVmRegisterClass::AddEntry(const char* name, VmNativeMethod handler, CVmRegisterClass* owner) {
    VmMethodEntry* e = NewEntry(name, handler);
    e->owner = owner;
    if (m_names.Insert(e->name.c_str(), e) != 0) {
        delete e;
        return false;
    }
    return true;
}

// Every slot is reset to the default, so RegisterMethods must run before BindMethod, whose index
// check uses this size; n = 5 gives five unbound slots, a negative n gives none. The four hidden
// members are always added by name.
bool CVmRegisterClass::RegisterMethods(int32_t n) {
    std::vector<VmMethodSlot>& slots = SlotsFor(g_currentVM);
    slots.assign(static_cast<size_t>(n > 0 ? n : 0), NewSlot());
    AddMethod("__Call", &CVmRegisterClass::HiddenCall);
    AddMethod("__Get", &CVmRegisterClass::HiddenGet);
    AddMethod("__Set", &CVmRegisterClass::HiddenSet);
    AddMethod("__GetName", &CVmRegisterClass::HiddenGetName);
    return true;
}

// The lookup ignores case; the slot is bound with this class as owner and data -1, whatever owner
// the entry recorded.
bool CVmRegisterClass::BindMethod(const char* name, int32_t index) {
    std::vector<VmMethodSlot>& slots = SlotsFor(g_currentVM);
    if (index < 0 || static_cast<size_t>(index) >= slots.size()) return false;
    const VmMethodEntry* e = m_names.Find(VmUpperName(name).c_str());
    if (!e) return false;
    slots[static_cast<size_t>(index)] = {e->handler, this, -1};
    return true;
}

bool CVmRegisterClass::AfterBinding() { return true; }

// The CallScope stays open for the whole handler, and its Ok() after the call decides the result.
bool CVmRegisterClass::InvokeSlot(const VmMethodSlot& slot, CVmClassBase* object, int mode, int32_t argCount) {
    const VmMethodSlot bound = slot;  // a nested run may rebind the slot
    CallScope call(*bound.owner, argCount, bound.data);
    (bound.owner->*bound.handler)(object, mode);
    return call.Ok();
}

bool CVmRegisterClass::CallBound(CVmClassBase* object, int32_t index, int32_t argCount, int mode) {
    const VmMethodSlot* slot = Slot(index);
    return slot && InvokeSlot(*slot, object, mode, argCount);
}

bool CVmRegisterClass::CallMethod(CVmClassBase* object, int32_t index, int32_t argCount) {
    return CallBound(object, index, argCount, VM_CALL_METHOD);
}

// A getter runs with no arguments and a setter with exactly one, the value being assigned.
bool CVmRegisterClass::CallGet(CVmClassBase* object, int32_t index) {
    return CallBound(object, index, 0, VM_GET_MEMBER);
}

bool CVmRegisterClass::CallSet(CVmClassBase* object, int32_t index) {
    return CallBound(object, index, 1, VM_SET_MEMBER);
}

// upperName must already be uppercased, since the table holds uppercase keys; the call reuses the
// argument count of the call now in progress.
bool CVmRegisterClass::CallByName(CVmClassBase* object, const char* upperName, int mode) {
    const VmMethodEntry* e = m_names.Find(upperName ? upperName : "");
    if (!e) return false;
    CallScope call(*this, ArgCount(), -1);
    (this->*e->handler)(object, mode);
    return call.Ok();
}

// The outer scope sets argCount first, so the ArgCount() that CallByName reads inside it gives
// this count.
bool CVmRegisterClass::CallByNameWith(CVmClassBase* object, const char* upperName, int mode, int32_t argCount) {
    CallScope call(*this, argCount, -1);
    return CallByName(object, upperName, mode);
}

// A void value is pushed as the getter's result slot, the getter fills it, and the top is copied
// into a new heap value the caller must free; the stack is then cut back to its earlier top
// whether or not the getter succeeded. found turns true only on success.
CVmValue* CVmRegisterClass::GetMemberByName(CVmClassBase* object, const char* upperName, bool* found) {
    if (found) *found = false;
    CVirtualMachine* vm = g_currentVM;
    const VmMethodEntry* e = m_names.Find(upperName ? upperName : "");
    if (!e || !vm) return nullptr;
    CVmValue* base = vm->Top();
    if (!vm->PushVoid()) return nullptr;
    CallScope call(*this, 0, -1);
    (this->*e->handler)(object, VM_GET_MEMBER);
    CVmValue* result = nullptr;
    if (call.Ok()) {
        result = new CVmValue(*vm->Top());
        if (found) *found = true;
    }
    vm->PopTo(base);
    return result;
}

void CVmRegisterClass::Release() { delete this; }

CVmClassBase* CVmRegisterClass::CreateFromStream(ByteReader&) { return nullptr; }

// Fails the current call, so any slot left at its default reports failure.
void CVmRegisterClass::DefaultCallback(CVmClassBase*, int) { FailCall(); }

// An object with no registration is matched to this class when the names agree ignoring case, and
// otherwise to whatever class the machine finds under its name. A null object or a missing return
// slot leaves the return value untouched.
void CVmRegisterClass::ReturnObject(CVmClassBase* object) {
    CVmValue* slot = VmGetReturnSlot();
    if (!object || !slot) return;
    if (!object->m_registration) {
        if (VmUpperName(object->ClassName()) == VmUpperName(GetClassName()))
            object->m_registration = this;
        else if (g_currentVM)
            object->m_registration = g_currentVM->FindClass(object->ClassName());
        if (!object->m_registration) {
            VmErrorStream() << " la classe " << object->ClassName() << " non \xE8 stata registrata.";
            // Nobody holds the object: it is released here rather than lost.
            CVmValue drop;
            drop.SetObject(object);
            return;
        }
    }
    slot->SetObject(object);
}

// With no machine the stream has no buffer, so writes go nowhere; a quiet machine gets its null
// stream; otherwise the warning is prefixed with the running call's name, or "***" when none is
// known.
std::ostream& CVmRegisterClass::WarningStream() {
    CVirtualMachine* vm = g_currentVM;
    if (!vm) {
        static std::ostream discard(nullptr);
        return discard;
    }
    if (vm->IsQuiet()) return vm->NullStream();
    std::ostream& os = vm->Warning(-1);
    os << (vm->RunningCallName() ? vm->RunningCallName() : "***") << ": ";
    return os;
}

// ---------------------------------------------------------------------------
// Hidden members

void CVmRegisterClass::CallHiddenByName(CVmClassBase* object, int innerMode, const char* failureKind) {
    // For __Call("foo", a, b), ArgCount is 3 and "foo" is parameter 1; after the shift the inner
    // call sees ArgCount 2 with a and b as parameters 1 and 2, and the stack is put back in
    // reverse order afterwards.
    CVirtualMachine* vm = g_currentVM;
    const CVmString* nameParam = nullptr;
    if (!ReadParams(nameParam) || vm->HasError()) return;
    // The name leaves its slot and the stack top comes down by one, so the
    // return slot takes its place and the other arguments become 1 to n-1.
    CVmValue name;
    name.Move(*GetParam(1));
    CVmValue* returnSlot = vm->ReturnSlot();
    CVmValue* nameSlot = returnSlot - 1;
    nameSlot->Move(*returnSlot);
    vm->m_top = nameSlot;
    char upper[64];
    // At most 63 characters are copied, so the terminator still fits in the 64-byte buffer; longer
    // names are truncated before lookup.
    const int32_t n = name.asString->Length() < 63 ? name.asString->Length() : 63;
    for (int32_t i = 0; i < n; ++i) {
        const char c = name.asString->data[i];
        upper[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    upper[n] = '\0';
    // The name is not passed on, so the inner call gets one argument fewer.
    const bool ok = CallByNameWith(object, upper, innerMode, ArgCount() - 1);
    if (!ok)
        VmErrorStream() << failureKind << " '" << upper << "' doesn't belong to class '" << GetClassName() << "'.";
    // The result goes back up into the first return slot and the name back
    // into its own slot.
    returnSlot->Move(*nameSlot);
    nameSlot->Move(name);
    vm->m_top = returnSlot;
}

// Only a method call passes, or also a member read when memberReadToo is set; anything else raises
// an error and returns false.
bool CVmRegisterClass::RequireMethodCall(int mode, bool memberReadToo) {
    if (mode == VM_CALL_METHOD || (memberReadToo && mode == VM_GET_MEMBER)) return true;
    if (g_currentVM) g_currentVM->Error(-1);
    return false;
}

// A vector parameter supplies all three coordinates; otherwise parameters k, k+1 and k+2 are read
// as separate floats.
void CVmRegisterClass::ReadPointParam(int32_t k, float* point) {
    VmVectorParam v;
    if (ReadParam(k, v, false)) {
        for (int32_t i = 0; i < 3; ++i) point[i] = v[i];
        return;
    }
    for (int32_t i = 0; i < 3; ++i) point[i] = GetParamFloat(k + i, false);
}

// Three arguments give one factor per axis, and a single three-element vector does the same; any
// other single value is a uniform factor, so 2 gives (2, 2, 2) and 0 is rejected. Two arguments,
// or more than three, return false.
bool CVmRegisterClass::ReadScaleParams(float* s) {
    if (ArgCount() == 3) {
        for (int32_t i = 0; i < 3; ++i) s[i] = GetParamFloat(i + 1, false);
        return true;
    }
    if (ArgCount() != 1) return false;
    VmVectorParam v;
    if (ReadParam(1, v, false) && v.Count() == 3) {
        for (int32_t i = 0; i < 3; ++i) s[i] = v[i];
        return true;
    }
    s[0] = s[1] = s[2] = GetParamFloat(1, false);
    return s[0] != 0.0f;
}

void CVmRegisterClass::HiddenCall(CVmClassBase* object, int mode) {
    if (!RequireMethodCall(mode)) return;
    CallHiddenByName(object, VM_CALL_METHOD, "Method");
}

void CVmRegisterClass::HiddenGet(CVmClassBase* object, int mode) {
    if (!RequireMethodCall(mode)) return;
    CallHiddenByName(object, VM_GET_MEMBER, "Member");
}

void CVmRegisterClass::HiddenSet(CVmClassBase* object, int mode) {
    if (!RequireMethodCall(mode)) return;
    CallHiddenByName(object, VM_SET_MEMBER, "Member");
}

// A null object yields an empty name rather than an error.
void CVmRegisterClass::HiddenGetName(CVmClassBase* object, int mode) {
    if (!RequireMethodCall(mode)) return;
    VmReturnString(object ? object->ClassName() : "");
}

// ---------------------------------------------------------------------------
// CVmRegisterFunction

CVmRegisterFunction::CVmRegisterFunction() = default;

CVmRegisterFunction::~CVmRegisterFunction() = default;

VmMethodSlot CVmRegisterFunction::NewSlot() { return {&CVmRegisterClass::DefaultCallback, this, -1}; }

// The owner is cleared here; AddEntry sets it afterwards when a set registers on another's behalf.
VmMethodEntry* CVmRegisterFunction::NewEntry(const char* name, VmNativeMethod handler) {
    VmMethodEntry* e = CVmRegisterClass::NewEntry(name, handler);
    e->owner = nullptr;
    return e;
}

const char* CVmRegisterFunction::GetClassName() { return "$$ExternFunction$$"; }

// A null factory means scripts cannot create instances of a function set.
VmNativeMethod CVmRegisterFunction::GetFactory() { return nullptr; }

// Each nested set gets a slot table of the same size n, so indexes mean the same in all of them.
bool CVmRegisterFunction::RegisterMethods(int32_t n) {
    CVmRegisterClass::RegisterMethods(n);
    m_sets.ForEach([n](CVmRegisterFunction* set) { set->RegisterMethods(n); });
    return true;
}

// The search is depth first: the set's own names win, then the first nested set, in ForEach order,
// that finds the name.
VmMethodEntry* CVmRegisterFunction::FindInSets(const char* upperName) {
    if (VmMethodEntry* e = m_names.Find(upperName)) return e;
    VmMethodEntry* found = nullptr;
    m_sets.ForEach([&](CVmRegisterFunction* set) {
        if (!found) found = set->FindInSets(upperName);
    });
    return found;
}

// Unlike the class version, the entry's owner and data are kept, so the handler runs against the
// set that registered it; only a null owner falls back to this set.
bool CVmRegisterFunction::BindMethod(const char* name, int32_t index) {
    std::vector<VmMethodSlot>& slots = SlotsFor(g_currentVM);
    if (index < 0 || static_cast<size_t>(index) >= slots.size()) return false;
    VmMethodEntry* e = FindInSets(VmUpperName(name).c_str());
    if (!e) return false;
    slots[static_cast<size_t>(index)] = {e->handler, e->owner ? e->owner : this, e->data};
    return true;
}

// An index outside the table is ignored without any report.
void CVmRegisterFunction::BindSlot(int32_t index, VmNativeMethod handler, CVmRegisterClass* owner, int32_t data) {
    std::vector<VmMethodSlot>& slots = SlotsFor(g_currentVM);
    if (index < 0 || static_cast<size_t>(index) >= slots.size()) return;
    slots[static_cast<size_t>(index)] = {handler, owner ? owner : this, data};
}

bool CVmRegisterFunction::AfterBinding() {
    m_sets.ForEach([](CVmRegisterFunction* set) { set->AfterBinding(); });
    return true;
}

// Function sets have no methods or members: the bare error prefix.
bool CVmRegisterFunction::CallMethod(CVmClassBase*, int32_t, int32_t) {
    if (g_currentVM) g_currentVM->Error(-1);
    return false;
}

bool CVmRegisterFunction::CallGet(CVmClassBase*, int32_t) {
    if (g_currentVM) g_currentVM->Error(-1);
    return false;
}

bool CVmRegisterFunction::CallSet(CVmClassBase*, int32_t) {
    if (g_currentVM) g_currentVM->Error(-1);
    return false;
}

CVmClassBase* CVmRegisterFunction::CreateFromStream(ByteReader&) { return nullptr; }

// ---------------------------------------------------------------------------
// CVmInternalFunction

bool CVmInternalFunction::RegisterMethods(int32_t n) {
    // The three built-in script functions are added after the base registration, which sized the
    // table and added the hidden members.
    CVmRegisterFunction::RegisterMethods(n);
    AddFunction("CallBack", &CVmInternalFunction::CallBack);
    AddFunction("IsFunction", &CVmInternalFunction::IsFunction);
    AddFunction("GetClassName", &CVmInternalFunction::GetClassNameOf);
    return true;
}

// Parameter 1 must be a string naming a script function. For CallBack("f", x) with f taking 3
// parameters, ArgCount is 2, given is 1 and missing is 2, so two voids are pushed before a copy of
// x. Any push that fails cuts the stack back to the return slot and gives up.
void CVmInternalFunction::CallBack(CVmClassBase*, int) {
    CVirtualMachine* vm = g_currentVM;
    const CVmValue* nameParam = GetParam(1);
    if (!nameParam || nameParam->type != VmValueType::String) {
        VmErrorStream() << "Param 1 must be a string";
        return;
    }
    const int32_t index = vm->FindFunction(nameParam->asString->CStr());
    if (index < 0) {
        VmErrorStream() << "'" << nameParam->asString->CStr() << "' is a unknown function";
        return;
    }
    const VmFunctionRecord& f = vm->Program()->functions[static_cast<size_t>(index)];
    // Parameters 2..n become the callee's 1..n-1: copies are pushed above
    // the return slot, the first on top, then the call runs and its result
    // lands in the return slot. Parameters stay where they are.
    CVmValue* returnSlot = vm->ReturnSlot();
    const int32_t given = ArgCount() > 1 ? ArgCount() - 1 : 0;
    const int32_t missing = f.paramCount > given ? f.paramCount - given : 0;
    for (int32_t i = 0; i < missing; ++i)
        if (!vm->PushVoid()) return vm->PopTo(returnSlot);
    // Copies are pushed from the last parameter down to parameter 2, so parameter 2 ends on top.
    for (int32_t k = ArgCount(); k >= 2; --k)
        if (!vm->Push(*GetParamAt(returnSlot, k))) return vm->PopTo(returnSlot);
    // The result is moved only when the nested run succeeds; either way everything pushed above
    // the return slot is removed.
    if (vm->RunNested(f.start)) returnSlot->Move(*vm->Top());
    vm->PopTo(returnSlot);
}

// Parameter k sits k values below the return slot, so parameter 1 lies just beneath it.
CVmValue* CVmRegisterClass::GetParamAt(CVmValue* returnSlot, int32_t k) { return returnSlot - k; }

// Returns true when the machine finds a function index of zero or above under that name.
void CVmInternalFunction::IsFunction(CVmClassBase*, int) {
    const CVmValue* nameParam = GetParam(1);
    if (!nameParam || nameParam->type != VmValueType::String) {
        VmErrorStream() << "Param 1 must be a string";
        return;
    }
    VmReturnBool(g_currentVM->FindFunction(nameParam->asString->CStr()) >= 0);
}

// A parameter that is not an object, or holds a null object, gives an empty name rather than an
// error.
void CVmInternalFunction::GetClassNameOf(CVmClassBase*, int) {
    const CVmValue* p = GetParam(1);
    VmReturnString(p && p->type == VmValueType::Object && p->asObject ? p->asObject->ClassName() : "");
}
