#include "functions/GLScriptCosts.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <iterator>

#include "scene/DisplayListWrites.h"

namespace GLScriptCosts {

namespace {

// The shapes of all lists together: a list whose shape would pass it is
// not known, and its runs are refused.
constexpr size_t kMostShapeBytes = size_t{64} << 20;
// What a shape costs besides its entries.
constexpr size_t kShapeOverhead = 96;
// Work past the bound: every sum stops here.
constexpr uint64_t kOver = kMostListWork + 1;

uint64_t Sum(uint64_t a, uint64_t b) { return std::min(kOver, a + std::min(b, kOver)); }
uint64_t Times(uint64_t count, uint64_t work) {
    if (count == 0 || work == 0) return 0;
    return count > kOver / work ? kOver : std::min(kOver, count * work);
}

}  // namespace

int64_t TexelBytes(int32_t internalFormat) {
    switch (internalFormat) {
    case 1:
    case GL_ALPHA:
    case GL_ALPHA4:
    case GL_ALPHA8:
    case GL_LUMINANCE:
    case GL_LUMINANCE4:
    case GL_LUMINANCE8:
    case GL_INTENSITY:
    case GL_INTENSITY4:
    case GL_INTENSITY8:
    case GL_RED:
    case GL_R8:
    case GL_R8I:
    case GL_R8UI:
    case GL_R3_G3_B2:
    case GL_STENCIL_INDEX:
    case GL_STENCIL_INDEX8: return 1;
    case 2:
    case GL_LUMINANCE_ALPHA:
    case GL_LUMINANCE4_ALPHA4:
    case GL_LUMINANCE6_ALPHA2:
    case GL_LUMINANCE8_ALPHA8:
    case GL_ALPHA12:
    case GL_ALPHA16:
    case GL_LUMINANCE12:
    case GL_LUMINANCE16:
    case GL_INTENSITY12:
    case GL_INTENSITY16:
    case GL_RG:
    case GL_RG8:
    case GL_RG8I:
    case GL_RG8UI:
    case GL_R16:
    case GL_R16F:
    case GL_R16I:
    case GL_R16UI:
    case GL_RGB4:
    case GL_RGB5:
    case GL_RGBA2:
    case GL_RGBA4:
    case GL_RGB5_A1:
    case GL_DEPTH_COMPONENT16: return 2;
    case 3:
    case 4:
    case GL_RGB:
    case GL_RGBA:
    case GL_BGR:
    case GL_BGRA:
    case GL_RGB8:
    case GL_RGBA8:
    case GL_SRGB:
    case GL_SRGB8:
    case GL_SRGB_ALPHA:
    case GL_SRGB8_ALPHA8:
    case GL_RGB10:
    case GL_RGB10_A2:
    case GL_RGB12:
    case GL_LUMINANCE12_ALPHA4:
    case GL_LUMINANCE12_ALPHA12:
    case GL_LUMINANCE16_ALPHA16:
    case GL_RG16:
    case GL_RG16F:
    case GL_RG16I:
    case GL_RG16UI:
    case GL_R32F:
    case GL_R32I:
    case GL_R32UI:
    case GL_R11F_G11F_B10F:
    case GL_RGB9_E5:
    case GL_RGB8I:
    case GL_RGB8UI:
    case GL_RGBA8I:
    case GL_RGBA8UI:
    case GL_DEPTH_COMPONENT:
    case GL_DEPTH_COMPONENT24:
    case GL_DEPTH_COMPONENT32:
    case GL_DEPTH_COMPONENT32F:
    case GL_DEPTH_STENCIL:
    case GL_DEPTH24_STENCIL8:
    case GL_COMPRESSED_RGB:
    case GL_COMPRESSED_RGBA:
    case GL_COMPRESSED_RGB_S3TC_DXT1_EXT:
    case GL_COMPRESSED_RGBA_S3TC_DXT1_EXT:
    case GL_COMPRESSED_RGBA_S3TC_DXT3_EXT:
    case GL_COMPRESSED_RGBA_S3TC_DXT5_EXT: return 4;
    case GL_RGB16:
    case GL_RGBA12:
    case GL_RGBA16:
    case GL_RGB16F:
    case GL_RGBA16F:
    case GL_RGB16I:
    case GL_RGB16UI:
    case GL_RGBA16I:
    case GL_RGBA16UI:
    case GL_RG32F:
    case GL_RG32I:
    case GL_RG32UI:
    case GL_DEPTH32F_STENCIL8: return 8;
    default: return 16;  // GL_RGBA32F and the rest: the most a texel takes
    }
}

int64_t LevelBytes(int32_t internalFormat, int64_t width, int64_t height, int64_t depth) {
    if (width <= 0 || height <= 0 || depth <= 0) return 0;
    // Each side is below 2^31: the product of the three with 16 fits in
    // 128 bits only, so stop at what no level may take.
    const int64_t texels = width * height;  // below 2^62
    const int64_t texel = TexelBytes(internalFormat);
    const int64_t most = INT64_MAX / 16;
    if (texels > most / depth) return INT64_MAX;
    return std::min(most, texels * depth) * texel;
}

uint64_t ImageWork(int64_t bytes) { return bytes > 0 ? static_cast<uint64_t>(bytes) / 16 + 1 : 1; }

// ---------------------------------------------------------------------------

bool NameSet::Holds(uint32_t name) const {
    auto run = m_runs.upper_bound(name);
    if (run == m_runs.begin()) return false;
    --run;
    return name < run->second;
}

void NameSet::Add(uint32_t first, uint64_t n) {
    if (n == 0) return;
    uint64_t begin = first, end = std::min<uint64_t>(uint64_t{first} + n, uint64_t{1} << 32);
    // Take in the runs it touches or meets.
    auto run = m_runs.upper_bound(first);
    if (run != m_runs.begin() && std::prev(run)->second >= begin) --run;
    while (run != m_runs.end() && run->first <= end) {
        begin = std::min<uint64_t>(begin, run->first);
        end = std::max(end, run->second);
        m_count -= run->second - run->first;
        run = m_runs.erase(run);
    }
    m_runs.emplace(static_cast<uint32_t>(begin), end);
    m_count += end - begin;
}

std::vector<std::pair<uint32_t, uint64_t>> NameSet::Remove(uint32_t first, uint64_t range) {
    std::vector<std::pair<uint32_t, uint64_t>> taken;
    const uint64_t end = std::min<uint64_t>(uint64_t{first} + range, uint64_t{1} << 32);
    auto run = m_runs.upper_bound(first);
    if (run != m_runs.begin() && std::prev(run)->second > first) --run;
    while (run != m_runs.end() && run->first < end) {
        const uint64_t runBegin = run->first, runEnd = run->second;
        const uint64_t from = std::max<uint64_t>(runBegin, first), to = std::min(runEnd, end);
        taken.emplace_back(static_cast<uint32_t>(from), to - from);
        m_count -= to - from;
        run = m_runs.erase(run);
        if (runBegin < from) m_runs.emplace(static_cast<uint32_t>(runBegin), from);
        if (to < runEnd) run = m_runs.emplace(static_cast<uint32_t>(to), runEnd).first, ++run;
    }
    return taken;
}

// ---------------------------------------------------------------------------

size_t ListWork::Shape::Bytes() const {
    size_t bytes = kShapeOverhead + entries.size() * sizeof(Entry);
    for (const Offsets& o : offsets) bytes += sizeof(Offsets) + o.counts.size() * sizeof(o.counts[0]);
    return bytes;
}

void ListWork::Begin(uint32_t list) {
    m_compiling = list;
    m_shape = Shape();
}

void ListWork::End() {
    if (!m_compiling) return;
    const auto old = m_shapes.find(m_compiling);
    if (old != m_shapes.end()) {
        m_bytes -= old->second.Bytes();
        m_shapes.erase(old);
    }
    m_shape.entries.shrink_to_fit();
    m_bytes += m_shape.Bytes();
    m_shapes.emplace(m_compiling, std::move(m_shape));
    m_shape = Shape();
    m_compiling = 0;
    Changed();
}

void ListWork::Changed() {
    m_known.clear();
}

bool ListWork::Add(Kind kind, uint32_t value, size_t more) {
    if (!m_compiling || m_shape.outgrown) return false;
    if (m_bytes + m_shape.Bytes() + sizeof(Entry) + more > kMostShapeBytes) {
        m_shape = Shape();
        m_shape.outgrown = true;
        return false;
    }
    m_shape.entries.push_back({kind, value});
    return true;
}

void ListWork::Command(uint64_t weight) {
    if (m_compiling) m_shape.own = Sum(m_shape.own, weight);
}

void ListWork::Call(uint32_t list) { Add(kCall, list, 0); }

void ListWork::CallLists(int32_t n, uint32_t type, const void* offsets) {
    if (!m_compiling || n <= 0 || !offsets) return;
    Offsets o = Count(n, type, offsets);
    const size_t more = sizeof(Offsets) + o.counts.size() * sizeof(o.counts[0]);
    if (Add(kCallLists, static_cast<uint32_t>(m_shape.offsets.size()), more)) m_shape.offsets.push_back(std::move(o));
}

ListWork::Offsets ListWork::Count(int32_t n, uint32_t type, const void* offsets) {
    Offsets o;
    const auto* data = static_cast<const uint8_t*>(offsets);
    if (type == GL_BYTE || type == GL_UNSIGNED_BYTE) {
        // A glCallLists of millions of bytes: counted in a table of 256.
        uint64_t bytes[256] = {};
        for (size_t i = 0; i < static_cast<size_t>(n); ++i) ++bytes[data[i]];
        for (int b = 0; b < 256; ++b) {
            if (bytes[b] == 0) continue;
            uint32_t offset = 0;
            const auto byte = static_cast<uint8_t>(b);
            DisplayListOffset(type, &byte, 0, &offset);
            o.counts.emplace_back(offset, bytes[b]);
        }
        return o;
    }
    std::unordered_map<uint32_t, uint64_t> counts;
    for (size_t i = 0; i < static_cast<size_t>(n); ++i) {
        uint32_t offset = 0;
        // An offset that names no list (a float past 32 bits) runs none.
        if (DisplayListOffset(type, data, i, &offset)) ++counts[offset];
    }
    o.counts.assign(counts.begin(), counts.end());
    return o;
}

void ListWork::Base(uint32_t base) { Add(kBase, base, 0); }
void ListWork::Pop() { Add(kPop, 0, 0); }
void ListWork::Begun() { Add(kBegin, 0, 0); }
void ListWork::Ended() { Add(kEnd, 0, 0); }

void ListWork::Deleted(uint32_t first, uint64_t count) {
    const uint64_t end = uint64_t{first} + count;
    for (auto shape = m_shapes.lower_bound(first); shape != m_shapes.end() && shape->first < end;) {
        m_bytes -= shape->second.Bytes();
        shape = m_shapes.erase(shape);
    }
    // Runs that reached an empty list of the script's are told anew too:
    // its name may become another's.
    if (count > 0) Changed();
}

// One telling of a run: the lists it reaches, each told once for the base
// it starts from (once for all bases where it reads none), the list base
// asked of the GL only when a list needs it.
struct ListWork::Walk {
    // How a run leaves the list base and the glBegin state.
    enum Effect : uint8_t { kSame, kSet, kUnknown };
    struct Result {
        uint64_t work = 0;
        int height = 1;
        Effect base = kSame;
        uint32_t baseValue = 0;
        uint8_t drawing = 0;  // 0: as it was, 1: open, 2: closed, 3: not known
        bool readsBase = false;  // depends on the base it starts from
        bool lasting = true;     // reached no list the GL may change
        bool told = true;
    };
    // The base a list starts from: the run's own (not asked yet), known,
    // or not known.
    struct Base {
        enum State : uint8_t { kStart, kKnown, kNotKnown } state;
        uint32_t value;
    };

    Walk(ListWork& lists, const Foreign& foreign, const BaseNow& baseNow)
        : lists(lists), foreign(foreign), baseNow(baseNow) {}

    ListWork& lists;
    const Foreign& foreign;
    const BaseNow& baseNow;
    bool startAsked = false;
    Base start{Base::kNotKnown, 0};
    std::unordered_set<uint32_t> onStack;
    // What this walk told: by list for runs that read no base, by list and
    // base for those that do (the GL changes nothing while it walks).
    std::unordered_map<uint32_t, Result> byList;
    std::unordered_map<uint64_t, Result> byBase;
    std::unordered_map<uint32_t, Owner> owners;

    static Result NotTold() {
        Result r;
        r.told = false;
        return r;
    }

    // The base resolved: the run's own asked of the GL once.
    Base Resolve(Base b) {
        if (b.state != Base::kStart) return b;
        if (!startAsked) {
            startAsked = true;
            uint32_t value = 0;
            start = baseNow(&value) ? Base{Base::kKnown, value} : Base{Base::kNotKnown, 0};
        }
        return start;
    }

    Owner OwnerOf(uint32_t list) {
        const auto found = owners.find(list);
        if (found != owners.end()) return found->second;
        const Owner owner = foreign(list);
        owners.emplace(list, owner);
        return owner;
    }

    static void Draw(uint8_t& into, uint8_t effect) {
        if (effect != 0) into = effect;
    }

    // Folds a run of a list that started from the base `cur` into the
    // one that called it.
    static void Follow(Result& r, const Result& callee, Base& cur, bool& curIsStart) {
        r.work = Sum(r.work, callee.work);
        r.height = std::max(r.height, callee.height + 1);
        r.lasting = r.lasting && callee.lasting;
        if (callee.readsBase && curIsStart) r.readsBase = true;
        if (callee.base == kSet) {
            cur = Base{Base::kKnown, callee.baseValue};
            curIsStart = false;
            r.base = kSet;
            r.baseValue = callee.baseValue;
        } else if (callee.base == kUnknown) {
            cur = Base{Base::kNotKnown, 0};
            curIsStart = false;
            r.base = kUnknown;
        }
        Draw(r.drawing, callee.drawing);
    }

    // n lists by offsets from the base `b` at `depth`: each starts from the
    // base the GL takes at the call.
    Result Lists(const Offsets& o, Base b, int depth) {
        Result r;
        r.work = 0;
        r.height = 0;
        b = Resolve(b);
        if (b.state != Base::kKnown) return NotTold();
        bool sets = false, reads = false, agree = true, drawSeen = false;
        uint32_t setTo = 0;
        uint8_t drawing = 0;
        for (const auto& [offset, count] : o.counts) {
            const Result one = Run(b.value + offset, depth, Base{Base::kKnown, b.value});
            if (!one.told) return one;
            r.work = Sum(r.work, Times(count, one.work));
            r.height = std::max(r.height, one.height);
            r.lasting = r.lasting && one.lasting;
            reads = reads || one.readsBase;
            if (one.base != kSame) {
                if (one.base == kUnknown || (sets && one.baseValue != setTo)) agree = false;
                sets = true;
                setTo = one.baseValue;
            }
            if (one.drawing != 0) {
                drawing = drawSeen && one.drawing != drawing ? 3 : one.drawing;
                drawSeen = true;
            }
            if (r.work >= kOver) break;
        }
        // The lists run in the order of the offsets: one that sets the base
        // changes where the next reads it.
        if (sets && reads) return NotTold();
        if (sets) {
            r.base = agree ? kSet : kUnknown;
            r.baseValue = setTo;
        }
        r.drawing = drawing;
        return r;
    }

    Result Run(uint32_t list, int depth, Base in) {
        if (depth > kMostListNesting) return NotTold();
        const auto shape = lists.m_shapes.find(list);
        if (shape == lists.m_shapes.end()) {
            Result r;
            const Owner owner = OwnerOf(list);
            r.work = owner == Owner::kOther ? kForeignListWork : 1;
            r.lasting = owner == Owner::kScript;
            return r;
        }
        const Shape& s = shape->second;
        if (s.outgrown) return NotTold();
        const auto known = lists.m_known.find(list);
        if (known != lists.m_known.end()) {
            const Known& k = known->second;
            if (depth + k.height - 1 > kMostListNesting) return NotTold();
            Result r;
            r.work = k.work;
            r.height = k.height;
            r.base = static_cast<Effect>(k.base);
            r.baseValue = k.baseValue;
            r.drawing = k.drawing;
            return r;
        }
        const auto walked = byList.find(list);
        if (walked != byList.end()) return Again(walked->second, depth);
        const Base resolvedIn = in.state == Base::kStart && startAsked ? start : in;
        if (resolvedIn.state == Base::kKnown) {
            const auto found = byBase.find((uint64_t{list} << 32) | resolvedIn.value);
            if (found != byBase.end()) return Again(found->second, depth);
        }
        if (!onStack.insert(list).second) return NotTold();  // a list that calls itself
        Result r;
        r.work = s.own;
        Base cur = in;
        bool curIsStart = true;
        for (const Entry& e : s.entries) {
            switch (e.kind) {
            case kCall: {
                const Result callee = Run(e.value, depth + 1, cur);
                if (!callee.told) return Leave(list, callee);
                Follow(r, callee, cur, curIsStart);
                break;
            }
            case kCallLists: {
                if (curIsStart) r.readsBase = true;
                cur = Resolve(cur);
                Result callees = Lists(s.offsets[e.value], cur, depth + 1);
                if (!callees.told) return Leave(list, callees);
                callees.readsBase = false;  // the base they start from is this one's, above
                Follow(r, callees, cur, curIsStart);
                break;
            }
            case kBase:
                cur = Base{Base::kKnown, e.value};
                curIsStart = false;
                r.base = kSet;
                r.baseValue = e.value;
                break;
            case kPop:
                // A pop may put back any base: one the run pushed, or one
                // from before it.
                cur = Base{Base::kNotKnown, 0};
                curIsStart = false;
                r.base = kUnknown;
                break;
            case kBegin: Draw(r.drawing, 1); break;
            case kEnd: Draw(r.drawing, 2); break;
            }
            if (r.work >= kOver) break;
        }
        onStack.erase(list);
        if (!r.readsBase) {
            byList.emplace(list, r);
            if (r.lasting)
                lists.m_known.emplace(list,
                                      Known{r.work, r.height, static_cast<uint8_t>(r.base), r.baseValue, r.drawing});
        } else if (Resolve(in).state == Base::kKnown) {
            byBase.emplace((uint64_t{list} << 32) | Resolve(in).value, r);
        }
        return r;
    }

    // A run told before, reached again at `depth`.
    static Result Again(const Result& r, int depth) {
        return depth + r.height - 1 > kMostListNesting ? NotTold() : r;
    }

    Result Leave(uint32_t list, const Result& r) {
        onStack.erase(list);
        return r;
    }
};

namespace {

ListWork::Outcome OutcomeOf(uint64_t work, bool told) {
    ListWork::Outcome o;
    o.told = told;
    o.work = told ? work : kOver;
    return o;
}

int DrawingOf(uint8_t effect) {
    switch (effect) {
    case 0: return -1;
    case 1: return 1;
    case 2: return 0;
    default: return 2;
    }
}

}  // namespace

ListWork::Outcome ListWork::Run(uint32_t list, const Foreign& foreign, const BaseNow& base) {
    Walk walk(*this, foreign, base);
    const Walk::Result r = walk.Run(list, 1, Walk::Base{Walk::Base::kStart, 0});
    return Told(r.work, r.told, r.drawing, r.base, r.baseValue);
}

ListWork::Outcome ListWork::Told(uint64_t work, bool told, uint8_t drawing, int base, uint32_t baseValue) {
    m_drawingAfter = told ? DrawingOf(drawing) : 2;
    m_baseAfter = told ? base : 2;
    m_baseAfterValue = baseValue;
    return OutcomeOf(work, told);
}

ListWork::Outcome ListWork::RunLists(int32_t n, uint32_t type, const void* offsets, const Foreign& foreign,
                                     const BaseNow& base) {
    Walk walk(*this, foreign, base);
    if (n <= 0 || !offsets) return Told(0, true, 0, 0, 0);
    const Walk::Result r = walk.Lists(Count(n, type, offsets), Walk::Base{Walk::Base::kStart, 0}, 1);
    return Told(r.work, r.told, r.drawing, r.base, r.baseValue);
}

}  // namespace GLScriptCosts
