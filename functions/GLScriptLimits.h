// What a script's GL calls may make the GL do (functions/GLScriptCosts.h,
// and the telling of runs of lists, scene/DisplayListWrites.h), judged
// before the GL is asked: the names a script holds, the storage its levels
// and renderbuffers take, what the lists one call runs do, the vertices a
// draw reads. A call past a bound is refused: the GL is not called, the
// GL's own error for it is kept for the script's glGetError, and the
// handler warns (once a kind of refusal). The names and storage are kept
// for each group of contexts that share them.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

#include "scene/DisplayListWrites.h"

enum class GLRefusal : uint8_t {
    kNone,
    kGenerated,        // names one call makes (GL_INVALID_VALUE)
    kHeld,             // names of one kind held (GL_OUT_OF_MEMORY)
    kObjectBytes,      // one level, copy or renderbuffer (GL_OUT_OF_MEMORY)
    kWebObjectBytes,   // the same, of a script from the web (GL_OUT_OF_MEMORY)
    kWebBytes,         // all a script from the web keeps (GL_OUT_OF_MEMORY)
    kListBytes,        // what the GL copies into one list (GL_OUT_OF_MEMORY)
    kStorageInList,    // storage made by a list of a script from the web (GL_OUT_OF_MEMORY)
    kListWork,         // what the lists of one call do (GL_INVALID_VALUE)
    kListsNotTold,     // what they do cannot be told before (GL_INVALID_OPERATION)
    kListsOutOfStep,   // they change state where the GL refuses it (GL_INVALID_OPERATION)
    kOffsets,          // list offsets no list name holds (GL_INVALID_VALUE)
    kMipmapsInList,    // GL_GENERATE_MIPMAP set inside a list (GL_INVALID_OPERATION)
    kInsideBegin,      // refused as the GL refuses it between glBegin and glEnd (GL_INVALID_OPERATION)
    kBadMode,          // a glBegin mode the GL refuses (GL_INVALID_ENUM)
    kFreeVertices,     // vertices a draw reads from no array (GL_INVALID_VALUE)
    kKinds
};

// The words of the warning (after "<FUNCTION>: "); null for a refusal the
// GL makes itself, with its error and no word. GLRefusalFirst: whether
// this is the first refusal of its kind that `warned` (a function's) holds,
// the one to warn of.
const char* GLRefusalWarning(GLRefusal refusal);
bool GLRefusalFirst(GLRefusal refusal, std::atomic<uint32_t>& warned);
// Keeps the refusal's error for the script and the refusal for the warning.
GLRefusal GLRefuse(GLRefusal refusal);

// A script's GL call as the function set makes it: one command of the list
// compiled (made at its start); Refusal then answers the refusal the call
// met, if any (kNone), for its warning.
class GLScriptCall {
public:
    GLScriptCall();
    GLRefusal Refusal() const;
};

enum class GLNames : uint8_t { kLists, kTextures, kFramebuffers, kRenderbuffers };

// Before a glGen* call of n names; then the names it made.
GLRefusal GLJudgeGenerate(GLNames kind, int64_t n);
void GLGenerated(GLNames kind, const uint32_t* names, int32_t n);
void GLGeneratedLists(uint32_t first, int32_t n);
// Before a bind of `name`, which makes a name the GL does not have yet.
GLRefusal GLJudgeBind(GLNames kind, uint32_t name);

// A level, copy into a texture or renderbuffer the GL would make. Judged
// before the call: `target` a texture target (a cube map's face, or
// GL_RENDERBUFFER), its size, internal format, and the format and type of
// the call's pixels (0 for a copy or a renderbuffer), counted as the GL
// keeps it; for a script from the web with the levels GL_GENERATE_MIPMAP
// makes below it. Afterwards Made says what the GL keeps of it now.
class GLStorage {
public:
    GLStorage(uint32_t target, int32_t level, int32_t internalFormat, int64_t width, int64_t height,
              int64_t depth, uint32_t format = 0, uint32_t type = 0);
    // A call judged but not made gives back what its judge took.
    ~GLStorage();
    GLStorage(const GLStorage&) = delete;
    GLStorage& operator=(const GLStorage&) = delete;
    GLRefusal Judge();
    void Made();
    // What the level takes, as the GL keeps it (after Judge).
    int64_t Bytes() const { return m_bytes; }

private:
    uint32_t m_target;
    int32_t m_level;
    int32_t m_internalFormat;
    int64_t m_width, m_height, m_depth;
    uint32_t m_format, m_type;
    int64_t m_bytes = 0;
    uint32_t m_name = 0;     // of the texture or renderbuffer bound
    bool m_counted = false;  // a script from the web: its total follows the GL
    bool m_chain = false;    // the GL makes the levels below it
    int64_t m_taken = 0;     // of the script's total before the call
};

// What the GL copies of the script's data into the list compiled (images,
// glCallLists' offsets, the vertices a draw reads from arrays), judged
// before the call: a list holds at most kMostListBytes of it, and a script
// from the web's lists count in its total. Nothing while no list is
// compiled.
GLRefusal GLJudgeListCopy(uint64_t bytes);

// The list work of a command made while a list is compiled (none
// otherwise): most commands weigh 1; image commands ImageWork, draws from
// arrays their vertices.
void GLListCommand(uint64_t weight);
// A draw of more vertices than kMostFreeVertices from no array.
void GLRefuseFreeVertices();

// A list a script begins (the names it holds); glCallLists' offsets.
GLRefusal GLJudgeNewList(uint32_t list);
GLRefusal GLJudgeOffsets(int32_t n, uint32_t type, const void* offsets);
// A run of lists told from the context's state: whether the GL may run it.
// `writes` (the writes the run makes, when it makes any) adds what they
// make the GL do again of their textures' levels.
GLRefusal GLJudgeRun(const DisplayListWrites::Telling& told, const DisplayListWrites& lists,
                     const DisplayListWrites::Context& c, const DisplayListWrites::Run* writes);
// A texture given GL_GENERATE_MIPMAP by the script (the one bound on
// `target` now).
void GLMipmapsSet(uint32_t target);
// glDeleteLists: the runs (first, count) of the script's own lists in the
// range, which it no longer holds. Others' lists in it are left alone.
std::vector<std::pair<uint32_t, uint64_t>> GLListsToDelete(uint32_t first, int32_t range);
