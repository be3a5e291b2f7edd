// What a script's display lists write of the level 0 of 2D textures, so
// that the levels the engine makes of such a texture follow a write when
// the list runs, as the GL's own levels follow it. While a list is compiled
// the script's calls that decide which texture a write reaches are logged
// with the write: the binds of GL_TEXTURE_2D, the active unit, the lists it
// calls and the list base they are called by, the attribute stack. When a
// list runs, its log is played over the GL's state before the run, which
// names the texture of each write (or the unit whose texture it was before
// the run).
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "scene/VRTextureManager.h"

class DisplayListWrites {
public:
    // The GL compiles `list` (a glNewList the GL took) in `mode` until End.
    void Begin(uint32_t list, uint32_t mode);
    void End();
    bool Compiling() const { return m_compiling != 0; }
    // GL_COMPILE or GL_COMPILE_AND_EXECUTE while compiling, else 0.
    uint32_t Mode() const { return m_compiling ? m_mode : 0; }

    // The script's calls while a list is compiled (no effect otherwise):
    // the active unit (from 0), a bind, a write of `level` of what `target`
    // has bound, a list called (glCallList), a list called by its offset
    // from the list base (glCallLists), the list base, the attribute stack.
    void ActiveUnit(int32_t unit);
    void Bind(uint32_t target, uint32_t name);
    void LevelWritten(uint32_t target, int32_t level, const LevelZeroWrite& write);
    void Called(uint32_t list);
    void CalledAt(uint32_t offset);
    void ListBase(uint32_t base);
    void PushAttrib(uint32_t mask);
    void PopAttrib();
    // glDeleteLists: their logs go.
    void Deleted(uint32_t first, int32_t range);

    // A texture a run of lists wrote: by its name, or (`unit` >= 0) the
    // one that unit had bound before the run.
    struct Written {
        uint32_t name;
        int32_t unit;
        LevelZeroWrite write;
    };
    // What running the `count` lists (offsets from `base` when `relative`)
    // writes, with `activeUnit` the unit active before the run: one entry a
    // texture, all its writes in one. Empty when no list of them writes.
    std::vector<Written> Run(const uint32_t* lists, size_t count, bool relative, int32_t activeUnit,
                             uint32_t base) const;

    // Lists logged (those that write, or call lists that may).
    size_t Logged() const { return m_logs.size(); }

private:
    struct Entry {
        enum Kind : uint8_t { kActive, kBind, kWrite, kCall, kCallAt, kBase, kPush, kPop } kind;
        uint32_t value;  // unit, name, list, offset, base, or 1 for a push that keeps the bindings
        LevelZeroWrite write;
    };
    struct Log {
        std::vector<Entry> entries;
        bool writes = false;  // a write or a call among them
    };
    struct Player;
    void Add(const Entry& entry);

    uint32_t m_compiling = 0;
    uint32_t m_mode = 0;
    Log m_log;  // of the list being compiled
    std::unordered_map<uint32_t, Log> m_logs;
};

// The log of the window's script.
DisplayListWrites& ScriptDisplayLists();
