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

// What the script has made in a group of contexts that share names: the
// names (each group's are its own), and, for a script from the web, what
// the GL keeps of each level and renderbuffer it made, by target, name and
// level.
struct ScriptAccount final : DisplayListWrites::Extra {
    NameSet names[4];  // by GLNames
    std::map<std::tuple<uint32_t, uint32_t, int32_t>, int64_t> stored;
    ~ScriptAccount() override;
};

// What the script holds in all its contexts (the window's, the timer's,
// the p-buffers'): the names of each kind, and what a script from the web
// keeps of levels, renderbuffers and lists' copies. The window's thread
// and the timer's take from the same totals.
std::atomic<uint64_t> g_held[4];
std::atomic<int64_t> g_webBytes{0};

// Takes `bytes` more of the web's total, unless that would pass it.
bool TakeWebBytes(int64_t bytes) {
    int64_t now = g_webBytes.load(std::memory_order_relaxed);
    do {
        if (bytes > 0 && now + bytes > kMostWebBytes) return false;
    } while (!g_webBytes.compare_exchange_weak(now, now + bytes, std::memory_order_relaxed));
    return true;
}

ScriptAccount::~ScriptAccount() {
    // The group's objects go with its last context.
    for (int kind = 0; kind < 4; ++kind) g_held[kind].fetch_sub(names[kind].Count());
    for (const auto& [key, bytes] : stored) g_webBytes.fetch_sub(bytes);
}

void ListCopiesGone(uint64_t bytes) { g_webBytes.fetch_sub(static_cast<int64_t>(bytes)); }

// The account of the current context's group; null without a context.
ScriptAccount* Account(GLListsHere* where = nullptr) {
    const GLListsHere here = CurrentGLLists();
    if (where) *where = here;
    if (!here) return nullptr;
    std::unique_ptr<DisplayListWrites::Extra>& attached = here.lists->Attached();
    if (!attached) {
        static std::once_flag observed;
        std::call_once(observed, [] { DisplayListWrites::ObserveCopiesGone(ListCopiesGone); });
        attached = std::make_unique<ScriptAccount>();
    }
    return static_cast<ScriptAccount*>(attached.get());
}

// Names added to a group's set or taken out, with the script's totals.
void AddNames(NameSet& set, GLNames kind, uint32_t first, uint64_t n) {
    const uint64_t before = set.Count();
    set.Add(first, n);
    g_held[static_cast<int>(kind)].fetch_add(set.Count() - before);
}

bool HoldsRoom(GLNames kind, uint64_t n) {
    return g_held[static_cast<int>(kind)].load(std::memory_order_relaxed) + n <= static_cast<uint64_t>(kMostHeld);
}

// The refusal not yet warned of on this thread.
thread_local GLRefusal t_pending = GLRefusal::kNone;
// Threads with a refusal not yet warned of: while none (as a rule), a
// call needs nothing of its thread's.
std::atomic<int> g_pending{0};

// Each kind of refusal, in the order of GLRefusal: the GL's error for the
// call, and the words of its warning (none where the GL refuses it itself,
// without a word).
struct RefusalRow {
    GLRefusal refusal;
    uint32_t error;
    const char* words;
};
constexpr RefusalRow kRefusals[] = {
    {GLRefusal::kNone, GL_NO_ERROR, nullptr},
    {GLRefusal::kGenerated, GL_INVALID_VALUE, "the call is refused: one call makes at most 65536 names."},
    {GLRefusal::kHeld, GL_OUT_OF_MEMORY,
     "the call is refused: a script holds at most 131072 names of each kind (lists, textures, framebuffers, "
     "renderbuffers)."},
    {GLRefusal::kObjectBytes, GL_OUT_OF_MEMORY,
     "the call is refused: a texture level, a copy into a texture or a renderbuffer takes at most 512 MiB."},
    {GLRefusal::kWebObjectBytes, GL_OUT_OF_MEMORY,
     "the call is refused: a texture level, a copy into a texture or a renderbuffer of a script from the web takes "
     "at most 64 MiB."},
    {GLRefusal::kWebBytes, GL_OUT_OF_MEMORY,
     "the call is refused: the texture levels, renderbuffers and display lists of a script from the web take at "
     "most 1 GiB in all."},
    {GLRefusal::kListBytes, GL_OUT_OF_MEMORY,
     "the call is refused: a display list holds at most 256 MiB of images, offsets and vertices."},
    {GLRefusal::kStorageInList, GL_OUT_OF_MEMORY,
     "the call is refused: a script from the web gives textures no storage inside a display list."},
    {GLRefusal::kListWork, GL_INVALID_VALUE,
     "the call is refused: the display lists it runs would make more than 16777216 list runs and commands."},
    {GLRefusal::kListsNotTold, GL_INVALID_OPERATION,
     "the call is refused: what the display lists it runs would do cannot be told before they run (a list past "
     "the bound on what lists hold, a write whose texture cannot be asked inside glBegin and glEnd, or a stop "
     "asked for)."},
    {GLRefusal::kListsOutOfStep, GL_INVALID_OPERATION,
     "the call is refused: the display lists it runs would set the list base, the attribute stack, a texture or a "
     "glBegin between glBegin and glEnd."},
    {GLRefusal::kOffsets, GL_INVALID_VALUE, "the call is refused: a list offset is not a number a list name holds."},
    {GLRefusal::kMipmapsInList, GL_INVALID_OPERATION,
     "the call is refused: GL_GENERATE_MIPMAP is not set inside a display list."},
    {GLRefusal::kInsideBegin, GL_INVALID_OPERATION, nullptr},
    {GLRefusal::kBadMode, GL_INVALID_ENUM, nullptr},
    {GLRefusal::kFreeVertices, GL_INVALID_VALUE,
     "the call is refused: a draw reads at most 262144 vertices that no array holds."},
};
constexpr bool InOrder() {
    for (size_t k = 0; k < sizeof kRefusals / sizeof kRefusals[0]; ++k)
        if (static_cast<size_t>(kRefusals[k].refusal) != k) return false;
    return sizeof kRefusals / sizeof kRefusals[0] == static_cast<size_t>(GLRefusal::kKinds);
}
static_assert(InOrder(), "a row a kind, in order");

const RefusalRow& RowOf(GLRefusal refusal) {
    const auto k = static_cast<size_t>(refusal);
    return kRefusals[k < static_cast<size_t>(GLRefusal::kKinds) ? k : 0];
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
    return target == GL_RENDERBUFFER ? GL_RENDERBUFFER_BINDING : TextureBindingOf(TextureTargetOf(target));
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

bool OneDimensional(uint32_t target) {
    return target == GL_TEXTURE_1D || target == GL_TEXTURE_1D_ARRAY || target == GL_PROXY_TEXTURE_1D ||
           target == GL_PROXY_TEXTURE_1D_ARRAY;
}

// The texture target whose parameters a call of `target` reads (a cube
// map's for its faces).
GLenum TextureOf(uint32_t target) {
    return target >= GL_TEXTURE_CUBE_MAP_POSITIVE_X && target <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z ? GL_TEXTURE_CUBE_MAP
                                                                                                 : target;
}

// The storage of what the GL answers of a level: the table's for its
// internal format (the compressed format it chose for a generic one), or
// what its components take.
template <class Ask>
FormatStorage Answered(GLint internalFormat, const Ask& ask) {
    FormatStorage storage;
    if (StorageOf(internalFormat, &storage)) return storage;
    static const GLenum kSizes[] = {GL_TEXTURE_RED_SIZE,       GL_TEXTURE_GREEN_SIZE,   GL_TEXTURE_BLUE_SIZE,
                                    GL_TEXTURE_ALPHA_SIZE,     GL_TEXTURE_LUMINANCE_SIZE, GL_TEXTURE_INTENSITY_SIZE,
                                    GL_TEXTURE_DEPTH_SIZE,     GL_TEXTURE_STENCIL_SIZE, GL_TEXTURE_SHARED_SIZE};
    int64_t bits = 0;
    for (const GLenum size : kSizes) bits += std::max<GLint>(ask(size), 0);
    return StorageOfBits(bits);
}

// What the GL keeps of a level (or of the renderbuffer) bound now; 0 for
// none.
int64_t KeptBytes(uint32_t target, int32_t level) {
    GLint width = 0, height = 0, depth = 1, format = 0;
    if (target == GL_RENDERBUFFER) {
        const auto get = GLEntryPoints.glGetRenderbufferParameterivEXT;
        if (!get) return 0;
        get(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &width);
        get(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &height);
        get(GL_RENDERBUFFER, GL_RENDERBUFFER_INTERNAL_FORMAT, &format);
        const FormatStorage storage = Answered(format, [&](GLenum pname) {
            static const std::pair<GLenum, GLenum> kOf[] = {
                {GL_TEXTURE_RED_SIZE, GL_RENDERBUFFER_RED_SIZE},     {GL_TEXTURE_GREEN_SIZE, GL_RENDERBUFFER_GREEN_SIZE},
                {GL_TEXTURE_BLUE_SIZE, GL_RENDERBUFFER_BLUE_SIZE},   {GL_TEXTURE_ALPHA_SIZE, GL_RENDERBUFFER_ALPHA_SIZE},
                {GL_TEXTURE_DEPTH_SIZE, GL_RENDERBUFFER_DEPTH_SIZE}, {GL_TEXTURE_STENCIL_SIZE, GL_RENDERBUFFER_STENCIL_SIZE}};
            GLint value = 0;
            for (const auto& [texture, renderbuffer] : kOf)
                if (texture == pname) get(GL_RENDERBUFFER, renderbuffer, &value);
            return value;
        });
        return LevelBytes(storage, width, height, 1);
    }
    glGetTexLevelParameteriv(target, level, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(target, level, GL_TEXTURE_HEIGHT, &height);
    glGetTexLevelParameteriv(target, level, GL_TEXTURE_DEPTH, &depth);
    glGetTexLevelParameteriv(target, level, GL_TEXTURE_INTERNAL_FORMAT, &format);
    const FormatStorage storage = Answered(format, [&](GLenum pname) {
        GLint value = 0;
        glGetTexLevelParameteriv(target, level, pname, &value);
        return value;
    });
    return LevelBytes(storage, width, height, depth, !OneDimensional(target));
}

// The proxy target of a call of `target`; 0 for none.
GLenum ProxyOf(uint32_t target) {
    switch (TextureOf(target)) {
    case GL_TEXTURE_1D: return GL_PROXY_TEXTURE_1D;
    case GL_TEXTURE_2D: return GL_PROXY_TEXTURE_2D;
    case GL_TEXTURE_3D: return GL_PROXY_TEXTURE_3D;
    case GL_TEXTURE_RECTANGLE: return GL_PROXY_TEXTURE_RECTANGLE;
    case GL_TEXTURE_1D_ARRAY: return GL_PROXY_TEXTURE_1D_ARRAY;
    case GL_TEXTURE_2D_ARRAY: return GL_PROXY_TEXTURE_2D_ARRAY;
    case GL_TEXTURE_CUBE_MAP: return GL_PROXY_TEXTURE_CUBE_MAP;
    default: return 0;
    }
}

// How the GL would keep a level of a format the table does not hold: asked
// of the proxy of the target with the call's own pixels (the GL executes a
// proxy's call at once, in a list too); the most a texel takes where the
// GL cannot be asked. Errors the proxy sets are its own: the script's are
// kept before.
FormatStorage AskedStorage(uint32_t target, int32_t internalFormat, int64_t width, int64_t height, int64_t depth,
                           uint32_t format, uint32_t type) {
    const GLenum proxy = ProxyOf(target);
    if (!proxy || width <= 0 || height <= 0 || depth <= 0) return FormatStorage{16};
    GLKeepError(glGetError());
    // The format the GL chooses does not hang on the size: one texel asks it.
    const GLint w = 1, h = 1, d = 1;
    const GLenum f = format ? format : GL_RGBA, t = type ? type : GL_UNSIGNED_BYTE;
    if (proxy == GL_PROXY_TEXTURE_1D)
        glTexImage1D(proxy, 0, internalFormat, w, 0, f, t, nullptr);
    else if (proxy == GL_PROXY_TEXTURE_3D || proxy == GL_PROXY_TEXTURE_2D_ARRAY) {
        if (GLEntryPoints.glTexImage3D) GLEntryPoints.glTexImage3D(proxy, 0, internalFormat, w, h, d, 0, f, t, nullptr);
    } else {
        glTexImage2D(proxy, 0, internalFormat, w, h, 0, f, t, nullptr);
    }
    GLint made = 0, chosen = 0;
    glGetTexLevelParameteriv(proxy, 0, GL_TEXTURE_WIDTH, &made);
    glGetTexLevelParameteriv(proxy, 0, GL_TEXTURE_INTERNAL_FORMAT, &chosen);
    const FormatStorage storage = made > 0 ? Answered(chosen, [&](GLenum pname) {
        GLint value = 0;
        glGetTexLevelParameteriv(proxy, 0, pname, &value);
        return value;
    })
                                           : FormatStorage{16};
    glGetError();
    return storage;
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

const char* GLRefusalWarning(GLRefusal refusal) { return RowOf(refusal).words; }

bool GLRefusalFirst(GLRefusal refusal, std::atomic<uint32_t>& warned) {
    const uint32_t bit = 1u << static_cast<int>(refusal);
    return (warned.fetch_or(bit, std::memory_order_relaxed) & bit) == 0;
}

GLRefusal GLRefuse(GLRefusal refusal) {
    GLKeepError(RowOf(refusal).error);
    if (t_pending == GLRefusal::kNone) g_pending.fetch_add(1, std::memory_order_relaxed);
    t_pending = refusal;
    return refusal;
}

// ---------------------------------------------------------------------------
// Names

GLRefusal GLJudgeGenerate(GLNames kind, int64_t n) {
    if (n > kMostGenerated) return GLRefuse(GLRefusal::kGenerated);
    if (n > 0 && !HoldsRoom(kind, static_cast<uint64_t>(n))) return GLRefuse(GLRefusal::kHeld);
    return GLRefusal::kNone;
}

void GLGenerated(GLNames kind, const uint32_t* names, int32_t n) {
    ScriptAccount* a = Account();
    if (!a) return;
    for (int32_t i = 0; i < n; ++i)
        if (names[i] != 0) AddNames(a->names[static_cast<int>(kind)], kind, names[i], 1);
}

void GLGeneratedLists(uint32_t first, int32_t n) {
    ScriptAccount* a = Account();
    if (a && first != 0 && n > 0)
        AddNames(a->names[static_cast<int>(GLNames::kLists)], GLNames::kLists, first, static_cast<uint64_t>(n));
}

GLRefusal GLJudgeBind(GLNames kind, uint32_t name) {
    ScriptAccount* a = Account();
    if (!a) return GLRefusal::kNone;
    NameSet& held = a->names[static_cast<int>(kind)];
    // A name the GL has is bound (it may be the engine's); any other the
    // GL makes at the bind, or when a list that holds the bind runs.
    if (name == 0 || held.Holds(name) || Exists(kind, name)) return GLRefusal::kNone;
    if (!HoldsRoom(kind, 1)) return GLRefuse(GLRefusal::kHeld);
    AddNames(held, kind, name, 1);
    return GLRefusal::kNone;
}

// ---------------------------------------------------------------------------
// Storage

GLStorage::GLStorage(uint32_t target, int32_t level, int32_t internalFormat, int64_t width, int64_t height,
                     int64_t depth, uint32_t format, uint32_t type)
    : m_target(target),
      m_level(level),
      m_internalFormat(internalFormat),
      m_width(width),
      m_height(height),
      m_depth(depth),
      m_format(format),
      m_type(type) {}

GLStorage::~GLStorage() {
    if (m_counted) g_webBytes.fetch_sub(m_taken);
}

GLRefusal GLStorage::Judge() {
    if (IsProxy(m_target)) return GLRefusal::kNone;  // the GL keeps nothing
    FormatStorage storage;
    if (!StorageOf(m_internalFormat, &storage))
        storage = AskedStorage(m_target, m_internalFormat, m_width, m_height, m_depth, m_format, m_type);
    const bool rows = !OneDimensional(m_target);
    m_bytes = LevelBytes(storage, m_width, m_height, m_depth, rows);
    const bool web = FromTheWeb();
    if (m_bytes > (web ? kMostWebObjectBytes : kMostObjectBytes))
        return GLRefuse(web ? GLRefusal::kWebObjectBytes : GLRefusal::kObjectBytes);
    const GLenum binding = BindingOf(m_target);
    GLListsHere here;
    ScriptAccount* a = Account(&here);
    if (a && binding && web) {
        // Which texture a list's command gives storage to is known only
        // when the list runs.
        if (here.context->compiling && m_target != GL_RENDERBUFFER) return GLRefuse(GLRefusal::kStorageInList);
        GLint name = 0;
        glGetIntegerv(binding, &name);
        m_name = static_cast<uint32_t>(name);
        int64_t bytes = m_bytes;
        if (m_target != GL_RENDERBUFFER) {
            // A write of the base level makes every level below it.
            GLint on = 0, base = 0;
            glGetTexParameteriv(TextureOf(m_target), GL_GENERATE_MIPMAP, &on);
            glGetTexParameteriv(TextureOf(m_target), GL_TEXTURE_BASE_LEVEL, &base);
            m_chain = on && m_level == base;
            for (int64_t w = m_width, h = m_height, d = m_depth; m_chain && (w > 1 || (rows && h > 1) || d > 1);) {
                w = std::max<int64_t>(w / 2, 1);
                if (rows) h = std::max<int64_t>(h / 2, 1);
                if (m_target == GL_TEXTURE_3D) d = std::max<int64_t>(d / 2, 1);
                bytes += LevelBytes(storage, w, h, d, rows);
            }
        }
        int64_t before = 0;
        for (auto kept = a->stored.lower_bound(std::make_tuple(m_target, m_name, m_level));
             kept != a->stored.end() && std::get<0>(kept->first) == m_target && std::get<1>(kept->first) == m_name &&
             (m_chain || std::get<2>(kept->first) == m_level);
             ++kept)
            before += kept->second;
        m_taken = std::max<int64_t>(bytes - before, 0);
        if (!TakeWebBytes(m_taken)) return GLRefuse(GLRefusal::kWebBytes);
        m_counted = true;
    }
    GLListCommand(ImageWork(m_bytes));
    return GLRefusal::kNone;
}

void GLStorage::Made() {
    ScriptAccount* a = m_counted ? Account() : nullptr;
    if (!a) return;
    // The GL's own answer: a call it refused left the levels as they were;
    // the levels GL_GENERATE_MIPMAP made are the texture's down to 1 x 1.
    int64_t change = -m_taken;
    for (int32_t level = m_level;; ++level) {
        const auto key = std::make_tuple(m_target, m_name, level);
        const int64_t now = KeptBytes(m_target, level);
        const auto old = a->stored.find(key);
        change += now - (old != a->stored.end() ? old->second : 0);
        if (now > 0)
            a->stored[key] = now;
        else if (old != a->stored.end())
            a->stored.erase(old);
        if (!m_chain || now == 0 || m_target == GL_RENDERBUFFER || level >= 31) break;
    }
    g_webBytes.fetch_add(change);
    m_counted = false;
}

GLRefusal GLJudgeListCopy(uint64_t bytes) {
    if (bytes == 0 || !AnyGLListCompiled()) return GLRefusal::kNone;
    const GLListsHere here = CurrentGLLists();
    if (!here || !here.context->compiling) return GLRefusal::kNone;
    Account();  // the account hears of the lists that go
    if (DisplayListWrites::CopiedSoFar(*here.context) + bytes > static_cast<uint64_t>(kMostListBytes))
        return GLRefuse(GLRefusal::kListBytes);
    const auto taken = static_cast<int64_t>(std::min<uint64_t>(bytes, kMostListBytes));
    if (FromTheWeb()) {
        if (!TakeWebBytes(taken)) return GLRefuse(GLRefusal::kWebBytes);
    } else {
        g_webBytes.fetch_add(taken);
    }
    DisplayListWrites::Copied(*here.context, static_cast<uint64_t>(taken));
    return GLRefusal::kNone;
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
