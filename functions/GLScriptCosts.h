// What a script's GL calls would make the GL do, told before the GL is
// asked. A GL call cannot be stopped once the GL has it, and the GL sets no
// bound of its own on what some calls cost (the names it makes, the storage
// of a level, the lists a call runs), so every such call is measured here
// first and refused past these bounds. Nothing here calls the GL.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace GLScriptCosts {

// The names one call makes, and the names of one kind (lists, textures,
// framebuffers, renderbuffers) a script holds at once.
constexpr int64_t kMostGenerated = 65536;
constexpr int64_t kMostHeld = 131072;
// One texture level, copy into a texture or renderbuffer: the GL fills a
// level it makes, about a second for 64 MiB on a software GL.
constexpr int64_t kMostObjectBytes = int64_t{64} << 20;
// All a script from the web keeps of them at once.
constexpr int64_t kMostWebBytes = int64_t{1} << 30;
// What the display lists one call runs may do: each run and each command
// they hold counts one (a draw from arrays counts its vertices, an image
// one for every 16 bytes).
constexpr uint64_t kMostListWork = uint64_t{1} << 24;
// A list the script did not make (the engine's own) counts as a large one.
constexpr uint64_t kForeignListWork = uint64_t{1} << 20;
// The GL runs lists nested this deep at most.
constexpr int kMostListNesting = 64;
// The vertices a draw reads when no array is enabled: each comes from the
// current values (a shader may tell them apart by their number), so
// nothing the script passed bounds their count.
constexpr int64_t kMostFreeVertices = int64_t{1} << 18;

// Bytes a texel of the internal format takes in the GL (16, the most any
// takes, for a format not known).
int64_t TexelBytes(int32_t internalFormat);
// Bytes of a level (or renderbuffer) of that size; 0 when a side is 0 or
// less (the GL makes none).
int64_t LevelBytes(int32_t internalFormat, int64_t width, int64_t height, int64_t depth);
// The list work of a command that moves `bytes` bytes of an image.
uint64_t ImageWork(int64_t bytes);

// A set of names (uint32), kept as runs.
class NameSet {
public:
    bool Holds(uint32_t name) const;
    uint64_t Count() const { return m_count; }
    // Names first ... first + n - 1 (n > 0, within 32 bits).
    void Add(uint32_t first, uint64_t n);
    // The runs (first, count) of names held within first ... first +
    // range - 1, which are taken out.
    std::vector<std::pair<uint32_t, uint64_t>> Remove(uint32_t first, uint64_t range);

private:
    std::map<uint32_t, uint64_t> m_runs;  // first -> end (past the last, up to 2^32)
    uint64_t m_count = 0;
};

// What the script's display lists run, as they were compiled: for each
// list the commands it holds (weighed) and, in order, the lists it calls,
// the list bases it sets and the attribute pops it makes (which may put
// back another base). The work of a run is told from these before the GL
// runs it: each list's once while no list changes, and again for each list
// base where what it calls depends on the base it starts from.
class ListWork {
public:
    // What one run would do.
    struct Outcome {
        uint64_t work = 0;  // kMostListWork + 1 when past the bound
        bool told = true;   // false: cannot be told (nested past 64, a cycle, a base not known)
    };
    // Whose list a name is that no compiled list of the script's holds: an
    // empty one the script made, none, or another's (counted as
    // kForeignListWork). The GL may change the last two: runs that reach
    // them are told anew each time.
    enum class Owner : uint8_t { kScript, kNone, kOther };
    using Foreign = std::function<Owner(uint32_t)>;
    // The list base the run starts from; false when it cannot be asked.
    using BaseNow = std::function<bool(uint32_t*)>;

    // The compilation of `list` begins (what it held goes when it ends).
    void Begin(uint32_t list);
    void End();
    bool Compiling() const { return m_compiling != 0; }
    uint32_t CompiledList() const { return m_compiling; }

    // While a list is compiled (nothing otherwise): a command of that
    // weight; a call of `list`; n lists called by offsets (GL_BYTE,
    // GL_UNSIGNED_BYTE or GL_FLOAT) from the list base; the list base; a
    // pop of the attribute stack; glBegin and glEnd.
    void Command(uint64_t weight);
    void Call(uint32_t list);
    void CallLists(int32_t n, uint32_t type, const void* offsets);
    void Base(uint32_t base);
    void Pop();
    void Begun();
    void Ended();
    // Lists deleted.
    void Deleted(uint32_t first, uint64_t count);

    // The work of glCallList(list), or of glCallLists(n, type, offsets).
    Outcome Run(uint32_t list, const Foreign& foreign, const BaseNow& base);
    Outcome RunLists(int32_t n, uint32_t type, const void* offsets, const Foreign& foreign, const BaseNow& base);
    // Whether a glBegin is open after the last run told (when it changed
    // that); -1 when the run left it as it was, 2 when it cannot be told.
    int DrawingAfterRun() const { return m_drawingAfter; }
    // How it left the list base: 0 as it was, 1 set to *value, 2 not known.
    int BaseAfterRun(uint32_t* value) const {
        *value = m_baseAfterValue;
        return m_baseAfter;
    }

private:
    enum Kind : uint8_t { kCall, kCallLists, kBase, kPop, kBegin, kEnd };
    struct Entry {
        Kind kind;
        uint32_t value;  // list, index of the offsets, base
    };
    // The lists of one glCallLists: each offset once, with its count.
    struct Offsets {
        std::vector<std::pair<uint32_t, uint64_t>> counts;
    };
    struct Shape {
        uint64_t own = 1;  // the run itself and the commands it holds
        std::vector<Entry> entries;
        std::vector<Offsets> offsets;
        bool outgrown = false;  // past the bound on the shapes' bytes: not known
        size_t Bytes() const;
    };
    struct Walk;

    bool Add(Kind kind, uint32_t value, size_t more);
    void Changed();
    static Offsets Count(int32_t n, uint32_t type, const void* offsets);
    // Keeps how a run told leaves the GL, and answers its outcome.
    Outcome Told(uint64_t work, bool told, uint8_t drawing, int base, uint32_t baseValue);

    uint32_t m_compiling = 0;
    Shape m_shape;  // of the list being compiled
    std::map<uint32_t, Shape> m_shapes;
    size_t m_bytes = 0;
    // What runs of lists that depend neither on the base they start from
    // nor on lists the GL may change do, kept while no list changes.
    struct Known {
        uint64_t work;
        int height;        // lists nested in a run, itself included
        uint8_t base;      // how it leaves the base: as it was, set to baseValue, not known
        uint32_t baseValue;
        uint8_t drawing;  // how it leaves glBegin: as it was, open, closed, not known
    };
    std::unordered_map<uint32_t, Known> m_known;
    int m_drawingAfter = -1;
    int m_baseAfter = 0;
    uint32_t m_baseAfterValue = 0;
};

}  // namespace GLScriptCosts
