// The instruction work that stays out of the run loop: calls, frames,
// members and swizzles, indexing, the type rules of arithmetic and
// comparison, and the built-in functions.
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "VirtualMachine.h"

namespace {

// Integer and Real are the two number types. AsDouble keeps every Integer exact. AsFloat, which
// feeds the Real results of arithmetic, rounds integers beyond 2^24: 16777217 becomes 16777216.
bool IsNumber(const CVmValue* v) { return v->type == VmValueType::Integer || v->type == VmValueType::Real; }
double AsDouble(const CVmValue* v) { return v->type == VmValueType::Integer ? v->asInt : v->asReal; }
float AsFloat(const CVmValue* v) { return v->type == VmValueType::Integer ? static_cast<float>(v->asInt) : v->asReal; }

// target := left changed by op, in place when the target is the left
// operand, else through a copy of it.
template <class F>
void VectorResult(const CVmValue* left, CVmValue* target, F op) {
    // When the target is the left operand, the vector changes in place. Otherwise op works on a
    // copy and only then moves it into the target, so a target that is also the right operand can
    // still be read while op runs.
    if (target == left) {
        op(*target->asVector);
        return;
    }
    CVmValue copy(*left);
    op(*copy.asVector);
    target->Move(copy);
}

// The biggest string, vector or array one instruction creates.
constexpr int32_t kMaxCreatedSize = 1 << 26;

}  // namespace

// ---------------------------------------------------------------------------
// Stack and frames

bool CVirtualMachine::GrowStack(CVmValue* newTop) {
    // The stack size is doubled until it lies above the new top's offset. For example, with 1024
    // slots and a top at slot 1500 the size becomes 2048; a top at slot 2048 needs two doublings,
    // to 4096.
    const int64_t t = newTop - m_stack.get();
    int64_t size = m_stackSize;
    do {
        size *= 2;
    } while (size <= t);
    // The stack never grows beyond 32767 slots, and a top below the stack's start is refused as
    // well. In either case the error is reported and the size is left as it was.
    if (size > 32767 || t < 0) {
        Error() << "stack overflow.";
        return false;
    }
    // The slots are allocated once at the largest size and are Void above
    // the top, so growing only moves the limit.
    m_stackSize = static_cast<int32_t>(size);
    // The limit is the last usable slot counted from m_stackBase, so a push that reaches it goes
    // through GrowFor first.
    m_stackLimit = m_stackBase + m_stackSize - 1;
    return true;
}

bool CVirtualMachine::PushVoid() {
    // Both pushes grow the stack before moving the top. On overflow they return false with the
    // error reported, and the stack stays as it was.
    if (!GrowFor(m_top + 1)) return false;
    (++m_top)->SetVoid();
    return true;
}

bool CVirtualMachine::Push(const CVmValue& v) {
    if (!GrowFor(m_top + 1)) return false;
    (++m_top)->Assign(v);
    return true;
}

// The caller gets a Void scratch value after the error, so it can go on reading or writing its
// operand without a null check.
CVmValue* CVirtualMachine::ReportBadLocal(int32_t index) {
    Error() << "Invalid access to the local variable " << index << ".";
    m_badOperand.SetVoid();
    return &m_badOperand;
}

void CVirtualMachine::ReportBadFrame() { Error() << "Invalid call frame."; }

void CVirtualMachine::ReportBadJump(int32_t to) { Error() << "Invalid jump target " << to << "."; }

bool CVirtualMachine::ReadCountSlow(const CVmValue* a, int32_t& n) {
    // A Real count is truncated, so 3.9 gives 3. Any other type reports a mismatch and yields 0
    // with false.
    if (a->type == VmValueType::Real) {
        n = VmTruncate(a->asReal);
        return true;
    }
    ReportTypeMismatch(a, nullptr, nullptr);
    n = 0;
    return false;
}

const char* CVirtualMachine::MethodName(int32_t index) const {
    // An unknown program or index gives "", so error messages can still print a name.
    if (!m_program || index < 0 || index >= static_cast<int32_t>(m_program->methodNames.size())) return "";
    return m_program->methodNames[static_cast<size_t>(index)].c_str();
}

// ---------------------------------------------------------------------------
// Native calls, methods and members

void CVirtualMachine::CallNative(int32_t index, int32_t argCount) {
    const VmMethodSlot* slot = m_registry.Slot(index);
    // The name comes from the program's native-name table when the index is inside it, otherwise
    // "".
    const char* name = (m_program && index >= 0 && index < static_cast<int32_t>(m_program->nativeNames.size()))
                           ? m_program->nativeNames[static_cast<size_t>(index)].c_str()
                           : "";
    // A missing slot, a negative count or more arguments than the stack holds is reported as an
    // unknown function before anything is pushed.
    if (!slot || argCount < 0 || argCount > m_top - m_stack.get()) {
        Error() << "Function '" << name << "' is an unknown function.";
        return;
    }
    // The hook code for a native call keeps the index in the low 16 bits and sets all high bits. A
    // method's code instead carries its class index in the high half.
    CallHook(BeforeCode(static_cast<int32_t>(static_cast<uint32_t>(index) | 0xFFFF0000u)));
    // A Void slot goes above the arguments before the slot is invoked. If the stack cannot grow,
    // the call does not run.
    if (!PushVoid()) return;
    const char* savedName = m_runningName;
    // The running name is swapped and then restored, so a nested call reports its own name and the
    // outer one gets its name back.
    m_runningName = name;
    const bool ok = CVmRegisterClass::InvokeSlot(*slot, nullptr, VM_CALL_FUNCTION, argCount);
    m_runningName = savedName;
    // A false return or an error raised during the call both end in the unknown-function message.
    if (!ok || m_error) Error() << "Function '" << name << "' is an unknown function.";
    CallHook(0);
}

CVmRegisterClass* CVirtualMachine::RegistrationOf(CVmClassBase* object) {
    // The registration is looked up by class name on first use and then kept on the object for
    // later calls.
    if (!object->m_registration) object->m_registration = FindClass(object->ClassName());
    return object->m_registration;
}

namespace {

// A reference to an object held for the time of a call. Taken and given back
// inline; the last one goes as a value's does (it may destroy the object).
class ObjectHold {
public:
    // Taking the reference is a plain increment. Giving it back is a plain decrement unless this
    // is the last reference.
    explicit ObjectHold(CVmClassBase* object) : m_object(object) { ++object->m_refCount; }
    ~ObjectHold() {
        if (m_object->m_refCount > 1) {
            --m_object->m_refCount;
            return;
        }
        // With one reference left, the object is handed to a local value before the count drops,
        // so the value's release at the end of scope decides what happens to the object.
        CVmValue last;
        last.SetObject(m_object);
        --m_object->m_refCount;
    }
    ObjectHold(const ObjectHold&) = delete;
    ObjectHold& operator=(const ObjectHold&) = delete;

private:
    CVmClassBase* const m_object;
};

}  // namespace

void CVirtualMachine::CallMethodOn(CVmValue* a, int32_t nameIndex, int32_t argCount, uint16_t site) {
    const char* name = MethodName(nameIndex);
    if (a->type != VmValueType::Object || !a->asObject) {
        Error() << "Uncorrect use of method '" << name
                << "'. The variable is neither an object nor a vector. The requested field do not exist.";
        return;
    }
    // An impossible argument count is treated as zero instead of failing the call.
    if (argCount < 0 || argCount > m_top - m_stack.get()) argCount = 0;
    // The object is held for the time of the call: the method may drop the
    // script's last reference to it.
    CVmClassBase* object = a->asObject;
    const ObjectHold hold(object);
    CVmRegisterClass* reg = RegistrationOf(object);
    // The Void result slot is pushed before the registration is checked, so a class that is not
    // found still leaves that slot on the stack.
    if (!PushVoid()) return;
    if (!reg) {
        Error() << "Method '" << name << "' doesn't belong to class '" << object->ClassName() << "'.";
        return;
    }
    // The hook code packs the class index in the high 16 bits and the name index in the low 16.
    // For example, class 3 with name 5 gives 0x00030005.
    CallHook(BeforeCode((reg->m_classIndex << 16) | (nameIndex & 0xFFFF)));
    const char* savedName = m_runningName;
    m_runningName = name;
    // A class whose calls run only their bound slots lets the site keep the
    // slot: the next call through it goes straight to the handler.
    const VmMethodSlot* slot = NativeSlotAt(site, reg);
    // A site is numbered from 1 (0: no cache), which is why the cache entry is at site - 1. The
    // slot is kept only while this machine is the current one.
    if (!slot && site && g_currentVM == this && reg->CallsBoundSlots()) {
        if (const VmMethodSlot* bound = reg->Slot(nameIndex)) {
            // The cache keeps a copy of the bound slot along with the registration, and slot
            // points at that copy.
            CacheSite& cache = m_cacheSites[site - 1];
            cache = {reg, kNativeMethodSite, *bound};
            slot = &cache.slot;
        }
    }
    // Without a cached or bound slot, the class resolves the method by name index itself.
    const bool ok = slot ? CVmRegisterClass::InvokeSlot(*slot, object, VM_CALL_METHOD, argCount)
                         : reg->CallMethod(object, nameIndex, argCount);
    m_runningName = savedName;
    if (!ok) Error() << "Method '" << name << "' doesn't belong to class '" << reg->GetClassName() << "'.";
    CallHook(0);
}

bool CVirtualMachine::SwizzleOf(int32_t nameIndex, uint8_t components[4]) const {
    // An index outside the table, or an entry of -1, means the name is no swizzle.
    if (nameIndex < 0 || nameIndex >= static_cast<int32_t>(m_swizzles.size())) return false;
    const int32_t packed = m_swizzles[static_cast<size_t>(nameIndex)];
    if (packed == -1) return false;
    // Byte i of the packed value is component i. Each component is 1-based, 0 stands for a zero
    // component and 255 ends the list.
    for (int i = 0; i < 4; ++i) components[i] = static_cast<uint8_t>(static_cast<uint32_t>(packed) >> (8 * i));
    return true;
}

void CVirtualMachine::ReadMember(CVmValue* a, int32_t nameIndex, CVmValue* t) {
    const char* name = MethodName(nameIndex);
    if (a->type == VmValueType::Object && a->asObject) {
        // The object is held in a local value for the time of the getter, which may drop the
        // script's own reference.
        CVmValue hold;
        hold.SetObject(a->asObject);
        CVmRegisterClass* reg = RegistrationOf(hold.asObject);
        if (!PushVoid()) return;
        // The getter's result goes into the pushed Void slot. Only on success is it moved into t;
        // afterwards PopTo(slot - 1) removes the slot in either case.
        CVmValue* slot = m_top;
        const char* savedName = m_runningName;
        m_runningName = name;
        const bool ok = reg && reg->CallGet(hold.asObject, nameIndex);
        m_runningName = savedName;
        if (ok)
            t->Move(*slot);
        else
            Error() << "Member '" << name << "' doesn't belong to class '"
                    << (reg ? reg->GetClassName() : hold.asObject->ClassName()) << "'.";
        PopTo(slot - 1);
        return;
    }
    if (a->type == VmValueType::Vector) {
        uint8_t c[4];
        if (!SwizzleOf(nameIndex, c)) {
            Error() << " Variable is a vector and '" << name << "' is a invalid swizzle name.";
            return;
        }
        float out[4];
        int n = 0;
        // For example, components {2, 1, 255} on a vector of 3 give {data[1], data[0]} with n = 2.
        // A single component gives a Real, not a vector of one.
        for (; n < 4 && c[n] != 255; ++n) {
            if (c[n] == 0) {
                out[n] = 0.0f;
            } else if (c[n] > a->asVector->count) {
                Error() << " Swizzle '" << name << "' not valid to access the vector";
                return;
            } else {
                out[n] = a->asVector->data[c[n] - 1];
            }
        }
        if (n == 1)
            t->SetReal(out[0]);
        else
            t->SetVector(out, n);
        return;
    }
    Error() << " '" << name << "'. The variable is neither an object nor a vector. The requested field do not exist.";
}

void CVirtualMachine::WriteMember(CVmValue* a, int32_t nameIndex, CVmValue* t) {
    const char* name = MethodName(nameIndex);
    // The member is written on t, and a is the value written.
    if (t->type == VmValueType::Object && t->asObject) {
        CVmValue hold;
        hold.SetObject(t->asObject);
        CVmRegisterClass* reg = RegistrationOf(hold.asObject);
        CVmValue* base = m_top;
        // The value and then a Void slot are pushed for the setter. If either push fails, whatever
        // was pushed is dropped and nothing is set.
        if (!Push(*a) || !PushVoid()) {
            PopTo(base);
            return;
        }
        const char* savedName = m_runningName;
        m_runningName = name;
        const bool ok = reg && reg->CallSet(hold.asObject, nameIndex);
        m_runningName = savedName;
        if (!ok)
            Error() << "Member '" << name << "' doesn't belong to class '"
                    << (reg ? reg->GetClassName() : hold.asObject->ClassName()) << "'.";
        // The pushed value and slot are removed after the setter, whatever its outcome.
        PopTo(base);
        return;
    }
    if (t->type == VmValueType::Vector) {
        uint8_t c[4];
        if (!SwizzleOf(nameIndex, c)) {
            Error() << " Variable is a vector and '" << name << "' is a invalid swizzle name.";
            return;
        }
        float source[4];
        int sourceCount;
        if (a->type == VmValueType::Vector) {
            sourceCount = a->asVector->count < 4 ? a->asVector->count : 4;
            for (int i = 0; i < sourceCount; ++i) source[i] = a->asVector->data[i];
            // A source with more than four components keeps only four values but its full count,
            // so the count check below refuses it.
            if (a->asVector->count > 4) sourceCount = a->asVector->count;  // counted for the mismatch check
        } else if (IsNumber(a)) {
            source[0] = AsFloat(a);
            sourceCount = 1;
        } else {
            Error() << "incorrect vector assignment.";
            return;
        }
        int n = 0;
        while (n < 4 && c[n] != 255) ++n;
        // Components are checked before anything is written, so a bad
        // swizzle leaves the vector as it was.
        for (int i = 0; i < n; ++i) {
            if (c[i] != 0 && c[i] > t->asVector->count) {
                Error() << " Swizzle '" << name << "' not valid to access the vector";
                return;
            }
        }
        // The number of components must match the source exactly. A number counts as one
        // component, so it can be written only through a single-component swizzle.
        if (n != sourceCount) {
            Error() << "incorrect number of component in vector assignment.";
            return;
        }
        // Zero components take a source value but write nothing. For example, {1, 3} from a vector
        // of 2 writes data[0] and data[2].
        for (int i = 0; i < n; ++i)
            if (c[i] != 0) t->asVector->data[c[i] - 1] = source[i];
        return;
    }
    Error() << " '" << name << "'. The variable is neither an object nor a vector. The requested field do not exist.";
}

void CVirtualMachine::BasePart(const CVmValue* a, int32_t declIndex, CVmValue* t) {
    const char* className =
        (m_program && declIndex >= 0 && declIndex < static_cast<int32_t>(m_program->classes.size()))
            ? m_program->classes[static_cast<size_t>(declIndex)].name.c_str()
            : "";
    if (a->type != VmValueType::Object || !a->asObject) {
        Error() << "ITA: la variabile dopo '" << className << "::' non \xE8 un  oggetto";
        return;
    }
    // The result is the object's part for the declared class. The messages are given in Italian.
    CVmClassBase* part = a->asObject->PartForClass(declIndex);
    if (!part) {
        Error() << "ITA:'" << className << "' non \xE8 una classe base di '" << a->asObject->ClassName() << "'";
        return;
    }
    t->SetObject(part);
}

// ---------------------------------------------------------------------------
// Indexing and arrays

void CVirtualMachine::ReadIndex(const CVmValue* a, const CVmValue* b, CVmValue* t) {
    int32_t n = -1;
    if (IsNumber(b)) {
        // A Real index is truncated before use, so 2.7 reads element 2.
        n = b->type == VmValueType::Integer ? b->asInt : VmTruncate(b->asReal);
    } else {
        ReportTypeMismatch(a, b, t);
        return;
    }
    switch (a->type) {
    case VmValueType::String: {
        // A string index out of range is not an error: it gives a one-character string holding
        // '\0'.
        const char c = (n >= 0 && n < a->asString->Length()) ? a->asString->data[n] : '\0';
        t->SetString(&c, 1);
        break;
    }
    case VmValueType::Array:
        // For arrays an out-of-range index is reported, and t keeps its value.
        if (n < 0 || n >= a->asArray->count)
            Error() << "Index " << n << " not valid to access the array";
        else
            t->Assign(a->asArray->items[n]);
        break;
    case VmValueType::Vector:
        // Vectors read through GetAt with the index as given.
        t->SetReal(a->asVector->GetAt(n));
        break;
    default:
        ReportTypeMismatch(a, b, t);
        break;
    }
}

void CVirtualMachine::WriteIndex(const CVmValue* a, const CVmValue* b, CVmValue* t) {
    if (!IsNumber(b)) {
        ReportTypeMismatch(a, b, t);
        return;
    }
    // On writes, a is the value, b the index and t the container being written.
    const int32_t n = b->type == VmValueType::Integer ? b->asInt : VmTruncate(b->asReal);
    switch (t->type) {
    case VmValueType::String: {
        int32_t code;
        // A character comes from an Integer, from a truncated Real or from a string's first byte,
        // where an empty string gives 0.
        if (a->type == VmValueType::Integer)
            code = a->asInt;
        else if (a->type == VmValueType::Real)
            code = VmTruncate(a->asReal);
        else if (a->type == VmValueType::String)
            code = a->asString->Length() ? static_cast<unsigned char>(a->asString->data[0]) : 0;
        else {
            Error() << "not possible to assign a value '" << VmTypeName(a->type) << "' to string.";
            return;
        }
        // The code must fit one byte (0 to 255). A string index out of range then writes nothing
        // and reports nothing.
        if (code < 0 || code > 255) {
            Error() << "cannot assign ASCII value " << code << ".";
            return;
        }
        if (n >= 0 && n < t->asString->Length()) t->asString->data[n] = static_cast<char>(code);
        break;
    }
    case VmValueType::Array:
        if (n < 0 || n >= t->asArray->count)
            Error() << "Index " << n << " not valid to access the array";
        else
            t->asArray->items[n].Assign(*a);
        break;
    case VmValueType::Vector:
        if (!IsNumber(a)) {
            Error() << "not possible to assign a value '" << VmTypeName(a->type) << "' to vector.";
            return;
        }
        // A vector element is written only inside the count; other indexes are ignored silently.
        if (n >= 0 && n < t->asVector->count) t->asVector->data[n] = AsFloat(a);
        break;
    default:
        ReportTypeMismatch(a, b, t);
        break;
    }
}

void CVirtualMachine::ArrayOperation(int opcode, const CVmValue* a, CVmValue* t) {
    // Every array operation needs an array in t, with a as its operand.
    if (t->type != VmValueType::Array || !t->asArray) {
        ReportTypeMismatch(a, nullptr, t);
        return;
    }
    CVmArray* arr = t->asArray;
    if (opcode == OP_ARRAY_APPEND) {
        // Appending stops at CVmArray::kMaxCount elements.
        if (arr->count >= CVmArray::kMaxCount) {
            Error() << "The size " << arr->count << " is too large.";
            return;
        }
        arr->Append(*a);
        return;
    }
    int32_t n;
    if (!ReadCount(a, n)) return;
    // Removal takes a count from a and hands it to RemoveAt as it is.
    if (opcode == OP_ARRAY_REMOVE) {
        // Held while the element goes: releasing it may release the array.
        CVmValue hold;
        hold.SetArray(arr);
        arr->RemoveAt(n);
        return;
    }
    // A negative size becomes 0. Sizes above 1 << 26 (67108864) are refused before the resize.
    if (n < 0) n = 0;
    if (n > kMaxCreatedSize) {
        Error() << "The size " << n << " is too large.";
        return;
    }
    CVmValue hold;
    hold.SetArray(arr);
    arr->Resize(n);
}

// ---------------------------------------------------------------------------
// Arithmetic and comparisons

void CVirtualMachine::DivisionByZero() {
    // The message with id 2002 is used when the string table holds it; otherwise a built-in
    // English text is reported.
    if (StringForId(2002))
        ErrorMsg(2002);
    else
        Error() << "Division by zero";
}

// The work is done on left and right. The values a, b and t are only what a mismatch reports. The
// compound opcodes (ADD_TO and the others) share each case with their plain form.
bool CVirtualMachine::Arithmetic(int opcode, const CVmValue* left, const CVmValue* right, CVmValue* target,
                                 const CVmValue* a, const CVmValue* b, const CVmValue* t) {
    const VmValueType lt = left->type, rt = right->type;
    const bool ints = lt == VmValueType::Integer && rt == VmValueType::Integer;
    const bool nums = IsNumber(left) && IsNumber(right);
    switch (opcode) {
    case OP_ADD_TO:
    case OP_ADD:
        // Integer results are computed in 64 bits and then wrapped by VmWrap, so an overflow does
        // not happen in 32-bit arithmetic.
        if (ints) return target->SetInteger(VmWrap(static_cast<int64_t>(left->asInt) + right->asInt)), true;
        // A mix of Integer and Real is computed in float: 1 + 0.5 gives a Real 1.5.
        if (nums) return target->SetReal(AsFloat(left) + AsFloat(right)), true;
        if (lt == VmValueType::String && rt == VmValueType::String) {
            // When the target is the left string, the right one is appended in place. Otherwise a
            // new string is built from both and adopted.
            if (target == left) {
                target->asString->Append(*right->asString);
            } else {
                CVmString s;
                s.InitConcat(*left->asString, *right->asString);
                target->AdoptString(s);
            }
            return true;
        }
        if (lt == VmValueType::Vector && rt == VmValueType::Vector)
            return VectorResult(left, target, [&](CVmVector& v) { v.Add(*right->asVector); }), true;
        break;
    case OP_SUB_FROM:
    case OP_SUB:
        if (ints) return target->SetInteger(VmWrap(static_cast<int64_t>(left->asInt) - right->asInt)), true;
        if (nums) return target->SetReal(AsFloat(left) - AsFloat(right)), true;
        if (lt == VmValueType::Vector && rt == VmValueType::Vector)
            return VectorResult(left, target, [&](CVmVector& v) { v.Sub(*right->asVector); }), true;
        break;
    case OP_MUL_BY:
    case OP_MUL:
        if (ints) return target->SetInteger(VmWrap(static_cast<int64_t>(left->asInt) * right->asInt)), true;
        if (nums) return target->SetReal(AsFloat(left) * AsFloat(right)), true;
        // Multiplying a vector by a number, in either order, scales a copy of the vector. Two
        // vectors give their dot product as a Real.
        if (lt == VmValueType::Vector && IsNumber(right))
            return VectorResult(left, target, [&](CVmVector& v) { v.Scale(AsFloat(right)); }), true;
        if (IsNumber(left) && rt == VmValueType::Vector)
            return VectorResult(right, target, [&](CVmVector& v) { v.Scale(AsFloat(left)); }), true;
        if (lt == VmValueType::Vector && rt == VmValueType::Vector)
            return target->SetReal(left->asVector->Dot(*right->asVector)), true;
        break;
    case OP_DIV_BY:
    case OP_DIV:
        if (ints) {
            // Integer division by zero reports the error and sets no result.
            if (right->asInt == 0) return DivisionByZero(), true;
            // Dividing INT_MIN by -1 overflows in C++, so -1 divides by negation in 64 bits and
            // wraps.
            if (right->asInt == -1) return target->SetInteger(VmWrap(-static_cast<int64_t>(left->asInt))), true;
            // Integer division truncates toward zero, so 7 / -2 gives -3.
            return target->SetInteger(left->asInt / right->asInt), true;
        }
        // Real division reports no zero divisor and follows floating-point rules, giving an
        // infinity or NaN.
        if (nums) return target->SetReal(AsFloat(left) / AsFloat(right)), true;
        if (lt == VmValueType::Vector && IsNumber(right)) {
            // A vector is divided by multiplying it with the reciprocal of the number.
            const float inverse = 1.0f / AsFloat(right);
            return VectorResult(left, target, [&](CVmVector& v) { v.Scale(inverse); }), true;
        }
        break;
    case OP_MOD_BY:
    case OP_MOD:
        if (ints) {
            if (right->asInt == 0) return DivisionByZero(), true;
            // The remainder by -1 is always 0. Returning it directly avoids the INT_MIN % -1
            // overflow; otherwise the sign follows the left operand (7 % -2 gives 1).
            if (right->asInt == -1) return target->SetInteger(0), true;
            return target->SetInteger(left->asInt % right->asInt), true;
        }
        // A Real remainder is computed with fmod in double and stored as float, so 7.5 % 2 gives
        // 1.5.
        if (nums) return target->SetReal(static_cast<float>(std::fmod(AsDouble(left), AsDouble(right)))), true;
        break;
    case OP_OR_WITH:
    case OP_OR:
        if (ints) return target->SetInteger(left->asInt | right->asInt), true;
        break;
    case OP_AND_WITH:
    case OP_AND:
        if (ints) return target->SetInteger(left->asInt & right->asInt), true;
        break;
    case OP_POW_BY:
    case OP_POW:
        // POW is only for numbers, computed in double. Two vectors give their cross product
        // instead.
        if (nums) return target->SetReal(static_cast<float>(std::pow(AsDouble(left), AsDouble(right)))), true;
        if (lt == VmValueType::Vector && rt == VmValueType::Vector)
            return VectorResult(left, target, [&](CVmVector& v) { v.Cross(*right->asVector); }), true;
        break;
    default:
        break;
    }
    // Any pair that no case accepts reports a mismatch and returns false.
    ReportTypeMismatch(a, b, t);
    return false;
}

// The result is 1 when the jump is taken, 0 when it is not, and -1 when the pair cannot be
// compared.
int CVirtualMachine::Compare(int opcode, const CVmValue* a, const CVmValue* b) {
    const bool equalityOnly = opcode == OP_JUMP_EQ || opcode == OP_JUMP_NE;
    int order;  // -1, 0, 1 as a compared with b
    bool equal;
    if (IsNumber(a) && IsNumber(b)) {
        // Numbers compare as doubles. A NaN makes order 0 and equal false, so with a NaN the LE
        // and GE jumps are taken while EQ is not.
        const double x = AsDouble(a), y = AsDouble(b);
        order = x < y ? -1 : (x > y ? 1 : 0);
        equal = x == y;
    } else if (a->type == VmValueType::String && b->type == VmValueType::String) {
        order = a->asString->Compare(*b->asString, false);
        equal = order == 0;
    } else if (!equalityOnly) {
        return -1;
    } else if (a->type == VmValueType::Bool && b->type == VmValueType::Bool) {
        // Bools compare by truth, so any two nonzero values are equal.
        equal = (a->asBool != 0) == (b->asBool != 0);
        order = 0;
    } else if (a->type == VmValueType::Vector && b->type == VmValueType::Vector) {
        // Vectors of different lengths cannot be compared and give -1 even for NE.
        if (a->asVector->count != b->asVector->count) return -1;
        equal = true;
        for (int32_t i = 0; i < a->asVector->count && equal; ++i) equal = a->asVector->data[i] == b->asVector->data[i];
        order = 0;
    } else if (a->type == VmValueType::Object && b->type == VmValueType::Object) {
        // Objects are equal only when they are the same object.
        equal = a->asObject == b->asObject;
        order = 0;
    } else if (a->type == VmValueType::Object && b->type == VmValueType::Void) {
        equal = false;
        order = 0;
    } else {
        return -1;
    }
    switch (opcode) {
    case OP_JUMP_EQ: return equal ? 1 : 0;
    case OP_JUMP_NE: return equal ? 0 : 1;
    case OP_JUMP_LT: return order < 0 ? 1 : 0;
    case OP_JUMP_GT: return order > 0 ? 1 : 0;
    case OP_JUMP_LE: return order <= 0 ? 1 : 0;
    default: return order >= 0 ? 1 : 0;
    }
}

// ---------------------------------------------------------------------------
// Built-in functions

namespace {

// VAL reads numbers the same way whatever the process locale is.
double ParseNumber(const char* text) {
    // The C numeric locale is created once, on the first call, and reused after that.
    static locale_t c = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
    char* end = nullptr;
    const double d = strtod_l(text, &end, c);
    // Text with no number at its start gives 0. Text such as "12abc" gives 12, and "3.5" reads as
    // 3.5 in any process locale.
    return end == text ? 0.0 : d;
}

}  // namespace

bool CVirtualMachine::BuiltIn(int opcode, const CVmValue* a, const CVmValue* b, CVmValue* t) {
    switch (opcode) {
    case OP_SIN:
    case OP_COS:
    case OP_TAN:
    case OP_LOG:
    case OP_ASIN:
    case OP_ACOS:
    case OP_ATAN:
    case OP_LN:
    case OP_SQRT: {
        // These functions compute in double from either number type and store a float Real. A
        // non-number reports a mismatch.
        if (!IsNumber(a)) break;
        const double x = AsDouble(a);
        double r = 0;
        switch (opcode) {
        case OP_SIN: r = std::sin(x); break;
        case OP_COS: r = std::cos(x); break;
        case OP_TAN: r = std::tan(x); break;
        case OP_LOG: r = std::log10(x); break;
        case OP_ASIN: r = std::asin(x); break;
        case OP_ACOS: r = std::acos(x); break;
        case OP_ATAN: r = std::atan(x); break;
        case OP_LN: r = std::log(x); break;
        default: r = std::sqrt(x); break;
        }
        t->SetReal(static_cast<float>(r));
        return true;
    }
    case OP_LEN:
        if (a->type == VmValueType::String) return t->SetInteger(a->asString->Length()), true;
        if (a->type == VmValueType::Vector) return t->SetInteger(a->asVector->count), true;
        // An array value without storage counts as length 0.
        if (a->type == VmValueType::Array) return t->SetInteger(a->asArray ? a->asArray->count : 0), true;
        break;
    case OP_INT:
        if (a->type == VmValueType::Integer) return t->SetInteger(a->asInt), true;
        // INT truncates toward zero, so -2.7 gives -2.
        if (a->type == VmValueType::Real) return t->SetInteger(VmTruncate(a->asReal)), true;
        break;
    case OP_VAL:
        if (a->type == VmValueType::String) return t->SetReal(static_cast<float>(ParseNumber(a->asString->CStr()))), true;
        break;
    case OP_TYPE_LETTER: {
        const char* letter;
        switch (a->type) {
        case VmValueType::Void: letter = ""; break;
        case VmValueType::Integer: letter = "I"; break;
        case VmValueType::Real: letter = "R"; break;
        case VmValueType::Bool: letter = "B"; break;
        case VmValueType::String:
        case VmValueType::VmRifStr: letter = "S"; break;
        case VmValueType::Array: letter = "A"; break;
        case VmValueType::Vector: letter = "V"; break;
        case VmValueType::Object: letter = "O"; break;
        default: letter = "?"; break;
        }
        t->SetString(letter);
        return true;
    }
    // Integers print in decimal. Reals and vector elements print with %g, which keeps six
    // significant digits. A vector of 1 and 2.5 prints as "[ 1, 2.5 ]".
    case OP_STR: {
        char buf[64];
        if (a->type == VmValueType::Integer) {
            std::snprintf(buf, sizeof buf, "%d", a->asInt);
            t->SetString(buf);
            return true;
        }
        if (a->type == VmValueType::Real) {
            std::snprintf(buf, sizeof buf, "%g", static_cast<double>(a->asReal));
            t->SetString(buf);
            return true;
        }
        if (a->type == VmValueType::Vector) {
            std::string text = "[ ";
            for (int32_t i = 0; i < a->asVector->count; ++i) {
                if (i) text += ", ";
                std::snprintf(buf, sizeof buf, "%g", static_cast<double>(a->asVector->data[i]));
                text += buf;
            }
            text += " ]";
            t->SetString(text.c_str(), static_cast<int32_t>(text.size()));
            return true;
        }
        break;
    }
    case OP_UPPER:
    case OP_LOWER:
        if (a->type == VmValueType::String) {
            CVmValue copy;
            // The case change is made on a copy, so a source that is also the target is not
            // changed before the move.
            copy.SetStringCopy(*a->asString);
            if (opcode == OP_UPPER)
                copy.asString->MakeUpper();
            else
                copy.asString->MakeLower();
            t->Move(copy);
            return true;
        }
        break;
    case OP_SPACE:
    case OP_VECTOR:
    case OP_ARRAY:
    case OP_VECTOR_INT: {
        int32_t n;
        // The size is read like any other count. A negative size becomes 0, and sizes above 1 <<
        // 26 are refused.
        if (!ReadCount(a, n)) return false;
        if (n < 0) n = 0;
        if (n > kMaxCreatedSize) {
            Error() << "The size " << n << " is too large.";
            return false;
        }
        // SPACE builds a string of n characters. VECTOR builds a float vector and VECTOR_INT an
        // integer vector of n zeros. ARRAY builds an array of n elements.
        if (opcode == OP_SPACE) {
            CVmString s;
            s.InitCount(n);
            t->AdoptString(s);
        } else if (opcode == OP_VECTOR) {
            CVmValue v;
            v.SetType(VmValueType::Vector);
            v.asVector->Init(n, 0);
            t->Move(v);
        } else if (opcode == OP_ARRAY) {
            t->SetArray(new CVmArray(n));
        } else {
            std::vector<int32_t> zeros(static_cast<size_t>(n), 0);
            t->SetVectorInt(zeros.data(), n);
        }
        return true;
    }
    case OP_LEFT:
    case OP_RIGHT: {
        if (a->type != VmValueType::String || !IsNumber(b)) break;
        int32_t n = b->type == VmValueType::Integer ? b->asInt : VmTruncate(b->asReal);
        const int32_t len = a->asString->Length();
        // The count is clamped to the string's length. For "hello" and 3, LEFT gives "hel" and
        // RIGHT "llo"; a count of 9 gives the whole string.
        if (n < 0) n = 0;
        if (n > len) n = len;
        const char* from = a->asString->CStr() + (opcode == OP_LEFT ? 0 : len - n);
        t->SetString(from, n);
        return true;
    }
    case OP_ASC:
        if (a->type == VmValueType::String)
            return t->SetInteger(a->asString->Length() ? static_cast<unsigned char>(a->asString->data[0]) : 0), true;
        break;
    case OP_CHAR: {
        int32_t n;
        if (!IsNumber(a)) break;
        n = a->type == VmValueType::Integer ? a->asInt : VmTruncate(a->asReal);
        // Only the low 8 bits are kept, so 321 gives the character with code 65.
        const char c = static_cast<char>(n & 0xFF);
        t->SetString(&c, 1);
        return true;
    }
    case OP_MODULUS:
        // MODULUS gives the vector's norm as a Real.
        if (a->type == VmValueType::Vector) return t->SetReal(a->asVector->Norm()), true;
        break;
    default:
        break;
    }
    // Every type that a case does not accept ends here as a mismatch, with false.
    ReportTypeMismatch(a, b, t);
    return false;
}
