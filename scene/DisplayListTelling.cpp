// The telling of runs of lists: the record played from a context's state,
// each list once for each start that its run depends on. A run's result is
// kept while no list changes, for the parts of the start it read: the list
// base (glCallLists, or a pop of a frame it pushed), whether a glBegin is
// open, the depth of the attribute stack (its pushes and pops), and how
// deep it is nested (only where a call ran into the GL's depth). A run that
// pops a frame from before it depends on what lies below: it is played
// again each time, its work bounded like any other's.
#include <GL/gl.h>

#include <algorithm>
#include <unordered_map>

#include "platform/BlockingWait.h"
#include "scene/DisplayListWrites.h"

namespace {

constexpr uint64_t kOver = DisplayListWrites::kMostWork + 1;
// Lists and entries played between two looks at a stop request.
constexpr size_t kTellStopCheck = size_t{1} << 16;
// Results kept at most, for one list and in all.
constexpr size_t kMostResultsOfAList = 16;
constexpr size_t kMostResults = size_t{1} << 16;

uint64_t Sum(uint64_t a, uint64_t b) { return std::min(kOver, std::min(a, kOver) + std::min(b, kOver)); }

using Verdict = DisplayListWrites::Telling::Verdict;

}  // namespace

struct DisplayListWrites::Memo {
    // A run of a list from a start, as far as it read the start.
    struct Result {
        // The parts of the start it read, and their values.
        bool readsBase = false, readsDrawing = false, readsDepth = false, cut = false;
        uint32_t base = 0;
        bool drawing = false;
        int32_t depth = 0;
        int level = 0;
        // What it did.
        uint64_t work = 0, writes = 0;
        int64_t largest = 0;
        int height = 1;  // lists nested in it, itself included
        bool setsBase = false;
        uint32_t baseAfter = 0;
        int8_t drawingAfter = -1;  // -1: as it was
        struct Left {
            uint32_t mask, base;
            bool baseIsStart;  // the base it saved is the one the run started from
        };
        std::vector<Left> left;  // the frames it pushed and left, bottom first
    };
    std::unordered_map<uint32_t, std::vector<Result>> byList;
    size_t count = 0;
};

struct DisplayListWrites::Walker {
    struct WalkFrame {
        uint32_t mask, base, token;
    };
    struct Level {
        uint32_t list;
        int level;
        uint32_t startBase, baseToken;
        bool startDrawing;
        uint32_t drawToken;
        int32_t startDepth;
        size_t pushedAtStart;
        uint64_t work, writes;
        int64_t largest;  // of its own writes and its callees'
        int deepest;
        bool readsBase = false, readsDrawing = false, readsDepth = false, readsFrames = false, cut = false;
    };

    Walker(const DisplayListWrites& lists, const Context& c)
        : lists(lists), memo(*lists.m_memo), outside(c.frames), base(c.base), drawing(c.drawing),
          kept(static_cast<int32_t>(c.frames.size())) {}

    const DisplayListWrites& lists;
    Memo& memo;
    const std::vector<Frame>& outside;
    uint32_t base;
    uint32_t baseToken = 1;
    bool drawing;
    uint32_t drawToken = 1;
    int32_t kept;  // the context's frames still on the stack
    std::vector<WalkFrame> pushed;
    uint32_t tokens = 1;
    uint64_t work = 0, writes = 0;
    int64_t largest = 0;
    Verdict verdict = Verdict::kTold;
    bool stopped = false;
    size_t steps = 0;
    std::vector<Level> levels;

    int32_t Depth() const { return kept + static_cast<int32_t>(pushed.size()); }
    uint32_t NewToken() { return ++tokens; }

    void Stop(Verdict why) {
        verdict = why;
        stopped = true;
    }
    void Step() {
        if (++steps % kTellStopCheck == 0 && BlockingWaitStopped()) Stop(Verdict::kNotTold);
    }
    void AddWork(uint64_t w) {
        // Below kOver while not stopped: the sum cannot wrap.
        work += std::min(w, kOver);
        if (work >= kOver) {
            work = kOver;
            stopped = true;
        }
    }

    // A read of the start of each run whose start it still is.
    void ReadBase() {
        for (Level& l : levels)
            if (l.baseToken == baseToken) l.readsBase = true;
    }
    void ReadDrawing() {
        for (Level& l : levels)
            if (l.drawToken == drawToken) l.readsDrawing = true;
    }
    void ReadDepth() {
        for (Level& l : levels) l.readsDepth = true;
    }
    void Cut() {
        for (Level& l : levels) l.cut = true;
    }

    // Between glBegin and glEnd the GL refuses what changes the state the
    // record follows; whether it does depends on whether its glBegin took.
    bool Refused() {
        ReadDrawing();
        if (drawing) Stop(Verdict::kOutOfStep);
        return drawing;
    }

    void Largest(int64_t bytes) {
        largest = std::max(largest, bytes);
        if (!levels.empty()) levels.back().largest = std::max(levels.back().largest, bytes);
    }

    void Push(uint32_t mask) {
        ReadDepth();
        // Past the GL's depth nothing is pushed.
        if (Depth() >= lists.m_stackLimit) return;
        pushed.push_back({mask, base, baseToken});
    }

    void Pop() {
        ReadDepth();
        const int32_t depth = Depth();
        if (depth == 0) return;  // the GL pops nothing
        for (Level& l : levels)
            if (l.startDepth >= depth) l.readsFrames = true;
        if (!pushed.empty()) {
            const WalkFrame f = pushed.back();
            pushed.pop_back();
            if (f.mask & GL_LIST_BIT) base = f.base, baseToken = f.token;
            return;
        }
        const Frame& f = outside[static_cast<size_t>(--kept)];
        if (f.mask & GL_LIST_BIT) base = f.base, baseToken = NewToken();
    }

    void Call(uint32_t list) { Call(list, lists.Find(list)); }

    // A run of `list`, whose log (null: none) is `log`.
    void Call(uint32_t list, const Log* log) {
        Step();
        const int level = levels.empty() ? 1 : levels.back().level + 1;
        if (level > kMaxNesting) return Cut();  // the GL runs nothing
        if (!levels.empty()) levels.back().deepest = std::max(levels.back().deepest, level);
        if (!log) return AddWork(1);  // an empty list, or none: the GL looks it up
        if (log->entries.empty() && !log->outgrown) return AddWork(log->weight);  // commands alone (a glyph's)
        if (log->outgrown) return Stop(Verdict::kNotTold);
        if (const Memo::Result* r = Known(list, level)) return Apply(*r, level);
        Walk(list, *log, level);
    }

    void CallLists(const uint8_t* offsets, int32_t n, uint32_t type) {
        ReadBase();
        const uint32_t from = base;
        if (type == GL_FLOAT) {
            for (size_t i = 0; i < static_cast<size_t>(n) && !stopped; ++i) {
                uint32_t offset = 0;
                if (DisplayListOffset(type, offsets, i, &offset)) Call(from + offset);
            }
            return;
        }
        // Bytes name 256 lists at most: each looked up once, and the runs of
        // lists that hold commands alone (a font's glyphs) counted here.
        const int level = levels.empty() ? 1 : levels.back().level + 1;
        if (level > kMaxNesting) return Cut();
        const Log* found[256];
        uint8_t known[256 / 8] = {};
        const bool signedBytes = type == GL_BYTE;
        for (size_t i = 0; i < static_cast<size_t>(n) && !stopped; ++i) {
            const uint8_t byte = offsets[i];
            const uint32_t list =
                from + (signedBytes ? static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(byte))) : byte);
            if (!(known[byte / 8] & (1u << (byte % 8)))) {
                known[byte / 8] |= static_cast<uint8_t>(1u << (byte % 8));
                found[byte] = lists.Find(list);
            }
            const Log* log = found[byte];
            if (log && (!log->entries.empty() || log->outgrown)) {
                Call(list, log);
                continue;
            }
            Step();
            AddWork(log ? log->weight : 1);
        }
        if (n > 0 && !levels.empty()) levels.back().deepest = std::max(levels.back().deepest, level);
    }

    void Walk(uint32_t list, const Log& log, int level) {
        levels.push_back(
            Level{list, level, base, baseToken, drawing, drawToken, Depth(), pushed.size(), work, writes, 0, level});
        AddWork(log.weight);
        for (const Entry& e : log.entries) {
            if (stopped) break;
            Step();
            switch (e.kind) {
            case kCall: Call(e.value); break;
            case kCallLists: {
                const Offsets& o = log.offsets[e.value];
                CallLists(log.bytes.data() + o.at, o.n, o.type);
                break;
            }
            case kBase:
                if (!Refused()) base = e.value, baseToken = NewToken();
                break;
            case kPush:
                if (!Refused()) Push(e.value);
                break;
            case kPop:
                if (!Refused()) Pop();
                break;
            case kActive:
            case kBind: Refused(); break;
            case kWrite:
                if (!Refused()) {
                    writes = Sum(writes, 1);
                    const Write& w = log.writes[e.value];
                    if (w.rect.anew) Largest(w.bytes);
                }
                break;
            case kBegin:
                // One inside another: Mesa leaves out what its list drew
                // with it, the GL's rules only the glBegin.
                if (!Refused()) drawing = true, drawToken = NewToken();
                break;
            case kEnd:
                ReadDrawing();
                if (drawing) drawing = false, drawToken = NewToken();
                break;
            case kKinds: break;
            }
        }
        const Level done = levels.back();
        levels.pop_back();
        if (!levels.empty()) {
            levels.back().deepest = std::max(levels.back().deepest, done.deepest);
            levels.back().largest = std::max(levels.back().largest, done.largest);
        }
        if (!stopped && !done.readsFrames) Keep(done);
    }

    const Memo::Result* Known(uint32_t list, int level) const {
        const auto found = memo.byList.find(list);
        if (found == memo.byList.end()) return nullptr;
        for (const Memo::Result& r : found->second) {
            if (r.readsBase && r.base != base) continue;
            if (r.readsDrawing && r.drawing != drawing) continue;
            if (r.readsDepth && r.depth != Depth()) continue;
            if (r.cut ? r.level != level : level + r.height - 1 > kMaxNesting) continue;
            return &r;
        }
        return nullptr;
    }

    void Apply(const Memo::Result& r, int level) {
        if (r.readsBase) ReadBase();
        if (r.readsDrawing) ReadDrawing();
        if (r.readsDepth) ReadDepth();
        if (r.cut) Cut();
        if (!levels.empty()) levels.back().deepest = std::max(levels.back().deepest, level + r.height - 1);
        writes = Sum(writes, r.writes);
        Largest(r.largest);
        const uint32_t startBase = base, startToken = baseToken;
        for (const Memo::Result::Left& f : r.left)
            pushed.push_back({f.mask, f.baseIsStart ? startBase : f.base, f.baseIsStart ? startToken : NewToken()});
        if (r.setsBase) base = r.baseAfter, baseToken = NewToken();
        if (r.drawingAfter >= 0) drawing = r.drawingAfter != 0, drawToken = NewToken();
        AddWork(r.work);
    }

    void Keep(const Level& l) {
        Memo::Result r;
        r.readsBase = l.readsBase;
        r.readsDrawing = l.readsDrawing;
        r.readsDepth = l.readsDepth;
        r.cut = l.cut;
        r.base = l.startBase;
        r.drawing = l.startDrawing;
        r.depth = l.startDepth;
        r.level = l.level;
        r.work = work - l.work;
        r.writes = writes - l.writes;
        r.largest = l.largest;
        r.height = l.deepest - l.level + 1;
        r.setsBase = baseToken != l.baseToken;
        r.baseAfter = base;
        r.drawingAfter = drawToken != l.drawToken ? static_cast<int8_t>(drawing) : -1;
        for (size_t k = l.pushedAtStart; k < pushed.size(); ++k)
            r.left.push_back({pushed[k].mask, pushed[k].base, pushed[k].token == l.baseToken});
        if (memo.count >= kMostResults) {
            memo.byList.clear();
            memo.count = 0;
        }
        std::vector<Memo::Result>& kept = memo.byList[l.list];
        if (kept.size() >= kMostResultsOfAList) {
            kept.erase(kept.begin());
            --memo.count;
        }
        kept.push_back(std::move(r));
        ++memo.count;
    }

    Telling Told() const {
        Telling t;
        t.verdict = verdict;
        t.work = work;
        t.writes = writes;
        t.largest = largest;
        t.drawing = drawing;
        t.base = base;
        t.kept = kept;
        for (const WalkFrame& f : pushed) t.pushed.emplace_back(f.mask, f.base);
        return t;
    }
};

DisplayListWrites::DisplayListWrites() : m_memo(std::make_unique<Memo>()) {}
DisplayListWrites::~DisplayListWrites() = default;

void DisplayListWrites::Changed() {
    m_memo->byList.clear();
    m_memo->count = 0;
}

DisplayListWrites::Telling DisplayListWrites::Tell(const Context& c, uint32_t list) const {
    Walker w(*this, c);
    w.Call(list);
    return w.Told();
}

DisplayListWrites::Telling DisplayListWrites::TellLists(const Context& c, int32_t n, uint32_t type,
                                                        const void* offsets) const {
    Walker w(*this, c);
    if (n > 0 && offsets) w.CallLists(static_cast<const uint8_t*>(offsets), n, type);
    return w.Told();
}

void DisplayListWrites::Ran(Context& c, const Telling& told) {
    c.drawing = told.drawing;
    c.base = told.base;
    c.frames.resize(static_cast<size_t>(std::clamp<int32_t>(told.kept, 0, c.Depth())));
    for (const auto& [mask, base] : told.pushed) {
        Frame f;
        f.mask = mask;
        f.base = base;
        c.frames.push_back(std::move(f));
    }
}
