// The record of display lists: what each list of a group of GL contexts
// that share lists holds (the script's and the engine's alike), and, for
// each context, the state outside lists that a run of lists starts from.
// Two readers play the same record before the GL runs lists: the telling
// (what a run would make the GL do, its bound, and the state it leaves) and
// the player (which textures a run writes, so that the levels the engine
// makes of a texture follow a write when the list runs, as the GL's own
// levels follow it).
//
// Every call that compiles or ends a list, runs lists, sets the list base,
// pushes or pops the attribute stack, or opens or closes a glBegin reaches
// the GL through the script's GL functions or the engine's own list calls
// (scene/GLListCalls.h), which keep the record: the list base, the
// attribute stack (its depth and, for each frame, what it saved of the list
// base) and whether a glBegin is open are the engine's own account, equal
// to the GL's without asking it. What the GL is still asked (the texture
// units' bindings, for the player) it is asked only where it takes
// questions: never between glBegin and glEnd.
//
// "A glBegin is open" means one the engine let through: the GL may have
// refused it (a framebuffer it cannot draw to), so the calls the GL refuses
// between glBegin and glEnd that change what the record follows (the list
// base, the stack, lists begun or ended, bindings and writes) are refused
// before the GL while one is, at once and in runs, whatever the GL would do.
//
// The logs hold about what the GL keeps of its lists, all at most
// kMaxLogBytes; a list whose log outgrew it cannot be told.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "scene/VRTextureManager.h"

// The texture targets bindings are kept for; a cube map's faces write
// through kCube.
enum class TextureTarget : uint8_t { k2D, kCube, k1D, k3D, kRect, k1DArray, k2DArray, kCount };
TextureTarget TextureTargetOf(uint32_t target);  // kCount for any other
// The binding that names the texture of a target (GL_TEXTURE_BINDING_2D, ...).
uint32_t TextureBindingOf(TextureTarget target);

class DisplayListWrites {
public:
    static constexpr size_t kMaxLogBytes = size_t{64} << 20;
    // What the lists one call runs may make the GL do: each list run and
    // each command they hold counts one, a draw its vertices, an image one
    // for every 16 bytes it moves.
    static constexpr uint64_t kMostWork = uint64_t{1} << 24;
    // The GL runs lists nested this deep; deeper calls run nothing.
    static constexpr int kMaxNesting = 64;

    // The texture a unit has bound on a target: named, the one it had
    // before the run (kBefore, not asked yet), or not known.
    struct Binding {
        enum Kind : uint8_t { kName, kBefore, kUnknown };
        uint32_t name = 0;
        Kind kind = kUnknown;
    };
    // Whose a list or a frame of the attribute stack is.
    enum class Owner : uint8_t { kScript, kEngine };
    // A frame of the attribute stack: what its pop puts back.
    struct Frame {
        Owner owner = Owner::kScript;
        uint32_t mask = 0;
        uint32_t base = 0;  // the list base it saved (GL_LIST_BIT)
        // GL_TEXTURE_BIT: the active unit and the bindings (by unit, then
        // target) it saved, when they were asked.
        bool texturesKnown = false;
        int32_t active = -1;
        std::vector<Binding> bound;
    };

    // What a list holds, in the order compiled.
    enum Kind : uint8_t { kActive, kBind, kWrite, kCall, kCallLists, kBase, kPush, kPop, kBegin, kEnd, kKinds };
    struct Entry {
        Kind kind;
        uint8_t target;  // of a bind (TextureTarget)
        uint32_t value;  // unit, name, index of the write or the offsets, list, base, push mask
    };
    struct Write {
        uint32_t target;  // as the call named it (a cube map's face too)
        int32_t level;
        LevelZeroWrite rect;
        int64_t bytes;  // the level's when the write gives it anew, else what it moves
    };
    struct Offsets {
        size_t at;  // in the log's bytes
        int32_t n;
        uint32_t type;
    };
    struct Log {
        Owner owner = Owner::kScript;
        uint64_t weight = 1;  // the run itself and the commands it holds
        uint64_t copied = 0;  // what the GL copied into the list of the script's data
        std::vector<Entry> entries;
        std::vector<Write> writes;
        std::vector<Offsets> offsets;
        std::vector<uint8_t> bytes;
        uint32_t kinds = 0;     // a bit for each kind of entry
        bool outgrown = false;  // past the bound: what it holds is not known
        size_t Bytes() const;
    };

    // One GL context's state.
    struct Context {
        // The list it compiles (0: none), in GL_COMPILE or
        // GL_COMPILE_AND_EXECUTE, and what it holds so far.
        uint32_t compiling = 0;
        uint32_t mode = 0;
        Log log;
        // Outside lists: a glBegin the engine let through is open, the list
        // base, and the attribute stack (frames[d - 1] the frame at depth d).
        bool drawing = false;
        uint32_t base = 0;
        std::vector<Frame> frames;
        // The unit active at the glBegin and what it had bound (by target),
        // when they were asked (drawActive -1: not).
        int32_t drawActive = -1;
        uint32_t drawBound[static_cast<size_t>(TextureTarget::kCount)] = {};
        uint32_t Mode() const { return compiling ? mode : 0; }
        // The GL runs the calls made now (it does not only record them).
        bool Runs() const;
        int32_t Depth() const { return static_cast<int32_t>(frames.size()); }
    };

    // The texture units a script may make active and the GL's attribute
    // stack depth; until set, 1 and 16.
    void SetLimits(int32_t units, int32_t stackDepth);
    int32_t Units() const { return m_units; }
    int32_t StackLimit() const { return m_stackLimit; }

    // The context begins to compile `list` (the GL took the glNewList);
    // End makes what it logged the list's.
    void Begin(Context& c, uint32_t list, uint32_t mode, Owner owner);
    void End(Context& c);
    // What the GL copies into the list a context compiles of the script's
    // data (images, offsets, vertices), and what it copied so far.
    static void Copied(Context& c, uint64_t bytes);
    static uint64_t CopiedSoFar(const Context& c) { return c.compiling ? c.log.copied : 0; }
    // Told of what lists copied of the script's data whenever a list goes
    // (deleted, compiled anew, or never ended by a context that ended).
    static void ObserveCopiesGone(void (*observer)(uint64_t bytes));
    static void CopiesGone(uint64_t bytes);

    // Lists deleted, and lists the engine made outside the record (each of
    // that weight, holding nothing the record follows).
    void Deleted(uint32_t first, int64_t count);
    void Made(uint32_t first, int64_t count, uint64_t weight);

    // The calls a context's list records while it compiles one (nothing
    // otherwise): a command of that weight, the active unit (from 0), a
    // bind, a write of a level, a list called, n lists called by offsets
    // (GL_BYTE, GL_UNSIGNED_BYTE or GL_FLOAT, each a whole number a list
    // name holds), the list base, the attribute stack, glBegin and glEnd.
    void Command(Context& c, uint64_t weight);
    void ActiveUnit(Context& c, int32_t unit);
    void Bind(Context& c, uint32_t target, uint32_t name);
    void Wrote(Context& c, const Write& write);
    void Called(Context& c, uint32_t list);
    void CalledLists(Context& c, int32_t n, uint32_t type, const void* offsets);
    void ListBase(Context& c, uint32_t base);
    void PushAttrib(Context& c, uint32_t mask);
    void PopAttrib(Context& c);
    void Begun(Context& c);
    void Ended(Context& c);

    // Textures (by name, with their target) whose GL_GENERATE_MIPMAP may be
    // on: each write of their base level makes every level again.
    void NoteMipmapped(uint32_t name, TextureTarget target) {
        if (name) m_mipmapped[name] = target;
    }
    const std::unordered_map<uint32_t, TextureTarget>& Mipmapped() const { return m_mipmapped; }

    // What another reader keeps of the group beside the record.
    struct Extra {
        virtual ~Extra() = default;
    };
    std::unique_ptr<Extra>& Attached() { return m_extra; }

    // Whether some list holds a write of a level (the player matters).
    bool HoldsWrites() const { return m_writeLogs > 0; }
    const Log* Find(uint32_t list) const;
    size_t Logged() const { return m_logs.size(); }

    // What a run of lists would make the GL do, told from the context's
    // state before the GL runs them: glCallList(list), or
    // glCallLists(n, type, offsets) from the list base.
    struct Telling {
        enum class Verdict : uint8_t {
            kTold,
            // The run would change what the record follows where the GL
            // refuses it (between glBegin and glEnd), or begin a glBegin in
            // one: what the GL does then is not followed.
            kOutOfStep,
            // It cannot be told: a list whose log outgrew its bound, or a
            // stop was asked for while it was told.
            kNotTold,
        };
        Verdict verdict = Verdict::kTold;
        uint64_t work = 0;     // kMostWork + 1 when past the bound
        uint64_t writes = 0;   // writes of levels the run makes
        int64_t largest = 0;   // the largest level one of them gives anew
        // The state it leaves: the glBegin, the list base, and the stack,
        // as `kept` frames of the context's with the run's own on top.
        bool drawing = false;
        uint32_t base = 0;
        int32_t kept = 0;
        std::vector<std::pair<uint32_t, uint32_t>> pushed;  // (mask, base saved)
    };
    Telling Tell(const Context& c, uint32_t list) const;
    Telling TellLists(const Context& c, int32_t n, uint32_t type, const void* offsets) const;
    // The GL ran them: the context's state is what the telling said.
    static void Ran(Context& c, const Telling& told);

    // The GL's state a run starts from that the record does not keep:
    // asked only while no glBegin is open.
    class RunStart {
    public:
        virtual ~RunStart() = default;
        virtual int32_t ActiveUnit() = 0;  // from 0
        // The texture `unit` has bound on `target`; false when that cannot
        // be asked now.
        virtual bool Bound(int32_t unit, TextureTarget target, uint32_t* name) = 0;
    };

    // The textures a run writes, played before the GL runs the lists:
    // glCallList(list), or glCallLists(n, type, offsets); Ran after it.
    class Run {
    public:
        Run(const DisplayListWrites& lists, const Context& c, RunStart& gl, uint32_t list);
        Run(const DisplayListWrites& lists, const Context& c, RunStart& gl, int32_t n, uint32_t type,
            const void* offsets);
        ~Run();
        Run(const Run&) = delete;
        Run& operator=(const Run&) = delete;
        // The writes the run makes, before it, by texture: its name (0 for
        // those whose texture is not known), its target, how many, and the
        // largest level one of them gives anew (bytes).
        struct Reached {
            uint32_t name;
            TextureTarget target;
            uint64_t count;
            int64_t largest;
        };
        const std::vector<Reached>& Writes() const;
        // The GL ran the lists (the context holds what they left): the 2D
        // textures whose level 0 they wrote, by name, each once with all
        // its writes.
        void Ran(Context& c);
        const std::vector<std::pair<uint32_t, LevelZeroWrite>>& Written() const { return m_written; }
        // A level 0 was written whose texture is not known: any may have been.
        bool Lost() const { return m_lost; }

    private:
        struct Player;
        const DisplayListWrites& m_lists;
        RunStart& m_gl;
        std::unique_ptr<Player> m_player;
        std::vector<std::pair<uint32_t, LevelZeroWrite>> m_written;
        bool m_lost = false;
    };

    DisplayListWrites();
    ~DisplayListWrites();
    DisplayListWrites(const DisplayListWrites&) = delete;
    DisplayListWrites& operator=(const DisplayListWrites&) = delete;

private:
    struct Walker;
    struct Memo;
    // Logs an entry (and `more` bytes with it) unless the log outgrew its
    // bound: whether it was.
    bool Add(Context& c, Kind kind, uint32_t value, size_t more = 0, uint8_t target = 0);
    void Store(uint32_t list, Log&& log);
    void Drop(std::unordered_map<uint32_t, Log>::iterator log);
    void Changed();

    int32_t m_units = 1;
    int32_t m_stackLimit = 16;
    std::unordered_map<uint32_t, Log> m_logs;
    size_t m_bytes = 0;       // of m_logs
    size_t m_writeLogs = 0;   // logs with a write (or outgrown)
    std::unique_ptr<Memo> m_memo;  // what runs told did, while no list changes
    std::unordered_map<uint32_t, TextureTarget> m_mipmapped;
    std::unique_ptr<Extra> m_extra;
};

// The record and the state of the GL context current on this thread, made
// at its first use: contexts that share lists share the record. Null
// without a context. A context's state goes when the engine ends it.
struct GLListsHere {
    DisplayListWrites* lists = nullptr;
    DisplayListWrites::Context* context = nullptr;
    explicit operator bool() const { return context != nullptr; }
};
GLListsHere CurrentGLLists();
// Whether some context compiles a list (a cheap check before any other).
bool AnyGLListCompiled();
// Kept by the record when a context begins or ends a list.
void NoteGLListCompiled(int delta);

// Offset `i` of glCallLists' data of `type` (GL_BYTE, GL_UNSIGNED_BYTE or
// GL_FLOAT) as the GL takes it; false for a float the GL cannot take as a
// list name (not finite, or past what 32 bits hold: the GL would take it
// for another name).
bool DisplayListOffset(uint32_t type, const void* offsets, size_t i, uint32_t* offset);
// Whether every offset of such data is one the GL takes as a name.
bool DisplayListOffsetsValid(int32_t n, uint32_t type, const void* offsets);
