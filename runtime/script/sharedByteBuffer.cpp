/*
 * Implements the shared block layout and the script class that uses it. SharedBlockCodec encodes a
 * script value into items and decodes it back. Every access to the block's bytes goes through Copy
 * or Put, which check bounds. Each item and the count are accessed under the low mutex, and a
 * whole array under the high one, each taken for a scope by Held. The sharedByteBuffer methods
 * make one codec per call over the object's SharedBlock, turn a TimedOut or Broken failure into a
 * script error, and count the script's own Lock calls in m_locks so that the destructor can
 * release them. Status lines go to the running machine's output through Out.
 */
#include "runtime/script/sharedByteBuffer.h"

#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "state/EngineState.h"
#include "state/WebScript.h"
#include "platform/SharedBlock.h"
#include "vm/VirtualMachine.h"

namespace {

// These are the item type bytes of the layout; GetItem rejects any other type byte as BadData.
constexpr uint8_t kItemInteger = 2;
constexpr uint8_t kItemReal = 3;
constexpr uint8_t kItemBool = 4;
constexpr uint8_t kItemString = 5;
constexpr uint8_t kItemVector = 8;
// The wait, in milliseconds, passed to the mutex's TryLock by the script method TryLock.
constexpr int kTryLockMs = 100;

// Writes the most significant byte first: 258 becomes 00 00 01 02.
void PutBigEndian(uint8_t* at, int32_t v) {
    const uint32_t u = static_cast<uint32_t>(v);
    at[0] = static_cast<uint8_t>(u >> 24);
    at[1] = static_cast<uint8_t>(u >> 16);
    at[2] = static_cast<uint8_t>(u >> 8);
    at[3] = static_cast<uint8_t>(u);
}

// The inverse of PutBigEndian: the bytes FF FF FF FF read back as -1.
int32_t GetBigEndian(const uint8_t* at) {
    return static_cast<int32_t>((static_cast<uint32_t>(at[0]) << 24) | (static_cast<uint32_t>(at[1]) << 16) |
                                (static_cast<uint32_t>(at[2]) << 8) | static_cast<uint32_t>(at[3]));
}

// Where the class writes: the machine's output, so that its lines keep
// their place among the script's.
std::ostream& Out() {
    // Falls back to std::cout when no machine is running or the machine has no output stream.
    CVirtualMachine* vm = g_currentVM;
    std::ostream* os = vm ? vm->GetOutputStream() : nullptr;
    return os ? *os : std::cout;
}

// Null for any object that is not a sharedByteBuffer, and every method then ends early.
sharedByteBuffer* BufferOf(CVmClassBase* object) { return dynamic_cast<sharedByteBuffer*>(object); }

}  // namespace

// ---------------------------------------------------------------------------
// The layout

// A mutex held for a scope, when there is one.
class SharedBlockCodec::Held {
public:
    // Lock answers true for a null mutex, so a codec over plain memory takes no locks. The
    // destructor unlocks only a mutex that was actually taken.
    Held(SharedBlockCodec& codec, PbmMemoryMutex* mutex) : m_mutex(mutex) { m_ok = codec.Lock(mutex); }
    ~Held() {
        if (m_ok && m_mutex) m_mutex->Unlock();
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    bool Ok() const { return m_ok; }

private:
    PbmMemoryMutex* m_mutex;
    bool m_ok = false;
};

// A block without data gets size 0, so Decode reports Empty and Encode finds that nothing fits.
SharedBlockCodec::SharedBlockCodec(SharedBlock& block)
    : m_data(block.Data()), m_size(block.Data() ? block.Size() : 0), m_block(&block) {}

bool SharedBlockCodec::Lock(PbmMemoryMutex* mutex) {
    if (!mutex) return true;
    switch (mutex->Acquire()) {
    case PbmMemoryMutex::Acquired: return true;
    case PbmMemoryMutex::TimedOut: return Fail(Failure::TimedOut);
    case PbmMemoryMutex::Stopped: return Fail(Failure::Stopped);
    case PbmMemoryMutex::Broken: return Fail(Failure::Broken);
    }
    return Fail(Failure::Broken);
}

// With a SharedBlock, the block's own Read does the checking and any failure counts as Broken.
// Over plain memory the comparison is written as m_size - at so it cannot overflow: with size 10
// and at 8, a 4-byte read fails as BadData.
bool SharedBlockCodec::Copy(int32_t at, void* out, size_t n) {
    if (m_block) return m_block->Read(at, out, n) || Fail(Failure::Broken);
    if (at < 0 || at > m_size || n > static_cast<size_t>(m_size - at)) return Fail(Failure::BadData);
    if (n) std::memcpy(out, m_data + at, n);
    return true;
}

// Mirrors Copy, but a write that does not fit in plain memory is reported as DoesNotFit.
bool SharedBlockCodec::Put(int32_t at, const void* in, size_t n) {
    if (m_block) return m_block->Write(at, in, n) || Fail(Failure::Broken);
    if (at < 0 || at > m_size || n > static_cast<size_t>(m_size - at)) return Fail(Failure::DoesNotFit);
    if (n) std::memcpy(m_data + at, in, n);
    return true;
}

// Returns 5 for a number, 2 for a Bool, 5 + n for a String or Vector (the string "abc" takes 8, a
// 3-float Vector 17), and -1 for types without an item. VmRifStr and VmRifVec are written as an
// Integer only when they are the single value; inside an array they are skipped.
int64_t SharedBlockCodec::ItemSize(const CVmValue& v, bool single) {
    switch (v.type) {
    case VmValueType::Integer:
    case VmValueType::Real:
        return 5;
    case VmValueType::VmRifStr:
    case VmValueType::VmRifVec:
        return single ? 5 : -1;  // as an Integer
    case VmValueType::Bool:
        return 2;
    case VmValueType::String:
        return 5 + static_cast<int64_t>(v.asString->Length());
    case VmValueType::Vector:
        return 5 + 4 * static_cast<int64_t>(v.asVector->count);
    default:
        return -1;
    }
}

// The count always goes to offset 0 under the low mutex.
bool SharedBlockCodec::PutCount(int32_t count) {
    uint8_t bytes[4];
    PutBigEndian(bytes, count);
    Held low(*this, m_block ? &m_block->Low() : nullptr);
    return low.Ok() && Put(0, bytes, 4);
}

bool SharedBlockCodec::PutItem(int32_t at, const CVmValue& v) {
    // The item is made here, then copied in one piece under the mutex.
    std::vector<uint8_t> item(static_cast<size_t>(ItemSize(v, true) > 0 ? ItemSize(v, true) : 5));
    uint8_t* p = item.data();
    switch (v.type) {
    case VmValueType::Real:
        p[0] = kItemReal;
        std::memcpy(p + 1, &v.asReal, 4);
        break;
    case VmValueType::Bool:
        p[0] = kItemBool;
        p[1] = v.asBool ? 1 : 0;
        break;
    case VmValueType::String:
        p[0] = kItemString;
        PutBigEndian(p + 1, v.asString->Length());
        std::memcpy(p + 5, v.asString->CStr(), static_cast<size_t>(v.asString->Length()));
        break;
    case VmValueType::Vector:
        p[0] = kItemVector;
        PutBigEndian(p + 1, v.asVector->count);
        if (v.asVector->count > 0) std::memcpy(p + 5, v.asVector->data, 4 * static_cast<size_t>(v.asVector->count));
        break;
    default:  // an Integer, or a value stored as one
        p[0] = kItemInteger;
        PutBigEndian(p + 1, v.asInt);
        break;
    }
    Held low(*this, m_block ? &m_block->Low() : nullptr);
    return low.Ok() && Put(at, item.data(), item.size());
}

// Clears the previous failure so LastFailure describes only this call.
bool SharedBlockCodec::Encode(const CVmValue& value, bool* wroteArray) {
    m_failure = Failure::None;
    if (wroteArray) *wroteArray = false;
    if (m_block && !m_block->Intact()) return Fail(Failure::Broken);
    if (value.type != VmValueType::Array) {
        const int64_t size = ItemSize(value, true);
        // A single value needs the 4-byte count plus its item. The item is written before the
        // count of 1.
        if (size < 0 || 4 + size > m_size) return Fail(Failure::DoesNotFit);
        return PutItem(4, value) && PutCount(1);
    }
    const CVmArray* array = value.asArray;
    const int32_t n = array ? array->count : 0;
    // Sums the kept elements before anything is written: [1, "ab", true] needs 4 + 5 + 7 + 2 = 18
    // bytes.
    int64_t total = 4;
    for (int32_t i = 0; i < n; ++i) {
        const int64_t size = ItemSize(*array->GetAt(i), false);
        if (size > 0) total += size;
    }
    if (total > m_size) return Fail(Failure::DoesNotFit);
    // The count is reset to 0 first and then raised after each item, so a reader under the low
    // mutex never sees a count naming an item not yet written.
    if (!PutCount(0)) return false;
    // The high mutex is held across the whole array; Decode holds it the same way while it reads
    // an array.
    Held high(*this, m_block ? &m_block->High() : nullptr);
    if (!high.Ok()) return false;
    int32_t position = 4;
    int32_t count = 0;
    for (int32_t i = 0; i < n; ++i) {
        const CVmValue& e = *array->GetAt(i);
        const int64_t size = ItemSize(e, false);
        if (size < 0) continue;
        if (!PutItem(position, e) || !PutCount(++count)) return false;
        position += static_cast<int32_t>(size);
    }
    // Set only after the last item, so a failed write never leads VarEncode to notify other
    // processes.
    if (wroteArray) *wroteArray = true;
    return true;
}

bool SharedBlockCodec::GetItem(int32_t at, CVmValue& out, int32_t& size, DecodeBudget& budget) {
    // Items start after the 4-byte count.
    if (at < 4 || at >= m_size) return Fail(Failure::BadData);
    const int64_t left = static_cast<int64_t>(m_size) - at;  // the type byte included
    uint8_t head[5] = {};
    std::vector<uint8_t> payload;
    {
        // The type and the payload are read under one hold of the mutex,
        // each once: what is checked is what is used.
        Held low(*this, m_block ? &m_block->Low() : nullptr);
        // Reads at most 5 bytes, fewer near the end of the block; the zeroed head then reads the
        // missing bytes as 0.
        if (!low.Ok() || !Copy(at, head, static_cast<size_t>(left < 5 ? left : 5))) return false;
        int64_t bytes = 0;
        switch (head[0]) {
        case kItemInteger:
        case kItemReal: size = 5; break;
        case kItemBool: size = 2; break;
        case kItemString:
        case kItemVector: {
            const int32_t n = GetBigEndian(head + 1);
            bytes = head[0] == kItemString ? int64_t{n} : int64_t{n} * 4;
            // A string item stating n = 10 with only 12 bytes left (7 after the head) fails here,
            // as does a negative n.
            if (left < 5 || n < 0 || bytes > left - 5 || (head[0] == kItemString && n > CVmString::kMaxLength))
                return Fail(Failure::BadData);
            size = static_cast<int32_t>(5 + bytes);
            break;
        }
        default: return Fail(Failure::BadData);
        }
        const VmValueType type = head[0] == kItemString   ? VmValueType::String
                                 : head[0] == kItemVector ? VmValueType::Vector
                                                          : VmValueType::Integer;
        // The count is the number of floats for a Vector and the number of characters for a
        // String. The budget is charged for the value's memory and for the bytes read so far, and
        // refuses when either limit would be passed.
        const int64_t count = head[0] == kItemVector ? bytes / 4 : bytes;
        // The block's bytes up to this item's end are read.
        if (size > left ||
            !budget.Take(int64_t{sizeof(CVmValue)} + CVmValue::PayloadFootprint(type, count),
                         static_cast<uint64_t>(at - 4 + size)))
            return Fail(Failure::BadData);
        // The payload is copied under the same hold as the head, so the decoded value matches the
        // checked length.
        payload.resize(static_cast<size_t>(bytes));
        if (bytes > 0 && !Copy(at + 5, payload.data(), payload.size())) return false;
    }
    // Conversion into script values happens after the mutex is released.
    switch (head[0]) {
    case kItemInteger: out.SetInteger(GetBigEndian(head + 1)); break;
    case kItemReal: {
        float f;
        std::memcpy(&f, head + 1, 4);
        out.SetReal(f);
        break;
    }
    case kItemBool: out.SetBool(head[1] != 0); break;
    case kItemString:
        out.SetString(reinterpret_cast<const char*>(payload.data()), static_cast<int32_t>(payload.size()));
        break;
    default: {
        const int32_t n = static_cast<int32_t>(payload.size() / 4);
        std::vector<float> values(static_cast<size_t>(n));
        if (n > 0) std::memcpy(values.data(), payload.data(), payload.size());
        out.SetVector(values.data(), n);
        break;
    }
    }
    return true;
}

bool SharedBlockCodec::Decode(CVmValue& out) {
    m_failure = Failure::None;
    // A block shorter than the count holds no value.
    if (!m_data || m_size < 4) return Fail(Failure::Empty);
    if (m_block && !m_block->Intact()) return Fail(Failure::Broken);
    uint8_t head[4];
    {
        Held low(*this, m_block ? &m_block->Low() : nullptr);
        if (!low.Ok() || !Copy(0, head, 4)) return false;
    }
    const int32_t count = GetBigEndian(head);
    // Each item takes two bytes of the block at least, whatever the count
    // says, and its memory of the budget.
    DecodeBudget budget;
    int32_t size = 0;
    // A count of 1 decodes as one plain value, so an Array of one element written by Encode comes
    // back as that element.
    if (count < 1) return Fail(Failure::Empty);
    if (count == 1) return GetItem(4, out, size, budget);
    // The smallest item has two bytes.
    if (count > CVmArray::kMaxCount || count > (m_size - 4) / 2) return Fail(Failure::BadData);
    CVmValue result;
    result.SetArray(new CVmArray());
    // Taken after the count is read and held while all items are read.
    Held high(*this, m_block ? &m_block->High() : nullptr);
    if (!high.Ok()) return false;
    int32_t position = 4;
    CVmValue item;
    for (int32_t i = 0; i < count; ++i) {
        if (!GetItem(position, item, size, budget)) return false;
        result.asArray->Append(item);
        position += size;
    }
    // out changes only when every item decoded.
    out.Move(result);
    return true;
}

// ---------------------------------------------------------------------------
// The script object

sharedByteBuffer::sharedByteBuffer(const std::string& name, int32_t size, bool allowed)
    : m_name(name.substr(0, 499)) {
    // Starts as CreateFailed, so a buffer that is not allowed prints the creation failure and
    // keeps a null block.
    SharedBlock::Outcome outcome = SharedBlock::CreateFailed;
    if (allowed) m_block = SharedBlock::Attach(m_name, size, outcome);
    std::ostream& out = Out();
    if (outcome == SharedBlock::CreateFailed) {
        out << " Unable to create a shared memory file.\n";
        return;
    }
    if (outcome == SharedBlock::MapFailed) {
        out << "Unable to create a view on shared memory.\n";
        return;
    }
    out << "Shared memory " << m_name << " has been successfully "
        << (outcome == SharedBlock::Connected ? "connected" : "created") << "....\n";
    // The message id printed here is the one GetEventID returns.
    out << m_block->MessageId() << "\n";
}

// A buffer whose block was never made prints the unmap failure message before the destroyed line.
sharedByteBuffer::~sharedByteBuffer() {
    std::ostream& out = Out();
    if (m_block) {
        // Locks the script still holds go back before the mutexes are let go.
        for (; m_locks > 0; --m_locks) m_block->Low().Unlock();
        // Dropping this reference releases the block once no other owner holds it.
        m_block.reset();
    } else {
        out << "Could not unmap view of shared memoryfile.\n";
    }
    out << "Shared memory " << m_name << " has been successfully destroyed....\n";
}

void sharedByteBuffer::ReportFailure(SharedBlockCodec::Failure failure) const {
    // Empty or unreadable content and values that do not fit answer as the
    // methods say; another process that keeps a mutex or cut the block
    // short is an error of the call.
    if (failure == SharedBlockCodec::Failure::TimedOut)
        VmErrorStream() << "Timed out waiting for the lock of shared memory " << m_name << " (another process keeps it).";
    else if (failure == SharedBlockCodec::Failure::Broken)
        VmErrorStream() << "Shared memory " << m_name << " cannot be used: another process cut it short.";
}

bool sharedByteBuffer::CRegister::RegisterMethods(int32_t n) {
    CVmRegisterClass::RegisterMethods(n);
    AddMethod("Lock", &CRegister::Lock);
    AddMethod("Unlock", &CRegister::Unlock);
    AddMethod("TryLock", &CRegister::TryLock);
    AddMethod("VarDecode", &CRegister::VarDecode);
    AddMethod("VarEncode", &CRegister::VarEncode);
    AddMethod("GetEventID", &CRegister::GetEventID);
    return true;
}

void sharedByteBuffer::CRegister::Create(CVmClassBase*, int) {
    std::string name;
    int32_t size;
    // Both the name and the size are required; if either is missing, no object is made.
    if (!ReadParams(name, size)) return;
    // A page may not reach into other programs' memory: the buffer is made
    // as one whose block cannot be created.
    auto* buffer = new sharedByteBuffer(name, size, !RefusedToWebScript(*this, "share memory with other programs"));
    // The engine hands the last buffer's message to OnEvent.
    if (buffer->m_block && g_engineState)
        g_engineState->Input().sharedBufferMessage = static_cast<int32_t>(buffer->m_block->MessageId());
    ReturnObject(buffer);
}

// Each successful Acquire is counted so that the destructor can release locks the script never
// undid. A Stopped wait reports nothing.
void sharedByteBuffer::CRegister::Lock(CVmClassBase* object, int) {
    sharedByteBuffer* b = BufferOf(object);
    if (!b || !b->m_block) return;
    // A block cut short is no use to lock.
    if (!b->m_block->Intact()) return b->ReportFailure(SharedBlockCodec::Failure::Broken);
    switch (b->m_block->Low().Acquire()) {
    case PbmMemoryMutex::Acquired: ++b->m_locks; break;
    case PbmMemoryMutex::TimedOut: b->ReportFailure(SharedBlockCodec::Failure::TimedOut); break;
    case PbmMemoryMutex::Broken: b->ReportFailure(SharedBlockCodec::Failure::Broken); break;
    case PbmMemoryMutex::Stopped: break;  // the stop request ends the script
    }
}

void sharedByteBuffer::CRegister::Unlock(CVmClassBase* object, int) {
    sharedByteBuffer* b = BufferOf(object);
    // The count drops only when Unlock succeeds, and never below zero, so extra Unlock calls from
    // the script do not affect the destructor's release loop.
    if (b && b->m_block && b->m_block->Low().Unlock() && b->m_locks > 0) --b->m_locks;
}

void sharedByteBuffer::CRegister::TryLock(CVmClassBase* object, int) {
    sharedByteBuffer* b = BufferOf(object);
    if (!b || !b->m_block) {
        VmReturnBool(false);
        return;
    }
    std::ostream& out = Out();
    // The flush puts the message out before a wait of up to kTryLockMs.
    out << "Acquiring TryLock...\n";
    out.flush();
    const bool acquired = b->m_block->Low().TryLock(kTryLockMs);
    if (acquired) ++b->m_locks;
    out << (acquired ? "TryLock acquired...\n" : "TryLock not acquired.\n");
    VmReturnBool(acquired);
}

void sharedByteBuffer::CRegister::VarDecode(CVmClassBase* object, int) {
    sharedByteBuffer* b = BufferOf(object);
    if (!b || !b->m_block) return;
    SharedBlockCodec codec(*b->m_block);
    CVmValue value;
    // Only TimedOut and Broken raise an error; an empty block or bad data just returns no value.
    if (!codec.Decode(value)) return b->ReportFailure(codec.LastFailure());
    if (CVmValue* r = VmGetReturnSlot()) r->Move(value);
}

void sharedByteBuffer::CRegister::VarEncode(CVmClassBase* object, int) {
    sharedByteBuffer* b = BufferOf(object);
    CVmValue* value = nullptr;
    if (!b || !ReadParams(value)) return;
    if (!b->m_block) {
        VmReturnBool(false);
        return;
    }
    SharedBlockCodec codec(*b->m_block);
    bool array = false;
    const bool written = codec.Encode(*value, &array);
    // Only a fully written Array notifies the other processes; a single value is written silently.
    if (array) b->m_block->Notify();
    if (!written) b->ReportFailure(codec.LastFailure());
    VmReturnBool(written);
}

void sharedByteBuffer::CRegister::GetEventID(CVmClassBase* object, int) {
    sharedByteBuffer* b = BufferOf(object);
    // Answers 0 when the block could not be made.
    if (b) VmReturnInteger(b->m_block ? static_cast<int32_t>(b->m_block->MessageId()) : 0);
}
