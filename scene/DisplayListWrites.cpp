/*
 * Keeps, for a group of GL contexts that share lists, a log per display list of the calls that
 * matter to the record: active units, binds, level writes, list calls, the list base, attribute
 * pushes and pops, and glBegin/glEnd. A log is built while a context compiles (Begin, then the
 * recorders that go through Add, then End, which hands it to Store). All logs together stay within
 * kMaxLogBytes. A process-wide registry gives each GL context its own Context and the record of
 * its share root, cached per thread until a context ends.
 */
#include "scene/DisplayListWrites.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <iterator>
#include <mutex>

#include "platform/GLContextId.h"
#include "scene/TextureGL.h"

namespace {

// What a log costs besides its entries: its place among the logs.
constexpr size_t kLogOverhead = 96;
// Past any GL's own: what a wrong answer of the GL cannot take past.
constexpr int32_t kMostUnits = 4096;
constexpr int32_t kMostStackDepth = 4096;

// One bit per Kind in Log::kinds; every Kind is below kKinds (10), so each fits a 32-bit mask.
constexpr uint32_t Bit(int kind) { return 1u << kind; }

// A GL_FLOAT offset takes 4 bytes; any other type is stored as one byte per offset.
size_t OffsetBytes(uint32_t type) { return type == GL_FLOAT ? 4 : 1; }

// Each input is capped before adding, so the sum cannot wrap. For a = kMostWork and b = 5 the sum
// is 2^24 + 5, and the result is kOver (2^24 + 1).
uint64_t SaturatingSum(uint64_t a, uint64_t b) {
    constexpr uint64_t kOver = DisplayListWrites::kMostWork + 1;
    return std::min(kOver, std::min(a, kOver) + std::min(b, kOver));
}

}  // namespace

namespace {

// Each target with its binding, in the order of TextureTarget.
constexpr uint32_t kTargets[][2] = {
    {GL_TEXTURE_2D, GL_TEXTURE_BINDING_2D},
    {GL_TEXTURE_CUBE_MAP, GL_TEXTURE_BINDING_CUBE_MAP},
    {GL_TEXTURE_1D, GL_TEXTURE_BINDING_1D},
    {GL_TEXTURE_3D, GL_TEXTURE_BINDING_3D},
    {GL_TEXTURE_RECTANGLE, GL_TEXTURE_BINDING_RECTANGLE},
    {GL_TEXTURE_1D_ARRAY, GL_TEXTURE_BINDING_1D_ARRAY},
    {GL_TEXTURE_2D_ARRAY, GL_TEXTURE_BINDING_2D_ARRAY},
};
// kTargets is indexed by a TextureTarget's value, so its rows must follow the enum's order.
static_assert(sizeof kTargets / sizeof kTargets[0] == static_cast<size_t>(TextureTarget::kCount), "a row a target");

}  // namespace

// The six face targets form one contiguous GL range, so they map to kCube before the table search.
// A target missing from the table gives kCount.
TextureTarget TextureTargetOf(uint32_t target) {
    if (target >= GL_TEXTURE_CUBE_MAP_POSITIVE_X && target <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z) return TextureTarget::kCube;
    for (size_t t = 0; t < static_cast<size_t>(TextureTarget::kCount); ++t)
        if (kTargets[t][0] == target) return static_cast<TextureTarget>(t);
    return TextureTarget::kCount;
}

// Gives 0 for kCount, which has no row in kTargets.
uint32_t TextureBindingOf(TextureTarget target) {
    return target == TextureTarget::kCount ? 0 : kTargets[static_cast<size_t>(target)][1];
}

// Any type other than the two byte types is read as a float at 4 * i. NaN fails the range test and
// returns false. Truncation goes toward zero: 2.7 gives 2 and -1.5 gives 0xFFFFFFFF.
bool DisplayListOffset(uint32_t type, const void* offsets, size_t i, uint32_t* offset) {
    const auto* data = static_cast<const uint8_t*>(offsets);
    switch (type) {
    // Sign-extends the byte: 0xFF becomes -1 and then 0xFFFFFFFF, as the GL wraps a negative name.
    case GL_BYTE: *offset = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(data[i]))); return true;
    case GL_UNSIGNED_BYTE: *offset = data[i]; return true;
    default: {
        float value = 0.0f;
        std::memcpy(&value, data + 4 * i, sizeof value);
        // The GL takes the whole part as a signed 32-bit number.
        if (!(std::fabs(value) < 2147483648.0f)) return false;
        *offset = static_cast<uint32_t>(static_cast<int32_t>(value));
        return true;
    }
    }
}

// Non-float data, n <= 0 or null offsets have nothing to check and count as valid. Floats get the
// same test as DisplayListOffset.
bool DisplayListOffsetsValid(int32_t n, uint32_t type, const void* offsets) {
    if (type != GL_FLOAT || n <= 0 || !offsets) return true;
    const auto* data = static_cast<const uint8_t*>(offsets);
    for (size_t i = 0; i < static_cast<size_t>(n); ++i) {
        float value = 0.0f;
        std::memcpy(&value, data + 4 * i, sizeof value);
        if (!(std::fabs(value) < 2147483648.0f)) return false;
    }
    return true;
}

// Mode() is 0 outside a list, so calls run then, and also under GL_COMPILE_AND_EXECUTE.
bool DisplayListWrites::Context::Runs() const { return Mode() != GL_COMPILE; }

// Counts sizes, not capacities; Store shrinks each vector first, so this matches what a stored log
// holds.
size_t DisplayListWrites::Log::Bytes() const {
    return kLogOverhead + entries.size() * sizeof(Entry) + writes.size() * sizeof(Write) +
           offsets.size() * sizeof(Offsets) + bytes.size();
}

// Units are kept at 1 or more and the depth at 0 or more, both within the caps above.
void DisplayListWrites::SetLimits(int32_t units, int32_t stackDepth) {
    m_units = std::clamp(units, 1, kMostUnits);
    m_stackLimit = std::clamp(stackDepth, 0, kMostStackDepth);
    Changed();
}

void DisplayListWrites::Begin(Context& c, uint32_t list, uint32_t mode, Owner owner) {
    // The counter rises only when no list was already compiling, so a Begin over an unfinished
    // list does not count it twice.
    if (!c.compiling) NoteGLListCompiled(1);
    // An unfinished log is dropped without being stored, so the copies it holds are reported gone
    // here.
    CopiesGone(c.log.copied);
    c.compiling = list;
    c.mode = mode;
    c.log = Log();
    c.log.owner = owner;
}

// A no-op outside a list. Otherwise it lowers the global counter that Begin raised.
void DisplayListWrites::End(Context& c) {
    if (!c.compiling) return;
    const uint32_t list = c.compiling;
    c.compiling = 0;
    NoteGLListCompiled(-1);
    // The context is left holding an empty log, so later recorder calls outside a list find
    // nothing stale.
    Log log = std::move(c.log);
    c.log = Log();
    // A list the GL compiles anew is that list from now on.
    Store(list, std::move(log));
}

// The pointer stays valid until that list is stored again or deleted, since both erase the entry.
const DisplayListWrites::Log* DisplayListWrites::Find(uint32_t list) const {
    const auto found = m_logs.find(list);
    return found == m_logs.end() ? nullptr : &found->second;
}

void DisplayListWrites::Store(uint32_t list, Log&& log) {
    const auto old = m_logs.find(list);
    // Dropping the old log first undoes its share of m_bytes, m_writeLogs and copies, so the
    // totals stay exact.
    if (old != m_logs.end()) Drop(old);
    log.entries.shrink_to_fit();
    log.writes.shrink_to_fit();
    log.offsets.shrink_to_fit();
    log.bytes.shrink_to_fit();
    m_bytes += log.Bytes();
    // An outgrown log counts as writing, since what it writes is not known.
    if (log.outgrown || (log.kinds & Bit(kWrite))) ++m_writeLogs;
    m_logs.emplace(list, std::move(log));
    Changed();
}

namespace {

// Atomic, so the observer may be set on one thread while lists go on another.
std::atomic<void (*)(uint64_t)> g_copiesGone{nullptr};

}  // namespace

// Ignored outside a list.
void DisplayListWrites::Copied(Context& c, uint64_t bytes) {
    if (c.compiling) c.log.copied += bytes;
}

void DisplayListWrites::ObserveCopiesGone(void (*observer)(uint64_t bytes)) { g_copiesGone.store(observer); }

// Nothing is reported for zero bytes or when no observer is set.
void DisplayListWrites::CopiesGone(uint64_t bytes) {
    if (bytes == 0) return;
    if (auto observer = g_copiesGone.load()) observer(bytes);
}

// Undoes exactly what Store added for this log.
void DisplayListWrites::Drop(std::unordered_map<uint32_t, Log>::iterator log) {
    CopiesGone(log->second.copied);
    m_bytes -= log->second.Bytes();
    if (log->second.outgrown || (log->second.kinds & Bit(kWrite))) --m_writeLogs;
    m_logs.erase(log);
}

void DisplayListWrites::Deleted(uint32_t first, int64_t count) {
    if (count <= 0) return;
    // Computed in 64 bits, so first + count past 2^32 does not wrap around.
    const uint64_t end = uint64_t{first} + static_cast<uint64_t>(count);
    size_t dropped = 0;
    // Takes the shorter walk. Deleting 1,000,000 names while 10 logs exist scans the 10 logs;
    // deleting 3 of 10,000 logs looks up the 3 names.
    if (static_cast<uint64_t>(count) < m_logs.size()) {
        for (uint64_t list = first; list < end; ++list) {
            const auto log = m_logs.find(static_cast<uint32_t>(list));
            if (log != m_logs.end()) Drop(log), ++dropped;
        }
    } else {
        for (auto log = m_logs.begin(); log != m_logs.end();) {
            // The next iterator is taken before Drop, because erasing invalidates `log`.
            const auto next = std::next(log);
            if (log->first >= first && log->first < end) Drop(log), ++dropped;
            log = next;
        }
    }
    if (dropped > 0) Changed();
}

// Each made list gets an empty engine-owned log with a weight of at least 1, replacing any earlier
// log of that name. A count <= 0 makes nothing.
void DisplayListWrites::Made(uint32_t first, int64_t count, uint64_t weight) {
    for (int64_t k = 0; k < count; ++k) {
        Log log;
        log.owner = Owner::kEngine;
        log.weight = std::max<uint64_t>(weight, 1);
        Store(static_cast<uint32_t>(first + static_cast<uint64_t>(k)), std::move(log));
    }
}

bool DisplayListWrites::Add(Context& c, Kind kind, uint32_t value, size_t more, uint8_t target) {
    if (!c.compiling) return false;
    Log& log = c.log;
    // The kind's bit is set even for an outgrown log, so kinds reflect everything compiled.
    log.kinds |= Bit(kind);
    if (log.outgrown) return false;
    std::vector<Entry>& entries = log.entries;
    // Only the last of binds of a target (or of units made active) in a
    // row counts.
    if ((kind == kBind || kind == kActive) && !entries.empty() && entries.back().kind == kind &&
        entries.back().target == target) {
        entries.back().value = value;
        return true;
    }
    // The budget covers all stored logs, this log, the new entry and its side data. A collapsed
    // bind above costs nothing and skips this test.
    if (m_bytes + log.Bytes() + sizeof(Entry) + more > kMaxLogBytes) {
        // What the list does from here on is not known: none of it is kept.
        Log outgrown;
        // Only the header survives. Returning false tells the caller to store no side data.
        outgrown.owner = log.owner;
        outgrown.weight = log.weight;
        outgrown.copied = log.copied;
        outgrown.kinds = log.kinds;
        outgrown.outgrown = true;
        log = std::move(outgrown);
        return false;
    }
    entries.push_back({kind, target, value});
    return true;
}

// The weight saturates at kMostWork + 1.
void DisplayListWrites::Command(Context& c, uint64_t weight) {
    if (c.compiling) c.log.weight = SaturatingSum(c.log.weight, weight);
}

// Units count from 0 and stay below the limit from SetLimits.
void DisplayListWrites::ActiveUnit(Context& c, int32_t unit) {
    // The GL refuses a unit it does not have, and changes nothing.
    if (unit >= 0 && unit < m_units) Add(c, kActive, static_cast<uint32_t>(unit));
}

// Face targets map to kCube, but only GL_TEXTURE_CUBE_MAP itself is logged as a bind.
void DisplayListWrites::Bind(Context& c, uint32_t target, uint32_t name) {
    // A cube map's faces are no target to bind.
    const TextureTarget t = TextureTargetOf(target);
    if (t != TextureTarget::kCount && (t != TextureTarget::kCube || target == GL_TEXTURE_CUBE_MAP))
        Add(c, kBind, name, 0, static_cast<uint8_t>(t));
}

void DisplayListWrites::Wrote(Context& c, const Write& write) {
    if (TextureTargetOf(write.target) == TextureTarget::kCount) return;
    // The entry's value is the write's index, and the write is kept only when Add kept the entry,
    // so the indices match.
    if (Add(c, kWrite, static_cast<uint32_t>(c.log.writes.size()), sizeof(Write))) c.log.writes.push_back(write);
}

void DisplayListWrites::Called(Context& c, uint32_t list) { Add(c, kCall, list); }

void DisplayListWrites::CalledLists(Context& c, int32_t n, uint32_t type, const void* offsets) {
    if (n <= 0 || !offsets) return;
    // For example, n = 3 with GL_FLOAT copies 12 bytes.
    const size_t bytes = static_cast<size_t>(n) * OffsetBytes(type);
    // With n <= 0 or null offsets nothing is logged, not even the kind's bit.
    if (!Add(c, kCallLists, static_cast<uint32_t>(c.log.offsets.size()), sizeof(Offsets) + bytes)) return;
    c.log.offsets.push_back({c.log.bytes.size(), n, type});
    const auto* data = static_cast<const uint8_t*>(offsets);
    c.log.bytes.insert(c.log.bytes.end(), data, data + bytes);
}

// These entries carry their value; pop, glBegin and glEnd carry 0.
void DisplayListWrites::ListBase(Context& c, uint32_t base) { Add(c, kBase, base); }
void DisplayListWrites::PushAttrib(Context& c, uint32_t mask) { Add(c, kPush, mask); }
void DisplayListWrites::PopAttrib(Context& c) { Add(c, kPop, 0); }
void DisplayListWrites::Begun(Context& c) { Add(c, kBegin, 0); }
void DisplayListWrites::Ended(Context& c) { Add(c, kEnd, 0); }

// ---------------------------------------------------------------------------
// The contexts of this process, each with the record of its group.

namespace {

// The number of contexts now compiling a list.
std::atomic<int> g_compiling{0};

// A context's own state is unique to it, while the record is shared across its share group.
struct ContextEntry {
    std::unique_ptr<DisplayListWrites::Context> context;
    std::shared_ptr<DisplayListWrites> lists;
};

// generation rises whenever a context leaves the map, which voids every thread's cached answer.
struct Registry {
    std::mutex lock;
    std::unordered_map<GLContextId, ContextEntry> contexts;
    std::atomic<uint64_t> generation{1};
};

Registry& Contexts() {
    static Registry* registry = new Registry();  // outlives every thread's last call
    return *registry;
}

// The last answer of CurrentGLLists on this thread, with the generation it was read under.
struct Cached {
    GLContextId id = nullptr;
    uint64_t generation = 0;
    GLListsHere here;
};
thread_local Cached t_cached;

void ContextEnded(GLContextId id) {
    Registry& r = Contexts();
    // The entry is moved out under the lock and destroyed at return, after the lock is released.
    // It may hold the last reference to the record.
    ContextEntry gone;
    {
        const std::lock_guard<std::mutex> lock(r.lock);
        const auto found = r.contexts.find(id);
        if (found == r.contexts.end()) return;
        gone = std::move(found->second);
        r.contexts.erase(found);
        r.generation.fetch_add(1);
    }
    // A list it compiled is not made.
    if (gone.context->compiling) {
        // A list left compiling is never stored, so its count and its copies go here.
        NoteGLListCompiled(-1);
        DisplayListWrites::CopiesGone(gone.context->log.copied);
    }
}

// The limits of the GL now current, for a new record.
std::shared_ptr<DisplayListWrites> NewRecord() {
    auto lists = std::make_shared<DisplayListWrites>();
    // 16 stays if the query leaves it unset. Both values pass through SetLimits' clamps. The
    // limits come from the GL current on this thread.
    GLint depth = 16;
    glGetIntegerv(GL_MAX_ATTRIB_STACK_DEPTH, &depth);
    lists->SetLimits(TextureGL::Offered().samplerUnits, depth);
    return lists;
}

}  // namespace

// Relaxed ordering: the counter is only a hint to skip work.
bool AnyGLListCompiled() { return g_compiling.load(std::memory_order_relaxed) != 0; }
void NoteGLListCompiled(int delta) { g_compiling.fetch_add(delta, std::memory_order_relaxed); }

// Returns pointers that stay valid until ContextEnded removes that context's entry.
GLListsHere CurrentGLLists() {
    const GLContextId id = CurrentGLContext();
    if (!id) return {};
    Registry& r = Contexts();
    Cached& cached = t_cached;
    const uint64_t generation = r.generation.load(std::memory_order_acquire);
    // Fast path: the same context, and no context has ended since the cache was filled.
    if (cached.id == id && cached.generation == generation) return cached.here;
    static std::once_flag observed;
    // The end observer is registered once, before any entry can exist.
    std::call_once(observed, [] { ObserveGLContextEnds(ContextEnded); });
    const std::lock_guard<std::mutex> lock(r.lock);
    auto found = r.contexts.find(id);
    if (found == r.contexts.end()) {
        // A context shares the record of the group it joined.
        const GLContextId root = GLShareRoot(id);
        std::shared_ptr<DisplayListWrites> lists;
        // The share root gets an entry, with its own Context, the first time a member of its group
        // is seen.
        if (root != id) {
            auto rootEntry = r.contexts.find(root);
            if (rootEntry == r.contexts.end())
                rootEntry = r.contexts.emplace(root, ContextEntry{std::make_unique<DisplayListWrites::Context>(),
                                                                  NewRecord()}).first;
            lists = rootEntry->second.lists;
        } else {
            lists = NewRecord();
        }
        found = r.contexts.emplace(id, ContextEntry{std::make_unique<DisplayListWrites::Context>(), lists}).first;
    }
    cached.id = id;
    // Reloaded under the lock, because ContextEnded raises the generation only while holding it.
    // The value then matches the map just read.
    cached.generation = r.generation.load(std::memory_order_acquire);
    cached.here = GLListsHere{found->second.lists.get(), found->second.context.get()};
    return cached.here;
}
