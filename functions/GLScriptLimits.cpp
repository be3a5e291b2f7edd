#include "functions/GLScriptLimits.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <tuple>
#include <unordered_map>

#include "functions/GLScriptCosts.h"
#include "functions/GLTextureLevels.h"
#include "scene/GLEntryPoints.h"
#include "scene/TextureGL.h"
#include "state/EngineState.h"
#include "state/MachineServices.h"

using namespace GLScriptCosts;

namespace {

// What the script has made in a group of contexts that share names.
struct ScriptAccount final : DisplayListWrites::Extra {
    NameSet names[4];  // by GLNames
    // A script from the web: what the GL keeps of each level and
    // renderbuffer it made, by target, name and level.
    std::map<std::tuple<uint32_t, uint32_t, int32_t>, int64_t> stored;
    int64_t storedBytes = 0;
};

// The account of the current context's group; null without a context.
ScriptAccount* Account(GLListsHere* where = nullptr) {
    const GLListsHere here = CurrentGLLists();
    if (where) *where = here;
    if (!here) return nullptr;
    std::unique_ptr<DisplayListWrites::Extra>& attached = here.lists->Attached();
    if (!attached) attached = std::make_unique<ScriptAccount>();
    return static_cast<ScriptAccount*>(attached.get());
}

// The refusal not yet warned of, and the kinds warned of, on this thread.
thread_local GLRefusal t_pending = GLRefusal::kNone;
thread_local uint32_t t_warned = 0;
// Threads with a refusal not yet warned of: while none (as a rule), a
// call needs nothing of its thread's.
std::atomic<int> g_pending{0};

uint32_t ErrorOf(GLRefusal refusal) {
    switch (refusal) {
    case GLRefusal::kGenerated:
    case GLRefusal::kListWork:
    case GLRefusal::kOffsets:
    case GLRefusal::kFreeVertices: return GL_INVALID_VALUE;
    case GLRefusal::kListsNotTold:
    case GLRefusal::kListsOutOfStep:
    case GLRefusal::kMipmapsInList:
    case GLRefusal::kInsideBegin: return GL_INVALID_OPERATION;
    case GLRefusal::kBadMode: return GL_INVALID_ENUM;
    case GLRefusal::kHeld:
    case GLRefusal::kObjectBytes:
    case GLRefusal::kWebBytes:
    case GLRefusal::kStorageInList: return GL_OUT_OF_MEMORY;
    case GLRefusal::kNone:
    case GLRefusal::kKinds: break;
    }
    return GL_NO_ERROR;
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
    case GL_TEXTURE_2D_ARRAY: return GL_TEXTURE_BINDING_2D_ARRAY;
    case GL_TEXTURE_CUBE_MAP:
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

// All the levels a write to the base level of texture `name` makes again
// when its GL_GENERATE_MIPMAP is on (0 when it is off), in bytes: about a
// third more than the base level, each face of a cube map. Past every
// bound where the GL cannot be asked by name.
int64_t ChainBytes(uint32_t name, TextureTarget target) {
    TextureGL::TextureInfo t;
    if (!TextureGL::AskTexture(name, &t)) return kMostObjectBytes * 8;
    if (!t.generatesMipmaps) return 0;
    const int64_t level = LevelBytes(t.internalFormat, t.width, t.height, std::max(t.depth, 1));
    return (target == TextureTarget::kCube ? 6 : 1) * (level + level / 3);
}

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
               "(a list past the bound on what lists hold, a write whose texture cannot be asked inside "
               "glBegin and glEnd, or a stop asked for).";
    case GLRefusal::kListsOutOfStep:
        return "the call is refused: the display lists it runs would set the list base, the attribute stack, a "
               "texture or a glBegin between glBegin and glEnd.";
    case GLRefusal::kOffsets:
        return "the call is refused: a list offset is not a number a list name holds.";
    case GLRefusal::kMipmapsInList:
        return "the call is refused: GL_GENERATE_MIPMAP is not set inside a display list.";
    case GLRefusal::kFreeVertices:
        return "the call is refused: a draw reads at most 262144 vertices that no array holds.";
    case GLRefusal::kInsideBegin:
    case GLRefusal::kBadMode:
    case GLRefusal::kNone:
    case GLRefusal::kKinds: break;
    }
    return nullptr;
}

bool GLRefusalFirst(GLRefusal refusal) {
    const uint32_t bit = 1u << static_cast<int>(refusal);
    const bool first = (t_warned & bit) == 0;
    t_warned |= bit;
    return first;
}

GLRefusal GLRefuse(GLRefusal refusal) {
    GLKeepError(ErrorOf(refusal));
    if (t_pending == GLRefusal::kNone) g_pending.fetch_add(1, std::memory_order_relaxed);
    t_pending = refusal;
    return refusal;
}

// ---------------------------------------------------------------------------
// Names

GLRefusal GLJudgeGenerate(GLNames kind, int64_t n) {
    if (n > kMostGenerated) return GLRefuse(GLRefusal::kGenerated);
    ScriptAccount* a = Account();
    if (a && n > 0 && a->names[static_cast<int>(kind)].Count() + static_cast<uint64_t>(n) > kMostHeld)
        return GLRefuse(GLRefusal::kHeld);
    return GLRefusal::kNone;
}

void GLGenerated(GLNames kind, const uint32_t* names, int32_t n) {
    ScriptAccount* a = Account();
    if (!a) return;
    NameSet& held = a->names[static_cast<int>(kind)];
    for (int32_t i = 0; i < n; ++i)
        if (names[i] != 0) held.Add(names[i], 1);
}

void GLGeneratedLists(uint32_t first, int32_t n) {
    ScriptAccount* a = Account();
    if (a && first != 0 && n > 0) a->names[static_cast<int>(GLNames::kLists)].Add(first, static_cast<uint64_t>(n));
}

GLRefusal GLJudgeBind(GLNames kind, uint32_t name) {
    ScriptAccount* a = Account();
    if (!a) return GLRefusal::kNone;
    NameSet& held = a->names[static_cast<int>(kind)];
    // A name the GL has is bound (it may be the engine's); any other the
    // GL makes at the bind, or when a list that holds the bind runs.
    if (name == 0 || held.Holds(name) || Exists(kind, name)) return GLRefusal::kNone;
    if (held.Count() >= kMostHeld) return GLRefuse(GLRefusal::kHeld);
    held.Add(name, 1);
    return GLRefusal::kNone;
}

// ---------------------------------------------------------------------------
// Storage

GLStorage::GLStorage(uint32_t target, int32_t level, int32_t internalFormat, int64_t width, int64_t height,
                     int64_t depth)
    : m_target(target), m_level(level), m_bytes(IsProxy(target) ? 0 : LevelBytes(internalFormat, width, height, depth)) {}

GLRefusal GLStorage::Judge() {
    if (m_bytes > kMostObjectBytes) return GLRefuse(GLRefusal::kObjectBytes);
    const GLenum binding = BindingOf(m_target);
    GLListsHere here;
    ScriptAccount* a = Account(&here);
    if (a && binding && FromTheWeb()) {
        // Which texture a list's command gives storage to is known only
        // when the list runs.
        if (here.context->compiling && m_target != GL_RENDERBUFFER) return GLRefuse(GLRefusal::kStorageInList);
        GLint name = 0;
        glGetIntegerv(binding, &name);
        m_name = static_cast<uint32_t>(name);
        const auto old = a->stored.find(std::make_tuple(m_target, m_name, m_level));
        const int64_t before = old != a->stored.end() ? old->second : 0;
        if (a->storedBytes - before + m_bytes > kMostWebBytes) return GLRefuse(GLRefusal::kWebBytes);
        m_counted = true;
    }
    GLListCommand(ImageWork(m_bytes));
    return GLRefusal::kNone;
}

void GLStorage::Made() {
    ScriptAccount* a = m_counted ? Account() : nullptr;
    if (!a) return;
    const auto key = std::make_tuple(m_target, m_name, m_level);
    // The GL's own answer: a call it refused left the level as it was.
    const int64_t now = KeptBytes(m_target, m_level);
    int64_t& kept = a->stored[key];
    a->storedBytes += now - kept;
    kept = now;
    if (now == 0) a->stored.erase(key);
}

void GLListCommand(uint64_t weight) {
    if (!AnyGLListCompiled()) return;
    if (const GLListsHere here = CurrentGLLists()) here.lists->Command(*here.context, weight);
}

GLScriptCall::GLScriptCall() { GLListCommand(1); }

GLRefusal GLScriptCall::Refusal() const {
    if (g_pending.load(std::memory_order_relaxed) == 0) return GLRefusal::kNone;
    const GLRefusal refusal = t_pending;
    if (refusal != GLRefusal::kNone) g_pending.fetch_sub(1, std::memory_order_relaxed);
    t_pending = GLRefusal::kNone;
    return refusal;
}

void GLRefuseFreeVertices() { GLRefuse(GLRefusal::kFreeVertices); }

// ---------------------------------------------------------------------------
// Display lists

GLRefusal GLJudgeNewList(uint32_t list) {
    ScriptAccount* a = Account();
    if (!a || list == 0) return GLRefusal::kNone;
    const NameSet& held = a->names[static_cast<int>(GLNames::kLists)];
    if (held.Holds(list)) return GLRefusal::kNone;
    return held.Count() >= kMostHeld ? GLRefuse(GLRefusal::kHeld) : GLRefusal::kNone;
}

GLRefusal GLJudgeOffsets(int32_t n, uint32_t type, const void* offsets) {
    return DisplayListOffsetsValid(n, type, offsets) ? GLRefusal::kNone : GLRefuse(GLRefusal::kOffsets);
}

GLRefusal GLJudgeRun(const DisplayListWrites::Telling& told, const DisplayListWrites& lists,
                     const DisplayListWrites::Context& c, const DisplayListWrites::Run* writes) {
    using Verdict = DisplayListWrites::Telling::Verdict;
    if (told.verdict == Verdict::kNotTold) return GLRefuse(GLRefusal::kListsNotTold);
    if (told.verdict == Verdict::kOutOfStep) return GLRefuse(GLRefusal::kListsOutOfStep);
    if (told.work > DisplayListWrites::kMostWork) return GLRefuse(GLRefusal::kListWork);
    if (!writes || lists.Mipmapped().empty()) return GLRefusal::kNone;
    // Each write of a texture whose GL_GENERATE_MIPMAP is on makes all its
    // levels again; one whose texture is not known, those of the largest
    // such texture (or of a level the run gives anew). The textures are
    // asked by name: never between glBegin and glEnd.
    int64_t largest = -1;
    uint64_t work = told.work;
    for (const DisplayListWrites::Run::Reached& w : writes->Writes()) {
        const bool asked = w.name == 0 || lists.Mipmapped().count(w.name);
        if (!asked) continue;
        if (c.drawing) return GLRefuse(GLRefusal::kListsNotTold);
        int64_t chain = 0;
        if (w.name != 0) {
            chain = ChainBytes(w.name, lists.Mipmapped().at(w.name));
        } else {
            if (largest < 0) {
                largest = 6 * (told.largest + told.largest / 3);
                for (const auto& [name, target] : lists.Mipmapped())
                    largest = std::max(largest, ChainBytes(name, target));
            }
            chain = largest;
        }
        if (chain > 0) chain = std::max(chain, w.largest + w.largest / 3);
        const uint64_t each = ImageWork(chain);
        work = w.count > (DisplayListWrites::kMostWork + 1 - work) / each ? DisplayListWrites::kMostWork + 1
                                                                         : work + w.count * each;
        if (work > DisplayListWrites::kMostWork) return GLRefuse(GLRefusal::kListWork);
    }
    return GLRefusal::kNone;
}

void GLMipmapsSet(uint32_t target) {
    const GLenum binding = BindingOf(target);
    const GLListsHere here = CurrentGLLists();
    if (!binding || !here) return;
    GLint name = 0;
    glGetIntegerv(binding, &name);
    here.lists->NoteMipmapped(static_cast<uint32_t>(name), TextureTargetOf(target));
}

std::vector<std::pair<uint32_t, uint64_t>> GLListsToDelete(uint32_t first, int32_t range) {
    ScriptAccount* a = Account();
    if (range <= 0 || !a) return {};
    return a->names[static_cast<int>(GLNames::kLists)].Remove(first, static_cast<uint64_t>(range));
}
