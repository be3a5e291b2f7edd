#include "scene/DisplayListWrites.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/BlockingWait.h"

namespace {

// The GL runs lists nested this deep at most.
constexpr int kMaxNesting = 64;
// What a log costs besides its entries: its place among the logs.
constexpr size_t kLogOverhead = 96;
// Entries played between two looks at a stop request.
constexpr size_t kStopCheckEvery = size_t{1} << 16;
// Past any GL's own: what a wrong answer of the GL cannot take past.
constexpr int32_t kMostUnits = 4096;
constexpr int32_t kMostStackDepth = 4096;

constexpr uint32_t Bit(int kind) { return 1u << kind; }

size_t OffsetBytes(uint32_t type) { return type == GL_FLOAT ? 4 : 1; }

}  // namespace

bool DisplayListOffset(uint32_t type, const void* offsets, size_t i, uint32_t* offset) {
    const auto* data = static_cast<const uint8_t*>(offsets);
    switch (type) {
    case GL_BYTE: *offset = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(data[i]))); return true;
    case GL_UNSIGNED_BYTE: *offset = data[i]; return true;
    default: {
        float value = 0.0f;
        std::memcpy(&value, data + 4 * i, sizeof value);
        if (!(std::fabs(value) < 2147483648.0f)) return false;
        *offset = static_cast<uint32_t>(static_cast<int32_t>(value));
        return true;
    }
    }
}

size_t DisplayListWrites::Log::Bytes() const {
    return kLogOverhead + entries.size() * sizeof(Entry) + writes.size() * sizeof(LevelZeroWrite) +
           offsets.size() * sizeof(Offsets) + bytes.size();
}

void DisplayListWrites::SetLimits(int32_t units, int32_t stackDepth) {
    m_units = std::clamp(units, 1, kMostUnits);
    m_stackLimit = std::clamp(stackDepth, 0, kMostStackDepth);
}

void DisplayListWrites::Begin(uint32_t list, uint32_t mode) {
    m_compiling = list;
    m_mode = mode;
    m_log = Log();
}

void DisplayListWrites::End(bool known) {
    if (!m_compiling) return;
    const uint32_t list = m_compiling;
    m_compiling = 0;
    Log log = std::move(m_log);
    m_log = Log();
    if (!known) return Unsure(list);
    // A list the GL compiles anew is that list from now on.
    Store(list, std::move(log));
}

void DisplayListWrites::Unsure(uint32_t list) {
    Log unknown;
    unknown.outgrown = true;
    unknown.kinds = Bit(kKinds) - 1;
    Store(list, std::move(unknown));
}

void DisplayListWrites::Store(uint32_t list, Log&& log) {
    const auto old = m_logs.find(list);
    if (old != m_logs.end()) Drop(old);
    if (log.kinds == 0) return;
    log.entries.shrink_to_fit();
    log.writes.shrink_to_fit();
    log.offsets.shrink_to_fit();
    m_bytes += log.Bytes();
    if (log.kinds & (Bit(kBegin) | Bit(kEnd))) ++m_drawingLogs;
    if (log.kinds & (Bit(kPush) | Bit(kPop))) ++m_stackLogs;
    m_logs.emplace(list, std::move(log));
}

void DisplayListWrites::Drop(std::unordered_map<uint32_t, Log>::iterator log) {
    m_bytes -= log->second.Bytes();
    if (log->second.kinds & (Bit(kBegin) | Bit(kEnd))) --m_drawingLogs;
    if (log->second.kinds & (Bit(kPush) | Bit(kPop))) --m_stackLogs;
    m_logs.erase(log);
}

bool DisplayListWrites::Add(Kind kind, uint32_t value, size_t more) {
    if (!m_compiling) return false;
    m_log.kinds |= Bit(kind);
    if (m_log.outgrown) return false;
    std::vector<Entry>& entries = m_log.entries;
    // Only the last of binds (or of units made active) in a row counts.
    if ((kind == kBind || kind == kActive) && !entries.empty() && entries.back().kind == kind) {
        entries.back().value = value;
        return true;
    }
    if (m_bytes + m_log.Bytes() + sizeof(Entry) + more > kMaxLogBytes) {
        // What the list does from here on is not known: none of it is kept.
        Log outgrown;
        outgrown.kinds = m_log.kinds;
        outgrown.outgrown = true;
        m_log = std::move(outgrown);
        return false;
    }
    entries.push_back({kind, value});
    return true;
}

void DisplayListWrites::ActiveUnit(int32_t unit) {
    // The GL refuses a unit it does not have, and changes nothing.
    if (unit >= 0 && unit < m_units) Add(kActive, static_cast<uint32_t>(unit));
}

void DisplayListWrites::Bind(uint32_t target, uint32_t name) {
    if (target == GL_TEXTURE_2D) Add(kBind, name);
}

void DisplayListWrites::LevelWritten(uint32_t target, int32_t level, const LevelZeroWrite& write) {
    if (target != GL_TEXTURE_2D || level != 0) return;
    if (Add(kWrite, static_cast<uint32_t>(m_log.writes.size()), sizeof(LevelZeroWrite))) m_log.writes.push_back(write);
}

void DisplayListWrites::Called(uint32_t list) { Add(kCall, list); }

void DisplayListWrites::CalledLists(int32_t n, uint32_t type, const void* offsets) {
    if (n <= 0 || !offsets) return;
    const size_t bytes = static_cast<size_t>(n) * OffsetBytes(type);
    if (!Add(kCallLists, static_cast<uint32_t>(m_log.offsets.size()), sizeof(Offsets) + bytes)) return;
    m_log.offsets.push_back({m_log.bytes.size(), n, type});
    const auto* data = static_cast<const uint8_t*>(offsets);
    m_log.bytes.insert(m_log.bytes.end(), data, data + bytes);
}

void DisplayListWrites::ListBase(uint32_t base) { Add(kBase, base); }
void DisplayListWrites::PushAttrib(uint32_t mask) { Add(kPush, mask); }
void DisplayListWrites::PopAttrib() { Add(kPop, 0); }
void DisplayListWrites::Begun() { Add(kBegin, 0); }
void DisplayListWrites::Ended() { Add(kEnd, 0); }

void DisplayListWrites::Deleted(uint32_t first, int32_t range) {
    if (range <= 0) return;
    const uint64_t end = uint64_t{first} + static_cast<uint64_t>(range);
    if (static_cast<size_t>(range) < m_logs.size()) {
        for (uint64_t list = first; list < end; ++list) {
            const auto log = m_logs.find(static_cast<uint32_t>(list));
            if (log != m_logs.end()) Drop(log);
        }
        return;
    }
    for (auto log = m_logs.begin(); log != m_logs.end();) {
        const auto next = std::next(log);
        if (log->first >= first && log->first < end) Drop(log);
        log = next;
    }
}

void DisplayListWrites::FramePushed(int32_t depth, Frame frame) {
    FramePopped(depth);
    m_frames.emplace_back(depth, std::move(frame));
}

void DisplayListWrites::FramePopped(int32_t depth) {
    while (!m_frames.empty() && m_frames.back().first >= depth) m_frames.pop_back();
}

void DisplayListWrites::Drew(int32_t active, uint32_t base, bool baseKnown, int32_t depth) {
    m_drawing = Drawing::kYes;
    m_drawActive = active;
    m_drawBase = base;
    m_drawBaseKnown = baseKnown;
    m_drawDepth = depth;
}

const DisplayListWrites::Frame* DisplayListWrites::FrameAt(int32_t depth) const {
    for (const auto& [at, frame] : m_frames)
        if (at == depth) return &frame;
    return nullptr;
}

void DisplayListWrites::Lose() {
    // Only logs that push, pop or draw could have left the stack or a
    // glBegin otherwise.
    if (m_stackLogs > 0) m_frames.clear();
    if (m_drawingLogs > 0) m_drawing = Drawing::kUnknown;
}

// Plays the logs of a run over the GL's state before it. The bindings of
// the units are kept once: a push of GL_TEXTURE_BIT remembers where the
// journal of changes stands, and the first change of a unit under that
// frame saves what it was, so a pop puts back what changed since, and the
// bindings are never copied a push.
struct DisplayListWrites::Run::Player {
    struct RunFrame {
        bool textures, listBase;
        int32_t active;
        uint32_t base;
        bool baseKnown;
        size_t journal;         // where its saved bindings begin
        uint32_t serial;        // of a frame of GL_TEXTURE_BIT
        int32_t belowTextures;  // the frame of GL_TEXTURE_BIT below it, -1
    };
    struct Saved {
        int32_t unit;
        Binding before;
        uint32_t stamp;
    };

    Player(DisplayListWrites& lists, RunStart& gl) : lists(lists), gl(gl), drawing(lists.m_drawing) {
        // While a glBegin is open the GL is asked nothing: the run starts
        // from what held at the glBegin.
        if (drawing == Drawing::kNo) return;
        askable = false;
        activeRead = baseRead = depthRead = true;
        if (drawing == Drawing::kYes) {
            active = lists.m_drawActive;
            base = lists.m_drawBase;
            baseKnown = lists.m_drawBaseKnown;
            startDepth = lists.m_drawDepth;
        }
    }

    DisplayListWrites& lists;
    RunStart& gl;
    Drawing drawing;
    bool askable = true;
    int32_t active = -1;
    bool activeRead = false;
    uint32_t base = 0;
    bool baseKnown = false, baseRead = false;
    int32_t startDepth = -1;
    bool depthRead = false;
    int32_t prePopped = 0;
    // By unit: the bindings now, those before the run as asked (kBefore
    // while not asked), the serial of the frame that saved each last.
    std::vector<Binding> bound, before;
    std::vector<uint32_t> stamp;
    std::vector<RunFrame> stack;
    std::vector<Saved> journal;
    int32_t topTextures = -1;
    uint32_t serials = 0;
    bool allUnknown = false;  // every unit's binding is kUnknown
    size_t played = 0;
    bool lost = false;          // what the run did is not known
    bool unknownWrite = false;  // a write whose texture is not known
    // Each texture written (or unit, for one bound there before a run
    // that began inside a glBegin), all its writes in one.
    std::vector<std::pair<Binding, LevelZeroWrite>> written;
    std::unordered_map<uint64_t, size_t> writtenAt;
    // The frames the run leaves, by depth, and what it starts from when it
    // leaves a glBegin open.
    std::vector<std::pair<int32_t, Frame>> left;
    int32_t drawActive = -1, drawDepth = -1;

    int32_t Active() {
        if (!activeRead) {
            active = gl.ActiveUnit();
            activeRead = true;
        }
        return active;
    }
    bool Base(uint32_t* out) {
        if (!baseRead) {
            base = gl.ListBase();
            baseKnown = baseRead = true;
        }
        *out = base;
        return baseKnown;
    }
    // The depth of the attribute stack now; -1 when not known.
    int32_t Depth() {
        if (!depthRead) {
            startDepth = gl.StackDepth();
            depthRead = true;
        }
        if (startDepth < 0) return -1;
        return startDepth - prePopped + static_cast<int32_t>(stack.size());
    }
    void Bindings() {
        if (!bound.empty()) return;
        const auto units = static_cast<size_t>(lists.m_units);
        bound.assign(units, Binding{0, Binding::kBefore});
        before.assign(units, Binding{0, Binding::kBefore});
        stamp.assign(units, 0);
    }
    // What `unit` had bound before the run: kBefore (its number in name)
    // when it can be asked only after the run.
    Binding Before(int32_t unit) {
        Binding& b = before[static_cast<size_t>(unit)];
        if (b.kind != Binding::kBefore) return b;
        if (!askable) return Binding{static_cast<uint32_t>(unit), Binding::kBefore};
        uint32_t name = 0;
        b = gl.Bound(unit, &name) ? Binding{name, Binding::kName} : Binding{0, Binding::kUnknown};
        return b;
    }

    bool Count() {
        if (lost) return false;
        if (++played > kMaxPlayed || (played % kStopCheckEvery == 0 && BlockingWaitStopped())) lost = true;
        return !lost;
    }

    void Set(int32_t unit, Binding value) {
        Bindings();
        const auto u = static_cast<size_t>(unit);
        if (topTextures >= 0) {
            const uint32_t serial = stack[static_cast<size_t>(topTextures)].serial;
            if (stamp[u] != serial) {
                journal.push_back({unit, bound[u], stamp[u]});
                stamp[u] = serial;
            }
        }
        bound[u] = value;
    }

    // Which texture each unit has, and which is active, is not known (a
    // frame of another's popped, a call the GL may have refused).
    void Unknown() {
        Bindings();
        if (!allUnknown)
            for (size_t u = 0; u < bound.size(); ++u) Set(static_cast<int32_t>(u), Binding{0, Binding::kUnknown});
        allUnknown = true;
        active = -1;
        activeRead = true;
    }

    void Wrote(int32_t unit, const LevelZeroWrite& write) {
        Bindings();
        Binding b = bound[static_cast<size_t>(unit)];
        if (b.kind == Binding::kBefore) b = Before(unit);
        if (b.kind == Binding::kUnknown) {
            unknownWrite = true;
            return;
        }
        const uint64_t key = (uint64_t{b.kind} << 32) | b.name;
        const auto [at, first] = writtenAt.emplace(key, written.size());
        if (first)
            written.emplace_back(b, write);
        else
            written[at->second].second.Include(write);
    }

    void Push(uint32_t mask) {
        const int32_t depth = Depth();
        if (depth < 0) {
            lost = true;
            return;
        }
        // Past the GL's depth nothing is pushed.
        if (depth >= lists.m_stackLimit) return;
        RunFrame f{(mask & GL_TEXTURE_BIT) != 0, (mask & GL_LIST_BIT) != 0, -1, 0, false, journal.size(), 0, -1};
        if (f.textures) {
            f.active = Active();
            f.serial = ++serials;
            f.belowTextures = topTextures;
            topTextures = static_cast<int32_t>(stack.size());
        }
        if (f.listBase) f.baseKnown = Base(&f.base);
        stack.push_back(f);
    }

    void Pop() {
        allUnknown = false;
        if (!stack.empty()) {
            const RunFrame f = stack.back();
            stack.pop_back();
            if (f.textures) {
                for (; journal.size() > f.journal; journal.pop_back()) {
                    const Saved& s = journal.back();
                    bound[static_cast<size_t>(s.unit)] = s.before;
                    stamp[static_cast<size_t>(s.unit)] = s.stamp;
                }
                active = f.active;
                activeRead = true;
                topTextures = f.belowTextures;
            }
            if (f.listBase) {
                base = f.base;
                baseKnown = f.baseKnown;
                baseRead = true;
            }
            return;
        }
        // A frame from before the run: one the script pushed, or one the
        // engine did (not known), or none (the GL pops nothing).
        const int32_t depth = Depth();
        if (depth == 0) return;
        if (depth < 0) {
            lost = true;
            return;
        }
        ++prePopped;
        const Frame* frame = lists.FrameAt(depth);
        if (!frame) {
            Unknown();
            baseKnown = false;
            baseRead = true;
            return;
        }
        if (frame->textures) {
            Bindings();
            for (size_t u = 0; u < bound.size(); ++u)
                bound[u] = u < frame->bound.size() ? frame->bound[u] : Binding{0, Binding::kUnknown};
            active = frame->active;
            activeRead = true;
        }
        if (frame->listBase) {
            base = frame->base;
            baseKnown = frame->baseKnown;
            baseRead = true;
        }
    }

    void Step(const Log& log, const Entry& e, int nesting) {
        if (drawing != Drawing::kNo) {
            // Between glBegin and glEnd the GL takes lists, and refuses
            // the rest; whether one is open may not be known, and so
            // whether the GL took the call.
            switch (e.kind) {
            case kBegin: drawing = Drawing::kYes; return;
            case kEnd: drawing = Drawing::kNo; return;
            case kCall:
            case kCallLists: break;
            default:
                if (drawing == Drawing::kUnknown) Unsure(e);
                return;
            }
        }
        switch (e.kind) {
        case kActive:
            active = static_cast<int32_t>(e.value);
            activeRead = true;
            break;
        case kBind:
        case kWrite: {
            const int32_t unit = Active();
            if (unit < 0 || unit >= lists.m_units) {
                Unsure(e);
            } else if (e.kind == kBind) {
                Set(unit, Binding{e.value, Binding::kName});
                allUnknown = false;
            } else {
                Wrote(unit, log.writes[e.value]);
            }
            break;
        }
        case kCall: Play(e.value, nesting + 1); break;
        case kCallLists: PlayOffsets(log.offsets[e.value], log.bytes.data(), nesting + 1); break;
        case kBase:
            base = e.value;
            baseKnown = baseRead = true;
            break;
        case kPush: Push(e.value); break;
        case kPop: Pop(); break;
        case kBegin: drawing = Drawing::kYes; break;
        case kEnd:
        case kKinds: break;
        }
    }

    // A call that may or may not have acted, on a unit or base not known.
    void Unsure(const Entry& e) {
        switch (e.kind) {
        case kActive:
            active = -1;
            activeRead = true;
            break;
        case kBind: Unknown(); break;
        case kWrite: unknownWrite = true; break;
        case kBase: baseKnown = false; break;
        default: lost = true; break;
        }
    }

    void Play(uint32_t list, int nesting) {
        if (lost || nesting > kMaxNesting) return;
        const auto found = lists.m_logs.find(list);
        if (found == lists.m_logs.end()) return;
        const Log& log = found->second;
        if (log.outgrown) {
            lost = true;
            return;
        }
        for (const Entry& e : log.entries) {
            if (!Count()) return;
            Step(log, e, nesting);
            if (lost) return;
        }
    }

    // The lists of glCallLists, from the list base as it is at the call.
    void PlayOffsets(const Offsets& o, const uint8_t* bytes, int nesting) {
        uint32_t from = 0;
        if (!Base(&from)) {
            lost = true;
            return;
        }
        for (size_t i = 0; i < static_cast<size_t>(o.n); ++i) {
            if (!Count()) return;
            uint32_t offset = 0;
            if (DisplayListOffset(o.type, bytes + o.at, i, &offset)) Play(from + offset, nesting);
        }
    }

    // Before the GL runs the lists (the GL may still be asked what held
    // before): the frames the run leaves on the stack, each with what its
    // pop puts back, and what runs start from in a glBegin it leaves open.
    void Finish() {
        if (lost) return;
        if (!stack.empty()) {
            const int32_t depth = Depth() - static_cast<int32_t>(stack.size());
            std::vector<Binding> then;
            if (topTextures >= 0) {
                Bindings();
                then = bound;
            }
            size_t undone = journal.size();
            left.resize(stack.size());
            for (size_t k = stack.size(); k-- > 0;) {
                const RunFrame& f = stack[k];
                Frame& out = left[k].second;
                left[k].first = depth + static_cast<int32_t>(k) + 1;
                out.listBase = f.listBase;
                out.base = f.base;
                out.baseKnown = f.baseKnown;
                if (!f.textures) continue;
                // The bindings when it was pushed: those now, with what
                // changed since put back.
                for (; undone > f.journal; --undone) {
                    const Saved& s = journal[undone - 1];
                    then[static_cast<size_t>(s.unit)] = s.before;
                }
                out.textures = true;
                out.active = f.active;
                out.bound = then;
                for (size_t u = 0; u < out.bound.size(); ++u) {
                    if (out.bound[u].kind != Binding::kBefore) continue;
                    const Binding b = Before(static_cast<int32_t>(u));
                    out.bound[u] = b.kind == Binding::kName ? b : Binding{0, Binding::kUnknown};
                }
            }
        }
        if (drawing == Drawing::kYes) {
            drawActive = Active();
            drawDepth = Depth();
            uint32_t b = 0;
            Base(&b);
        }
    }
};

DisplayListWrites::Run::Run(DisplayListWrites& lists, RunStart& gl, uint32_t list)
    : m_lists(lists), m_gl(gl), m_player(std::make_unique<Player>(lists, gl)) {
    m_player->Play(list, 1);
    m_player->Finish();
}

DisplayListWrites::Run::Run(DisplayListWrites& lists, RunStart& gl, int32_t n, uint32_t type, const void* offsets)
    : m_lists(lists), m_gl(gl), m_player(std::make_unique<Player>(lists, gl)) {
    if (n > 0 && offsets) {
        const Offsets o{0, n, type};
        m_player->PlayOffsets(o, static_cast<const uint8_t*>(offsets), 1);
    }
    m_player->Finish();
}

DisplayListWrites::Run::~Run() = default;

void DisplayListWrites::Run::Ran() {
    Player& p = *m_player;
    if (p.lost) {
        m_lost = true;
        m_lists.Lose();
        return;
    }
    m_lost = p.unknownWrite;
    std::unordered_map<uint32_t, size_t> at;
    for (const auto& [binding, write] : p.written) {
        Binding b = binding;
        if (b.kind == Binding::kBefore) {
            // The run began inside a glBegin: what a unit had bound before
            // it is what it has now, when the run left it so and closed the
            // glBegin.
            uint32_t name = 0;
            const auto unit = static_cast<int32_t>(b.name);
            const bool kept = p.bound[b.name].kind == Binding::kBefore;
            b = kept && p.drawing == Drawing::kNo && m_gl.Bound(unit, &name) ? Binding{name, Binding::kName}
                                                                           : Binding{0, Binding::kUnknown};
        }
        if (b.kind != Binding::kName) {
            m_lost = true;
            continue;
        }
        if (b.name == 0) continue;
        const auto [entry, first] = at.emplace(b.name, m_written.size());
        if (first)
            m_written.emplace_back(b.name, write);
        else
            m_written[entry->second].second.Include(write);
    }
    // What the run left outside lists.
    if (p.prePopped > 0 || !p.left.empty()) {
        m_lists.FramePopped(p.startDepth - p.prePopped + 1);
        for (auto& [depth, frame] : p.left) m_lists.m_frames.emplace_back(depth, std::move(frame));
    }
    if (p.drawing == Drawing::kYes)
        m_lists.Drew(p.drawActive, p.base, p.baseKnown, p.drawDepth);
    else
        m_lists.m_drawing = p.drawing;
}

DisplayListWrites& ScriptDisplayLists() {
    static DisplayListWrites lists;
    return lists;
}
