// The player: the record of a run played over the state before it, to name
// the texture each write of the run reaches. Only runs the telling found
// in step are played, so no call between glBegin and glEnd changes what is
// played. The bindings of the units are kept once: a push of
// GL_TEXTURE_BIT remembers where the journal of changes stands, and the
// first change of a binding under that frame saves what it was, so a pop
// puts back what changed since, and the bindings are never copied a push.
#include <GL/gl.h>

#include <algorithm>
#include <unordered_map>

#include "platform/BlockingWait.h"
#include "scene/DisplayListWrites.h"

namespace {

constexpr size_t kTargetKinds = static_cast<size_t>(TextureTarget::kCount);
constexpr size_t kPlayStopCheck = size_t{1} << 16;

}  // namespace

struct DisplayListWrites::Run::Player {
    struct RunFrame {
        uint32_t mask;
        int32_t active;
        uint32_t base;
        size_t journal;         // where its saved bindings begin
        uint32_t serial;        // of a frame of GL_TEXTURE_BIT
        int32_t belowTextures;  // the frame of GL_TEXTURE_BIT below it, -1
    };
    struct Saved {
        size_t slot;
        Binding before;
        uint32_t stamp;
    };

    Player(const DisplayListWrites& lists, const Context& c, RunStart& gl)
        : lists(lists), c(c), gl(gl), base(c.base), kept(c.Depth()), drawing(c.drawing), askable(!c.drawing) {
        // While a glBegin is open the GL is asked nothing: the unit active
        // at the glBegin, when it was asked then.
        if (!askable) {
            active = c.drawActive;
            activeRead = true;
        }
    }

    const DisplayListWrites& lists;
    const Context& c;
    RunStart& gl;
    uint32_t base;
    int32_t kept;  // the context's frames still on the stack
    bool drawing;
    bool askable;
    int32_t active = -1;
    bool activeRead = false;
    // By unit and target: the bindings now, those before the run as asked
    // (kBefore while not asked), the serial of the frame that saved each last.
    std::vector<Binding> bound, before;
    std::vector<uint32_t> stamp;
    std::vector<RunFrame> stack;
    std::vector<Saved> journal;
    int32_t topTextures = -1;
    uint32_t serials = 0;
    size_t played = 0;
    bool stopped = false;
    std::vector<Reached> reached;
    std::unordered_map<uint64_t, size_t> reachedAt;
    // The 2D textures whose level 0 the run writes (or unit, for one bound
    // there before a run that began inside a glBegin), each once.
    std::vector<std::pair<Binding, LevelZeroWrite>> written;
    std::unordered_map<uint64_t, size_t> writtenAt;
    bool unknownWrite = false;
    // What the frames the run leaves saved of the textures.
    std::vector<Frame> left;

    static size_t Slot(int32_t unit, TextureTarget t) { return static_cast<size_t>(unit) * kTargetKinds + static_cast<size_t>(t); }

    int32_t Depth() const { return kept + static_cast<int32_t>(stack.size()); }

    int32_t Active() {
        if (!activeRead) {
            active = gl.ActiveUnit();
            activeRead = true;
        }
        return active;
    }
    void Bindings() {
        if (!bound.empty()) return;
        const size_t slots = static_cast<size_t>(lists.m_units) * kTargetKinds;
        bound.assign(slots, Binding{0, Binding::kBefore});
        before.assign(slots, Binding{0, Binding::kBefore});
        stamp.assign(slots, 0);
    }
    // What a unit had bound before the run: kBefore (its slot in name)
    // when it can be asked only after the run.
    Binding Before(size_t slot) {
        Binding& b = before[slot];
        if (b.kind != Binding::kBefore) return b;
        const auto unit = static_cast<int32_t>(slot / kTargetKinds);
        const auto target = static_cast<TextureTarget>(slot % kTargetKinds);
        if (!askable) {
            // What the active unit had at the glBegin, when it was asked.
            if (unit == c.drawActive) b = Binding{c.drawBound[static_cast<size_t>(target)], Binding::kName};
            return b.kind == Binding::kName ? b : Binding{static_cast<uint32_t>(slot), Binding::kBefore};
        }
        uint32_t name = 0;
        b = gl.Bound(unit, target, &name) ? Binding{name, Binding::kName} : Binding{0, Binding::kUnknown};
        return b;
    }

    bool Count() {
        if (!stopped && ++played % kPlayStopCheck == 0 && BlockingWaitStopped()) stopped = true;
        return !stopped;
    }

    void Set(size_t slot, Binding value) {
        Bindings();
        if (topTextures >= 0) {
            const uint32_t serial = stack[static_cast<size_t>(topTextures)].serial;
            if (stamp[slot] != serial) {
                journal.push_back({slot, bound[slot], stamp[slot]});
                stamp[slot] = serial;
            }
        }
        bound[slot] = value;
    }

    // Which texture each unit has, and which is active, is not known.
    void Unknown() {
        Bindings();
        for (size_t slot = 0; slot < bound.size(); ++slot) Set(slot, Binding{0, Binding::kUnknown});
        active = -1;
        activeRead = true;
    }

    // One more write of the texture `name` (0: not known) on `target`.
    void Reach(uint32_t name, TextureTarget target, const Write& w) {
        const uint64_t key = (uint64_t{name} << 8) | static_cast<uint64_t>(target);
        const auto [at, first] = reachedAt.emplace(key, reached.size());
        if (first) reached.push_back({name, target, 0, 0});
        Reached& r = reached[at->second];
        ++r.count;
        if (w.rect.anew) r.largest = std::max(r.largest, w.bytes);
    }

    void Wrote(const Write& w) {
        const TextureTarget target = TextureTargetOf(w.target);
        const int32_t unit = Active();
        Binding b{0, Binding::kUnknown};
        if (unit >= 0 && unit < lists.m_units) {
            Bindings();
            b = bound[Slot(unit, target)];
            if (b.kind == Binding::kBefore) b = Before(Slot(unit, target));
        }
        Reach(b.kind == Binding::kName ? b.name : 0, target, w);
        if (target != TextureTarget::k2D || w.level != 0) return;
        if (b.kind == Binding::kUnknown) {
            unknownWrite = true;
            return;
        }
        const uint64_t key = (uint64_t{b.kind} << 32) | b.name;
        const auto [at, first] = writtenAt.emplace(key, written.size());
        if (first)
            written.emplace_back(b, w.rect);
        else
            written[at->second].second.Include(w.rect);
    }

    void Push(uint32_t mask) {
        // Past the GL's depth nothing is pushed.
        if (Depth() >= lists.m_stackLimit) return;
        RunFrame f{mask, -1, base, journal.size(), 0, -1};
        if (mask & GL_TEXTURE_BIT) {
            f.active = Active();
            f.serial = ++serials;
            f.belowTextures = topTextures;
            topTextures = static_cast<int32_t>(stack.size());
        }
        stack.push_back(f);
    }

    void Pop() {
        if (!stack.empty()) {
            const RunFrame f = stack.back();
            stack.pop_back();
            if (f.mask & GL_TEXTURE_BIT) {
                for (; journal.size() > f.journal; journal.pop_back()) {
                    const Saved& s = journal.back();
                    bound[s.slot] = s.before;
                    stamp[s.slot] = s.stamp;
                }
                active = f.active;
                activeRead = true;
                topTextures = f.belowTextures;
            }
            if (f.mask & GL_LIST_BIT) base = f.base;
            return;
        }
        if (kept == 0) return;  // the GL pops nothing
        const Frame& frame = c.frames[static_cast<size_t>(--kept)];
        if (frame.mask & GL_LIST_BIT) base = frame.base;
        if (!(frame.mask & GL_TEXTURE_BIT)) return;
        if (!frame.texturesKnown) return Unknown();
        Bindings();
        for (size_t slot = 0; slot < bound.size(); ++slot)
            bound[slot] = slot < frame.bound.size() ? frame.bound[slot] : Binding{0, Binding::kUnknown};
        active = frame.active;
        activeRead = true;
    }

    void Play(uint32_t list, int nesting) {
        if (stopped || nesting > kMaxNesting) return;
        const Log* log = lists.Find(list);
        if (!log) return;
        for (const Entry& e : log->entries) {
            if (!Count()) return;
            switch (e.kind) {
            case kActive:
                active = static_cast<int32_t>(e.value);
                activeRead = true;
                break;
            case kBind: {
                const int32_t unit = Active();
                if (unit < 0 || unit >= lists.m_units)
                    Unknown();
                else
                    Set(Slot(unit, static_cast<TextureTarget>(e.target)), Binding{e.value, Binding::kName});
                break;
            }
            case kWrite: Wrote(log->writes[e.value]); break;
            case kCall: Play(e.value, nesting + 1); break;
            case kCallLists: {
                const Offsets& o = log->offsets[e.value];
                PlayOffsets(log->bytes.data() + o.at, o.n, o.type, nesting + 1);
                break;
            }
            case kBase: base = e.value; break;
            case kPush: Push(e.value); break;
            case kPop: Pop(); break;
            case kBegin: drawing = true; break;
            case kEnd: drawing = false; break;
            case kKinds: break;
            }
        }
    }

    // The lists of glCallLists, from the list base at the call.
    void PlayOffsets(const uint8_t* offsets, int32_t n, uint32_t type, int nesting) {
        const uint32_t from = base;
        for (size_t i = 0; i < static_cast<size_t>(n) && Count(); ++i) {
            uint32_t offset = 0;
            if (DisplayListOffset(type, offsets, i, &offset)) Play(from + offset, nesting);
        }
    }

    // Before the GL runs the lists (the GL may still be asked what held
    // before): what the frames the run leaves saved of the textures.
    void Finish() {
        if (stopped || topTextures < 0) return;
        std::vector<Binding> then = bound;
        size_t undone = journal.size();
        left.resize(stack.size());
        for (size_t k = stack.size(); k-- > 0;) {
            const RunFrame& f = stack[k];
            if (!(f.mask & GL_TEXTURE_BIT)) continue;
            // The bindings when it was pushed: those now, with what
            // changed since put back.
            for (; undone > f.journal; --undone) {
                const Saved& s = journal[undone - 1];
                then[s.slot] = s.before;
            }
            Frame& out = left[k];
            out.texturesKnown = f.active >= 0;
            out.active = f.active;
            out.bound = then;
            for (size_t slot = 0; slot < out.bound.size(); ++slot) {
                if (out.bound[slot].kind != Binding::kBefore) continue;
                const Binding b = Before(slot);
                out.bound[slot] = b.kind == Binding::kName ? b : Binding{0, Binding::kUnknown};
            }
        }
    }
};

DisplayListWrites::Run::Run(const DisplayListWrites& lists, const Context& c, RunStart& gl, uint32_t list)
    : m_lists(lists), m_gl(gl), m_player(std::make_unique<Player>(lists, c, gl)) {
    m_player->Play(list, 1);
    m_player->Finish();
}

DisplayListWrites::Run::Run(const DisplayListWrites& lists, const Context& c, RunStart& gl, int32_t n,
                            uint32_t type, const void* offsets)
    : m_lists(lists), m_gl(gl), m_player(std::make_unique<Player>(lists, c, gl)) {
    if (n > 0 && offsets) m_player->PlayOffsets(static_cast<const uint8_t*>(offsets), n, type, 1);
    m_player->Finish();
}

DisplayListWrites::Run::~Run() = default;

const std::vector<DisplayListWrites::Run::Reached>& DisplayListWrites::Run::Writes() const {
    return m_player->reached;
}

void DisplayListWrites::Run::Ran(Context& c) {
    Player& p = *m_player;
    if (p.stopped) {
        m_lost = true;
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
            const size_t slot = b.name;
            const bool kept = p.bound[slot].kind == Binding::kBefore;
            b = kept && !p.drawing && m_gl.Bound(static_cast<int32_t>(slot / kTargetKinds),
                                                 static_cast<TextureTarget>(slot % kTargetKinds), &name)
                    ? Binding{name, Binding::kName}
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
    // What the frames the run left saved of the textures: the record holds
    // them from the depth the run left the context's.
    const size_t from = static_cast<size_t>(p.kept);
    for (size_t k = 0; k < p.left.size() && from + k < c.frames.size(); ++k) {
        Frame& f = c.frames[from + k];
        if (!p.left[k].texturesKnown) continue;
        f.texturesKnown = true;
        f.active = p.left[k].active;
        f.bound = std::move(p.left[k].bound);
    }
}
