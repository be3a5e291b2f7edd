#include "functions/GLScriptLimits.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <atomic>
#include <map>
#include <tuple>

#include "functions/GLScriptCosts.h"
#include "functions/GLTextureLevels.h"
#include "scene/GLEntryPoints.h"
#include "state/EngineState.h"
#include "state/MachineServices.h"

using namespace GLScriptCosts;

namespace {

// What the script has made on this thread's GL context.
struct ScriptAccount {
    NameSet names[4];  // by GLNames
    ListWork lists;
    uint32_t mode = 0;  // of the list compiled
    // A glBegin open (as the script's calls and runs left it): 0 no, 1
    // yes, 2 not known until the script's next glEnd. The GL is asked
    // nothing about lists while one may be open (it takes no query there).
    int drawing = 0;
    // The list base while a glBegin is open: the GL's at the glBegin, as
    // runs inside changed it (nothing else may there).
    bool drawBaseKnown = false;
    uint32_t drawBase = 0;
    // A script from the web: what the GL keeps of each level and
    // renderbuffer it made, by target, name and level.
    std::map<std::tuple<uint32_t, uint32_t, int32_t>, int64_t> stored;
    int64_t storedBytes = 0;
    GLRefusal pending = GLRefusal::kNone;  // not yet warned of
    uint32_t warned = 0;
};

thread_local ScriptAccount t_account;

// Threads that compile a list, and refusals not yet warned of: while both
// are none (as a rule), a call needs nothing of its thread's account.
std::atomic<int> g_compiling{0};
std::atomic<int> g_pending{0};

uint32_t ErrorOf(GLRefusal refusal) {
    switch (refusal) {
    case GLRefusal::kGenerated:
    case GLRefusal::kListWork:
    case GLRefusal::kFreeVertices: return GL_INVALID_VALUE;
    case GLRefusal::kListsNotTold: return GL_INVALID_OPERATION;
    case GLRefusal::kHeld:
    case GLRefusal::kObjectBytes:
    case GLRefusal::kWebBytes:
    case GLRefusal::kStorageInList: return GL_OUT_OF_MEMORY;
    case GLRefusal::kNone:
    case GLRefusal::kKinds: break;
    }
    return GL_NO_ERROR;
}

GLRefusal Refuse(GLRefusal refusal) {
    GLKeepError(ErrorOf(refusal));
    if (t_account.pending == GLRefusal::kNone) g_pending.fetch_add(1, std::memory_order_relaxed);
    t_account.pending = refusal;
    return refusal;
}

bool FromTheWeb() {
    MachineServices* services = g_engineState ? g_engineState->Services() : nullptr;
    return services && services->IsWebScript();
}

bool Exists(GLNames kind, uint32_t name) {
    switch (kind) {
    case GLNames::kLists: return glIsList(name) == GL_TRUE;
    case GLNames::kTextures: return glIsTexture(name) == GL_TRUE;
    case GLNames::kFramebuffers:
        return GLEntryPoints.glIsFramebufferEXT && GLEntryPoints.glIsFramebufferEXT(name) == GL_TRUE;
    case GLNames::kRenderbuffers:
        return GLEntryPoints.glIsRenderbufferEXT && GLEntryPoints.glIsRenderbufferEXT(name) == GL_TRUE;
    }
    return false;
}

// The binding that names the texture (or renderbuffer) a call of `target`
// makes storage for; 0 for a target that makes none (a proxy) or that the
// GL refuses.
GLenum BindingOf(uint32_t target) {
    switch (target) {
    case GL_TEXTURE_1D: return GL_TEXTURE_BINDING_1D;
    case GL_TEXTURE_2D: return GL_TEXTURE_BINDING_2D;
    case GL_TEXTURE_3D: return GL_TEXTURE_BINDING_3D;
    case GL_TEXTURE_RECTANGLE: return GL_TEXTURE_BINDING_RECTANGLE;
    case GL_TEXTURE_1D_ARRAY: return GL_TEXTURE_BINDING_1D_ARRAY;
    case GL_TEXTURE_CUBE_MAP_POSITIVE_X:
    case GL_TEXTURE_CUBE_MAP_NEGATIVE_X:
    case GL_TEXTURE_CUBE_MAP_POSITIVE_Y:
    case GL_TEXTURE_CUBE_MAP_NEGATIVE_Y:
    case GL_TEXTURE_CUBE_MAP_POSITIVE_Z:
    case GL_TEXTURE_CUBE_MAP_NEGATIVE_Z: return GL_TEXTURE_BINDING_CUBE_MAP;
    case GL_RENDERBUFFER: return GL_RENDERBUFFER_BINDING;
    default: return 0;
    }
}

bool IsProxy(uint32_t target) {
    switch (target) {
    case GL_PROXY_TEXTURE_1D:
    case GL_PROXY_TEXTURE_2D:
    case GL_PROXY_TEXTURE_3D:
    case GL_PROXY_TEXTURE_RECTANGLE:
    case GL_PROXY_TEXTURE_CUBE_MAP:
    case GL_PROXY_TEXTURE_1D_ARRAY:
    case GL_PROXY_TEXTURE_2D_ARRAY: return true;
    default: return false;
    }
}

// What the GL keeps of a level (or of the renderbuffer) bound now.
int64_t KeptBytes(uint32_t target, int32_t level) {
    GLint width = 0, height = 0, depth = 1, format = 0;
    if (target == GL_RENDERBUFFER) {
        const auto get = GLEntryPoints.glGetRenderbufferParameterivEXT;
        if (!get) return 0;
        get(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &width);
        get(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &height);
        get(GL_RENDERBUFFER, GL_RENDERBUFFER_INTERNAL_FORMAT, &format);
    } else {
        glGetTexLevelParameteriv(target, level, GL_TEXTURE_WIDTH, &width);
        glGetTexLevelParameteriv(target, level, GL_TEXTURE_HEIGHT, &height);
        glGetTexLevelParameteriv(target, level, GL_TEXTURE_DEPTH, &depth);
        glGetTexLevelParameteriv(target, level, GL_TEXTURE_INTERNAL_FORMAT, &format);
    }
    return LevelBytes(format, width, height, depth);
}

bool Askable() { return t_account.drawing == 0; }

}  // namespace

const char* GLRefusalWarning(GLRefusal refusal) {
    switch (refusal) {
    case GLRefusal::kGenerated: return "the call is refused: one call makes at most 65536 names.";
    case GLRefusal::kHeld:
        return "the call is refused: a script holds at most 131072 names of each kind (lists, textures, "
               "framebuffers, renderbuffers).";
    case GLRefusal::kObjectBytes:
        return "the call is refused: a texture level, a copy into a texture or a renderbuffer takes at most "
               "64 MiB.";
    case GLRefusal::kWebBytes:
        return "the call is refused: the texture levels and renderbuffers of a script from the web take at most "
               "1 GiB in all.";
    case GLRefusal::kStorageInList:
        return "the call is refused: a script from the web gives textures no storage inside a display list.";
    case GLRefusal::kListWork:
        return "the call is refused: the display lists it runs would make more than 16777216 list runs and "
               "commands.";
    case GLRefusal::kListsNotTold:
        return "the call is refused: what the display lists it runs would do cannot be told before they run "
               "(lists nested past 64, a list that calls itself, or offsets from a list base not known).";
    case GLRefusal::kFreeVertices:
        return "the call is refused: a draw reads at most 262144 vertices that no array holds.";
    case GLRefusal::kNone:
    case GLRefusal::kKinds: break;
    }
    return "";
}

bool GLRefusalFirst(GLRefusal refusal) {
    const uint32_t bit = 1u << static_cast<int>(refusal);
    const bool first = (t_account.warned & bit) == 0;
    t_account.warned |= bit;
    return first;
}

// ---------------------------------------------------------------------------
// Names

GLRefusal GLJudgeGenerate(GLNames kind, int64_t n) {
    if (n > kMostGenerated) return Refuse(GLRefusal::kGenerated);
    if (n > 0 && t_account.names[static_cast<int>(kind)].Count() + static_cast<uint64_t>(n) > kMostHeld)
        return Refuse(GLRefusal::kHeld);
    return GLRefusal::kNone;
}

void GLGenerated(GLNames kind, const uint32_t* names, int32_t n) {
    NameSet& held = t_account.names[static_cast<int>(kind)];
    for (int32_t i = 0; i < n; ++i)
        if (names[i] != 0) held.Add(names[i], 1);
}

void GLGeneratedLists(uint32_t first, int32_t n) {
    if (first != 0 && n > 0) t_account.names[static_cast<int>(GLNames::kLists)].Add(first, static_cast<uint64_t>(n));
}

GLRefusal GLJudgeBind(GLNames kind, uint32_t name) {
    NameSet& held = t_account.names[static_cast<int>(kind)];
    // A name the GL has is bound (it may be the engine's); any other the
    // GL makes at the bind, or when a list that holds the bind runs.
    if (name == 0 || held.Holds(name) || Exists(kind, name)) return GLRefusal::kNone;
    if (held.Count() >= kMostHeld) return Refuse(GLRefusal::kHeld);
    held.Add(name, 1);
    return GLRefusal::kNone;
}

// ---------------------------------------------------------------------------
// Storage

GLStorage::GLStorage(uint32_t target, int32_t level, int32_t internalFormat, int64_t width, int64_t height,
                     int64_t depth)
    : m_target(target), m_level(level), m_bytes(IsProxy(target) ? 0 : LevelBytes(internalFormat, width, height, depth)) {}

GLRefusal GLStorage::Judge() {
    if (m_bytes > kMostObjectBytes) return Refuse(GLRefusal::kObjectBytes);
    const GLenum binding = BindingOf(m_target);
    ScriptAccount& a = t_account;
    if (binding && FromTheWeb()) {
        // Which texture a list's command gives storage to is known only
        // when the list runs.
        if (a.mode != 0 && m_target != GL_RENDERBUFFER) return Refuse(GLRefusal::kStorageInList);
        GLint name = 0;
        glGetIntegerv(binding, &name);
        m_name = static_cast<uint32_t>(name);
        const auto old = a.stored.find(std::make_tuple(m_target, m_name, m_level));
        const int64_t before = old != a.stored.end() ? old->second : 0;
        if (a.storedBytes - before + m_bytes > kMostWebBytes) return Refuse(GLRefusal::kWebBytes);
        m_counted = true;
    }
    a.lists.Command(ImageWork(m_bytes));
    return GLRefusal::kNone;
}

void GLStorage::Made() {
    if (!m_counted) return;
    ScriptAccount& a = t_account;
    const auto key = std::make_tuple(m_target, m_name, m_level);
    // The GL's own answer: a call it refused left the level as it was.
    const int64_t now = KeptBytes(m_target, m_level);
    int64_t& kept = a.stored[key];
    a.storedBytes += now - kept;
    kept = now;
    if (now == 0) a.stored.erase(key);
}

void GLListCommand(uint64_t weight) {
    if (g_compiling.load(std::memory_order_relaxed) != 0) t_account.lists.Command(weight);
}

GLScriptCall::GLScriptCall() { GLListCommand(1); }

GLRefusal GLScriptCall::Refusal() const {
    if (g_pending.load(std::memory_order_relaxed) == 0) return GLRefusal::kNone;
    ScriptAccount& a = t_account;
    const GLRefusal refusal = a.pending;
    if (refusal != GLRefusal::kNone) g_pending.fetch_sub(1, std::memory_order_relaxed);
    a.pending = GLRefusal::kNone;
    return refusal;
}

void GLRefuseFreeVertices() { Refuse(GLRefusal::kFreeVertices); }

// ---------------------------------------------------------------------------
// Display lists

GLRefusal GLJudgeNewList(uint32_t list) {
    ScriptAccount& a = t_account;
    const NameSet& held = a.names[static_cast<int>(GLNames::kLists)];
    // Inside a list the GL begins none.
    if (a.lists.Compiling() || list == 0 || held.Holds(list)) return GLRefusal::kNone;
    return held.Count() >= kMostHeld ? Refuse(GLRefusal::kHeld) : GLRefusal::kNone;
}

void GLNewListMade(uint32_t list, uint32_t mode) {
    ScriptAccount& a = t_account;
    if (a.lists.Compiling() || list == 0) return;
    // Left as it is when the GL takes no query (inside a glBegin, where it
    // begins no list either).
    GLint compiled = 0;
    glGetIntegerv(GL_LIST_INDEX, &compiled);
    if (static_cast<uint32_t>(compiled) != list) return;
    a.mode = mode;
    a.lists.Begin(list);
    g_compiling.fetch_add(1, std::memory_order_relaxed);
    a.names[static_cast<int>(GLNames::kLists)].Add(list, 1);
}

void GLEndListMade() {
    ScriptAccount& a = t_account;
    if (!a.lists.Compiling()) return;
    auto compiled = static_cast<GLint>(a.lists.CompiledList());
    glGetIntegerv(GL_LIST_INDEX, &compiled);
    if (compiled != 0) return;
    a.lists.End();
    a.mode = 0;
    g_compiling.fetch_sub(1, std::memory_order_relaxed);
}

namespace {

ListWork::Owner OwnerOf(uint32_t list) {
    if (t_account.names[static_cast<int>(GLNames::kLists)].Holds(list)) return ListWork::Owner::kScript;
    if (!Askable()) return ListWork::Owner::kOther;
    return glIsList(list) == GL_TRUE ? ListWork::Owner::kOther : ListWork::Owner::kNone;
}

bool BaseNow(uint32_t* base) {
    const ScriptAccount& a = t_account;
    if (!Askable()) {
        *base = a.drawBase;
        return a.drawing == 1 && a.drawBaseKnown;
    }
    GLint value = 0;
    glGetIntegerv(GL_LIST_BASE, &value);
    *base = static_cast<uint32_t>(value);
    return true;
}

uint32_t CompileMode(const ScriptAccount& a) { return a.lists.Compiling() ? a.mode : 0; }

// Before a glBegin, or a run that leaves one open: the base the GL has
// while it is open starts as the one it has now (asked only of a script
// that has lists to run there).
void DrawingFromNow(ScriptAccount& a) {
    if (a.drawing != 0) return;
    a.drawBaseKnown = a.names[static_cast<int>(GLNames::kLists)].Count() > 0 && BaseNow(&a.drawBase);
}

GLRefusal Judged(const ListWork::Outcome& outcome) {
    if (!outcome.told) return Refuse(GLRefusal::kListsNotTold);
    if (outcome.work > kMostListWork) return Refuse(GLRefusal::kListWork);
    return GLRefusal::kNone;
}

}  // namespace

GLRefusal GLJudgeCallList(uint32_t list) {
    ScriptAccount& a = t_account;
    if (CompileMode(a) != GL_COMPILE) {
        const GLRefusal refusal = Judged(a.lists.Run(list, OwnerOf, BaseNow));
        if (refusal != GLRefusal::kNone) return refusal;
        if (a.lists.DrawingAfterRun() == 1) DrawingFromNow(a);
    }
    a.lists.Call(list);
    return GLRefusal::kNone;
}

GLRefusal GLJudgeCallLists(int32_t n, uint32_t type, const void* offsets) {
    ScriptAccount& a = t_account;
    if (CompileMode(a) != GL_COMPILE) {
        const GLRefusal refusal = Judged(a.lists.RunLists(n, type, offsets, OwnerOf, BaseNow));
        if (refusal != GLRefusal::kNone) return refusal;
        if (a.lists.DrawingAfterRun() == 1) DrawingFromNow(a);
    }
    a.lists.CallLists(n, type, offsets);
    return GLRefusal::kNone;
}

void GLListsRan() {
    ScriptAccount& a = t_account;
    if (CompileMode(a) == GL_COMPILE) return;
    const int after = a.lists.DrawingAfterRun();
    if (after >= 0) a.drawing = after;
    uint32_t value = 0;
    switch (a.lists.BaseAfterRun(&value)) {
    case 1:
        a.drawBase = value;
        a.drawBaseKnown = true;
        break;
    case 2: a.drawBaseKnown = false; break;
    default: break;
    }
}

void GLListBaseMade(uint32_t base) { t_account.lists.Base(base); }
void GLPopAttribMade() { t_account.lists.Pop(); }

void GLBeginning() {
    ScriptAccount& a = t_account;
    if (CompileMode(a) != GL_COMPILE) DrawingFromNow(a);
}

void GLBeginMade() {
    ScriptAccount& a = t_account;
    a.lists.Begun();
    if (CompileMode(a) != GL_COMPILE) a.drawing = 1;
}

void GLEndMade() {
    ScriptAccount& a = t_account;
    a.lists.Ended();
    if (CompileMode(a) != GL_COMPILE) a.drawing = 0;
}

std::vector<std::pair<uint32_t, uint64_t>> GLListsToDelete(uint32_t first, int32_t range) {
    if (range <= 0) return {};
    ScriptAccount& a = t_account;
    auto runs = a.names[static_cast<int>(GLNames::kLists)].Remove(first, static_cast<uint64_t>(range));
    for (const auto& [from, count] : runs) a.lists.Deleted(from, count);
    return runs;
}
