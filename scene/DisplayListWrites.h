// What a script's display lists write of the level 0 of 2D textures, so
// that the levels the engine makes of such a texture follow a write when
// the list runs, as the GL's own levels follow it. While a list is compiled
// the script's calls that decide which texture a write reaches are logged
// with the write: the binds of GL_TEXTURE_2D, the active unit, the lists it
// calls and the list base they are called by, the attribute stack, glBegin
// and glEnd. When lists run, their logs are played over the GL's state
// before the run, which names the texture of each write.
//
// The state outside lists that a run starts from is the GL's own, asked
// when a run needs it (RunStart), but for what the GL cannot be asked: the
// frames of the attribute stack that the script's executed glPushAttrib
// made, kept here, and whether a glBegin is open (the GL takes no query
// there), followed here through the script's calls and the runs.
//
// A log holds about what the GL keeps of its list, all logs at most
// kMaxLogBytes, and a run plays at most kMaxPlayed entries, as the GL's
// own limits hold: units it does not have, pushes past its stack depth
// and pops of an empty stack change nothing. A run that cannot be told
// (a log that outgrew the bound, a run past its own, a stop asked for) is
// lost: any texture may have been written, and what it left open (frames,
// a glBegin) is no longer known. A run that pops a frame the script did
// not push cannot tell which textures are bound after it: a write there
// may have reached any texture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "scene/VRTextureManager.h"

class DisplayListWrites {
public:
    static constexpr size_t kMaxLogBytes = size_t{64} << 20;
    static constexpr size_t kMaxPlayed = size_t{1} << 24;

    // The 2D texture a unit has bound: named, the one it had before the
    // run, or not known.
    struct Binding {
        enum Kind : uint8_t { kName, kBefore, kUnknown };
        uint32_t name = 0;
        Kind kind = kUnknown;
    };
    // A frame of the attribute stack: what its pop puts back.
    struct Frame {
        bool textures = false;  // GL_TEXTURE_BIT: the active unit, every unit's binding
        bool listBase = false;  // GL_LIST_BIT
        int32_t active = -1;    // -1 when not known
        uint32_t base = 0;
        bool baseKnown = false;
        std::vector<Binding> bound;  // by unit (GL_TEXTURE_BIT)
    };
    // Whether a glBegin is open.
    enum class Drawing : uint8_t { kNo, kYes, kUnknown };

    // The GL's state before a run, asked only when the run needs it (and
    // only while no glBegin is open).
    class RunStart {
    public:
        virtual ~RunStart() = default;
        virtual int32_t ActiveUnit() = 0;  // from 0
        virtual uint32_t ListBase() = 0;
        virtual int32_t StackDepth() = 0;
        // The texture `unit` has bound; false when that cannot be asked now.
        virtual bool Bound(int32_t unit, uint32_t* name) = 0;
    };

    // The texture units a script may make active and the GL's attribute
    // stack depth; until set, 1 and 16.
    void SetLimits(int32_t units, int32_t stackDepth);
    int32_t Units() const { return m_units; }
    int32_t StackLimit() const { return m_stackLimit; }

    // The GL compiles `list` (a glNewList the GL took) in `mode` until End
    // (`known` false: the GL may or may not have ended it, or may have
    // ended it before; the list is not known from now on).
    void Begin(uint32_t list, uint32_t mode);
    void End(bool known = true);
    bool Compiling() const { return m_compiling != 0; }
    // GL_COMPILE or GL_COMPILE_AND_EXECUTE while compiling, else 0.
    uint32_t Mode() const { return m_compiling ? m_mode : 0; }
    // A glNewList that may or may not have begun a list (asked while a
    // glBegin may be open): the list is not known from now on.
    void Unsure(uint32_t list);

    // The script's calls while a list is compiled (no effect otherwise):
    // the active unit (from 0), a bind, a write of `level` of what `target`
    // has bound, a list called (glCallList), n lists called by offsets from
    // the list base (glCallLists: bytes, signed or not, or floats), the
    // list base, the attribute stack, glBegin and glEnd.
    void ActiveUnit(int32_t unit);
    void Bind(uint32_t target, uint32_t name);
    void LevelWritten(uint32_t target, int32_t level, const LevelZeroWrite& write);
    void Called(uint32_t list);
    void CalledLists(int32_t n, uint32_t type, const void* offsets);
    void ListBase(uint32_t base);
    void PushAttrib(uint32_t mask);
    void PopAttrib();
    void Begun();
    void Ended();
    // glDeleteLists: their logs go.
    void Deleted(uint32_t first, int32_t range);

    // The script's calls the GL ran outside lists: a push that made a
    // frame at `depth` (1 for the first), a pop of the frame at `depth`, a
    // glBegin (with what the runs while it is open start from: unknown
    // when not given) and a glEnd.
    void FramePushed(int32_t depth, Frame frame);
    void FramePopped(int32_t depth);
    void Drew(int32_t active, uint32_t base, bool baseKnown, int32_t depth);
    void DrawingUnknown() { m_drawing = Drawing::kUnknown; }
    void StoppedDrawing() { m_drawing = Drawing::kNo; }
    Drawing Draws() const { return m_drawing; }

    // A run of lists: glCallList(list), or glCallLists(n, type, offsets)
    // from the list base. Played at construction, before the GL runs the
    // lists; Ran after it.
    class Run {
    public:
        Run(DisplayListWrites& lists, RunStart& gl, uint32_t list);
        Run(DisplayListWrites& lists, RunStart& gl, int32_t n, uint32_t type, const void* offsets);
        ~Run();
        Run(const Run&) = delete;
        Run& operator=(const Run&) = delete;
        // The GL ran the lists: what the run left is the state outside.
        void Ran();
        // The textures written, by name, each once with all its writes;
        // after Ran.
        const std::vector<std::pair<uint32_t, LevelZeroWrite>>& Written() const { return m_written; }
        // Any texture may have been written.
        bool Lost() const { return m_lost; }

    private:
        struct Player;
        DisplayListWrites& m_lists;
        RunStart& m_gl;
        std::unique_ptr<Player> m_player;
        std::vector<std::pair<uint32_t, LevelZeroWrite>> m_written;
        bool m_lost = false;
    };

    // Lists logged: those whose runs may matter.
    size_t Logged() const { return m_logs.size(); }

private:
    enum Kind : uint8_t { kActive, kBind, kWrite, kCall, kCallLists, kBase, kPush, kPop, kBegin, kEnd, kKinds };
    struct Entry {
        Kind kind;
        uint32_t value;  // unit, name, index of the write or the offsets, list, base, push mask
    };
    struct Offsets {
        size_t at;  // in the log's bytes
        int32_t n;
        uint32_t type;
    };
    struct Log {
        std::vector<Entry> entries;
        std::vector<LevelZeroWrite> writes;
        std::vector<Offsets> offsets;
        std::vector<uint8_t> bytes;
        uint32_t kinds = 0;     // a bit for each kind of entry it had
        bool outgrown = false;  // past the bound: its entries are not known
        size_t Bytes() const;
    };
    // Logs an entry (and `more` bytes with it) unless the log outgrew its
    // bound: whether it was.
    bool Add(Kind kind, uint32_t value, size_t more = 0);
    void Store(uint32_t list, Log&& log);
    void Drop(std::unordered_map<uint32_t, Log>::iterator log);
    // The frame the script's push made at `depth`; null for one of another's.
    const Frame* FrameAt(int32_t depth) const;
    // A run that cannot be told: the state outside it is no longer known.
    void Lose();

    int32_t m_units = 1;
    int32_t m_stackLimit = 16;
    uint32_t m_compiling = 0;
    uint32_t m_mode = 0;
    Log m_log;  // of the list being compiled
    std::unordered_map<uint32_t, Log> m_logs;
    size_t m_bytes = 0;  // of m_logs
    // Logs with a glBegin or glEnd, with a push or pop (outgrown included).
    size_t m_drawingLogs = 0;
    size_t m_stackLogs = 0;

    // Outside lists: the frames the script's pushes made, by depth (a
    // depth without one holds a frame of another's, not known), and
    // whether a glBegin is open, with what runs start from while it is.
    std::vector<std::pair<int32_t, Frame>> m_frames;
    Drawing m_drawing = Drawing::kNo;
    int32_t m_drawActive = -1;
    uint32_t m_drawBase = 0;
    bool m_drawBaseKnown = false;
    int32_t m_drawDepth = -1;
};

// The log of the window's script.
DisplayListWrites& ScriptDisplayLists();

// Offset `i` of glCallLists' data of `type` (GL_BYTE, GL_UNSIGNED_BYTE or
// GL_FLOAT) as the GL takes it; false for a float that names no list (not
// a whole number of 32 bits).
bool DisplayListOffset(uint32_t type, const void* offsets, size_t i, uint32_t* offset);
