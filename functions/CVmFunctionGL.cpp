/*
 * Binds script-callable GL functions to this function class. A table of plain forwarders reads
 * each function's parameters by a letter string and makes one GL call with them. Hand-written
 * handlers cover calls that answer, read pixels back, or take a Vector or a varying count of
 * numbers. Every registered function runs inside Accounted, which opens a GLScriptCall around the
 * handler and then warns about a refusal. Several handlers first ask a judge (GLJudgeBind,
 * GLJudgeGenerate, GLStorage::Judge, GLWriteRefused) and return without any GL call when refused.
 * Read-backs size their buffer in PrepareReadBack and fill it in FinishReadBack.
 */
#include "functions/CVmFunctionGL.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "functions/GLClientArrays.h"
#include "functions/GLConstants.h"
#include "functions/GLEntryPoint.h"
#include "functions/GLPixels.h"
#include "functions/GLScriptCosts.h"
#include "functions/GLScriptLimits.h"
#include "functions/GLTextureLevels.h"
#include "scene/GLEntryPoints.h"
#include "scene/TextureGL.h"
#include "scene/VRTextureManager.h"
#include "vm/VirtualMachine.h"

namespace {

// ---------------------------------------------------------------------------
// The plain forwarders: each reads its parameters in order, 'i' as an int
// and 'f' as a float, and makes one call with them.

struct GLArgs {
    // Slots are indexed by parameter position, not by kind, so "iif" fills i[0], i[1] and f[2].
    // Nine slots are enough for gluLookAt, the widest row.
    int32_t i[9];
    float f[9];
};

// One row per script function. Its index in kForwarders becomes the Row template argument of
// Forward, so the rows and the registered names stay paired by position.
struct Forwarder {
    const char* name;
    // One letter per parameter, 'i' or 'f', in script order; the string's length is the parameter
    // count.
    const char* params;
    void (*call)(const GLArgs& a);
};

// A draw reads vertices first ... first + count - 1 of every enabled array;
// with none enabled each vertex comes from one value, and the count alone
// says what the draw costs.
void DrawArrays(const GLArgs& a) {
    // Index of the last vertex read, widened so first + count cannot overflow: first 10 and count
    // 5 give 14. A negative first or a count of 0 or less gives -1.
    const int64_t last = a.i[1] >= 0 && a.i[2] > 0 ? int64_t{a.i[1]} + a.i[2] - 1 : -1;
    const GLClientArrays& arrays = GLClientArrays::Shared();
    // Arrays that do not reach the last vertex drop the draw before anything is listed or drawn.
    if (!arrays.CoverVertices(last)) return;
    // With no enabled array, a count above kMostFreeVertices is refused through
    // GLRefuseFreeVertices instead of drawn.
    if (a.i[2] > GLScriptCosts::kMostFreeVertices && !arrays.AnyEnabled()) return GLRefuseFreeVertices();
    // While any list is being compiled, the bytes the list would copy are judged first; any
    // refusal drops the whole draw.
    if (AnyGLListCompiled() && GLJudgeListCopy(GLClientArrays::ListedBytes(a.i[2])) != GLRefusal::kNone) return;
    // A negative count is passed to GLListCommand as 0, but the GL still gets the count unchanged.
    GLListCommand(a.i[2] > 0 ? static_cast<uint64_t>(a.i[2]) : 0);
    glDrawArrays(a.i[0], a.i[1], a.i[2]);
}

// The copies into a texture: what the GL makes of the framebuffer's pixels.
void CopyTexImage(const GLArgs& a) {
    // A write refusal stops the copy before the storage is judged.
    if (GLWriteRefused()) return;
    // glCopyTexImage2D takes target, level, internal format, x, y, width, height, border, so slots
    // 5 and 6 are the width and height; depth is 1.
    GLStorage storage(a.i[0], a.i[1], a.i[2], a.i[5], a.i[6], 1);
    if (storage.Judge() != GLRefusal::kNone) return;
    // The full copy passes zeros and true, where the sub-image copy passes its offsets and size
    // and false. The GL copy runs only inside GLWriteLevel's callback.
    GLWriteLevel(a.i[0], a.i[1], LevelZeroWrite{0, 0, 0, 0, true}, storage.Bytes(), [&a] {
        glCopyTexImage2D(a.i[0], a.i[1], a.i[2], a.i[3], a.i[4], a.i[5], a.i[6], a.i[7]); });
    // Reached only after the copy has been handed to GLWriteLevel, so storage is recorded as made
    // only once a judged copy was issued.
    storage.Made();
}

void CopyTexSubImage(const GLArgs& a) {
    if (GLWriteRefused()) return;
    // The cost is sized as RGBA at the copied width and height (slots 6 and 7) whatever format the
    // texture holds. Unlike the full copy, no GLStorage judge runs here.
    const int64_t bytes = GLScriptCosts::LevelBytes(GL_RGBA, a.i[6], a.i[7], 1);
    GLListCommand(GLScriptCosts::ImageWork(bytes));
    GLWriteLevel(a.i[0], a.i[1], LevelZeroWrite{a.i[2], a.i[3], a.i[6], a.i[7], false}, bytes, [&a] {
        glCopyTexSubImage2D(a.i[0], a.i[1], a.i[2], a.i[3], a.i[4], a.i[5], a.i[6], a.i[7]); });
}

// A name bound that the GL does not have yet is a name it makes.
template <class Bind>
void BindName(GLNames kind, Bind bind, const GLArgs& a) {
    // GLEntry yields nothing when the extension is absent, and a name refused by GLJudgeBind is
    // never bound. Slot 0 is the target and slot 1 the name.
    if (!bind || GLJudgeBind(kind, a.i[1]) != GLRefusal::kNone) return;
    bind(a.i[0], a.i[1]);
}

void RenderbufferStorage(const GLArgs& a) {
    // With no entry point, or writes refused, the storage is neither judged nor made.
    auto storage = GLEntry(GLEntryPoints.glRenderbufferStorageEXT);
    if (!storage || GLWriteRefused()) return;
    // Any target other than GL_RENDERBUFFER is passed to GLStorage as 0. The level is 0 and the
    // depth 1; slots 1 to 3 are format, width and height.
    GLStorage made(a.i[0] == GL_RENDERBUFFER ? GL_RENDERBUFFER : 0, 0, a.i[1], a.i[2], a.i[3], 1);
    if (made.Judge() != GLRefusal::kNone) return;
    storage(a.i[0], a.i[1], a.i[2], a.i[3]);
    // Recorded only after the GL call, so a judged-but-unmade storage never counts.
    made.Made();
}

// clang-format off
const Forwarder kForwarders[] = {
    {"glClear", "i", [](const GLArgs& a) { glClear(a.i[0]); }},
    {"glEnable", "i", [](const GLArgs& a) { glEnable(a.i[0]); }},
    {"glDisable", "i", [](const GLArgs& a) { glDisable(a.i[0]); }},
    {"glHint", "ii", [](const GLArgs& a) { glHint(a.i[0], a.i[1]); }},
    {"glPushMatrix", "", [](const GLArgs&) { glPushMatrix(); }},
    {"glPopMatrix", "", [](const GLArgs&) { glPopMatrix(); }},
    {"glMatrixMode", "i", [](const GLArgs& a) { glMatrixMode(a.i[0]); }},
    {"glLoadIdentity", "", [](const GLArgs&) { glLoadIdentity(); }},
    {"glBegin", "i", [](const GLArgs& a) { GLBegin(a.i[0]); }},
    {"glEnd", "", [](const GLArgs&) { GLEnd(); }},
    {"glLineWidth", "f", [](const GLArgs& a) { glLineWidth(a.f[0]); }},
    {"glPointSize", "f", [](const GLArgs& a) { glPointSize(a.f[0]); }},
    {"glBindTexture", "ii", [](const GLArgs& a) { GLBindTexture(a.i[0], a.i[1]); }},
    {"glTexParameterf", "iif", [](const GLArgs& a) { GLTexParameter(a.i[0], a.i[1], 0, a.f[2], true); }},
    {"glTexParameteri", "iii", [](const GLArgs& a) { GLTexParameter(a.i[0], a.i[1], a.i[2], 0.0f, false); }},
    {"glTexEnvf", "iif", [](const GLArgs& a) { glTexEnvf(a.i[0], a.i[1], a.f[2]); }},
    {"glTexEnvi", "iii", [](const GLArgs& a) { glTexEnvi(a.i[0], a.i[1], a.i[2]); }},
    {"glTexGeni", "iii", [](const GLArgs& a) { glTexGeni(a.i[0], a.i[1], a.i[2]); }},
    {"glDeleteLists", "ii", [](const GLArgs& a) { GLDeleteLists(a.i[0], a.i[1]); }},
    {"glCallList", "i", [](const GLArgs& a) { GLCallList(a.i[0]); }},
    {"glListBase", "i", [](const GLArgs& a) { GLListBase(a.i[0]); }},
    {"glNewList", "ii", [](const GLArgs& a) { GLNewList(a.i[0], a.i[1]); }},
    {"glEndList", "", [](const GLArgs&) { GLEndList(); }},
    {"glColorMask", "iiii", [](const GLArgs& a) { glColorMask(a.i[0] != 0, a.i[1] != 0, a.i[2] != 0, a.i[3] != 0); }},
    {"glOrtho", "ffffff", [](const GLArgs& a) { glOrtho(a.f[0], a.f[1], a.f[2], a.f[3], a.f[4], a.f[5]); }},
    {"glFrustum", "ffffff", [](const GLArgs& a) { glFrustum(a.f[0], a.f[1], a.f[2], a.f[3], a.f[4], a.f[5]); }},
    {"glBlendFunc", "ii", [](const GLArgs& a) { glBlendFunc(a.i[0], a.i[1]); }},
    {"glDepthFunc", "i", [](const GLArgs& a) { glDepthFunc(a.i[0]); }},
    {"glFlush", "", [](const GLArgs&) { glFlush(); }},
    {"glFinish", "", [](const GLArgs&) { glFinish(); }},
    {"glPushAttrib", "i", [](const GLArgs& a) { GLPushAttrib(a.i[0]); }},
    {"glPopAttrib", "", [](const GLArgs&) { GLPopAttrib(); }},
    {"glPolygonOffset", "ff", [](const GLArgs& a) { glPolygonOffset(a.f[0], a.f[1]); }},
    {"glPolygonMode", "ii", [](const GLArgs& a) { glPolygonMode(a.i[0], a.i[1]); }},
    {"gluPerspective", "ffff", [](const GLArgs& a) { gluPerspective(a.f[0], a.f[1], a.f[2], a.f[3]); }},
    {"gluLookAt", "fffffffff", [](const GLArgs& a) {
        // The only nine-parameter row: eye, centre and up, three floats each.
        gluLookAt(a.f[0], a.f[1], a.f[2], a.f[3], a.f[4], a.f[5], a.f[6], a.f[7], a.f[8]); }},
    {"glCopyTexImage2D", "iiiiiiii", CopyTexImage},
    {"glCopyTexSubImage2D", "iiiiiiii", CopyTexSubImage},
    {"glDrawBuffer", "i", [](const GLArgs& a) { glDrawBuffer(a.i[0]); }},
    {"glReadBuffer", "i", [](const GLArgs& a) { glReadBuffer(a.i[0]); }},
    {"glScissor", "iiii", [](const GLArgs& a) { glScissor(a.i[0], a.i[1], a.i[2], a.i[3]); }},
    {"glLineStipple", "ii", [](const GLArgs& a) { glLineStipple(a.i[0], static_cast<GLushort>(a.i[1])); }},
    {"glCullFace", "i", [](const GLArgs& a) { glCullFace(a.i[0]); }},
    {"glFrontFace", "i", [](const GLArgs& a) { glFrontFace(a.i[0]); }},
    {"glStencilFunc", "iii", [](const GLArgs& a) { glStencilFunc(a.i[0], a.i[1], a.i[2]); }},
    {"glStencilOp", "iii", [](const GLArgs& a) { glStencilOp(a.i[0], a.i[1], a.i[2]); }},
    {"glStencilMask", "i", [](const GLArgs& a) { glStencilMask(a.i[0]); }},
    {"glShadeModel", "i", [](const GLArgs& a) { glShadeModel(a.i[0]); }},
    {"glClearDepth", "f", [](const GLArgs& a) { glClearDepth(a.f[0]); }},
    {"glAccum", "if", [](const GLArgs& a) { glAccum(a.i[0], a.f[1]); }},
    {"glEnableClientState", "i", [](const GLArgs& a) { glEnableClientState(a.i[0]); }},
    {"glDisableClientState", "i", [](const GLArgs& a) { glDisableClientState(a.i[0]); }},
    {"glDrawArrays", "iii", DrawArrays},
    {"glBindFramebufferEXT", "ii", [](const GLArgs& a) {
        // Binding goes through BindName so the name is judged as a framebuffer before the GL sees
        // it.
        BindName(GLNames::kFramebuffers, GLEntry(GLEntryPoints.glBindFramebufferEXT), a); }},
    {"glBindRenderbufferEXT", "ii", [](const GLArgs& a) {
        // Same path as framebuffers, judged under the renderbuffer kind.
        BindName(GLNames::kRenderbuffers, GLEntry(GLEntryPoints.glBindRenderbufferEXT), a); }},
    {"glRenderbufferStorageEXT", "iiii", RenderbufferStorage},
    {"glFramebufferRenderbufferEXT", "iiii", [](const GLArgs& a) {
        // Skipped silently when the extension entry point is absent.
        if (auto f = GLEntry(GLEntryPoints.glFramebufferRenderbufferEXT)) f(a.i[0], a.i[1], a.i[2], a.i[3]); }},
};
// clang-format on
constexpr size_t kForwarderCount = std::size(kForwarders);
// Holds the table at its 57 rows: adding or removing a row must update this count too.
static_assert(kForwarderCount == 57, "57 plain forwarders");

// The longest String (or Vector, in bytes) a read-back answers: it is made
// whole (zeros where the GL writes nothing) whatever part the GL fills.
constexpr int64_t kMaxReadBack = int64_t{256} << 20;

// Up to four components of a Vector for a call that reads four floats
// whatever the Vector holds: the others are 0.
struct Four {
    // Reads components 0 to 3 through GetAt whatever the Vector's count.
    explicit Four(const CVmVector& v) {
        for (int32_t i = 0; i < 4; ++i) values[i] = v.GetAt(i);
    }
    // Callers pass Four(*v).values straight to the GL. The temporary lives to the end of the full
    // expression, so the pointer stays valid for that call.
    float values[4];
};

// The three GL variants a value parameter chooses by its type.
template <class I, class F, class V>
bool ByValueType(VmValueType type, I integer, F real, V vector) {
    // Exactly one callback runs for the three types. Any other type runs none and returns false,
    // so the caller can report it.
    switch (type) {
    case VmValueType::Integer: integer(); return true;
    case VmValueType::Real: real(); return true;
    case VmValueType::Vector: vector(); return true;
    default: return false;
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Registration

template <size_t Row>
void CVmFunctionGL::Forward(CVmClassBase*, int) {
    // Script parameters are numbered from 1, so letter k reads parameter k + 1 into slot k. For
    // "if" (glAccum) that is Int(1) into i[0] and Float(2) into f[1].
    const Forwarder& f = kForwarders[Row];
    // Value-initialised, so slots the row's letters never name stay 0.
    GLArgs a{};
    for (int32_t k = 0; f.params[k]; ++k) {
        if (f.params[k] == 'i')
            a.i[k] = Int(k + 1);
        else
            a.f[k] = Float(k + 1);
    }
    f.call(a);
}

// Each handler gets its own instantiation, and with it its own `warned` below. glAlphaFunc and
// gluBuild2DMipMaps both wrap Nothing, so they share one.
template <void (CVmFunctionGL::*Handler)(CVmClassBase*, int)>
void CVmFunctionGL::Accounted(CVmClassBase* object, int mode) {
    // Constructed before the handler and alive across it, so Refusal() afterwards sees what the
    // handler's judges refused during this call.
    const GLScriptCall call;
    (this->*Handler)(object, mode);
    const GLRefusal refusal = call.Refusal();
    // Once for each kind of refusal of each function.
    static std::atomic<uint32_t> warned{0};
    const char* warning = GLRefusalWarning(refusal);
    // The warning is written only when GLRefusalWarning has text for this refusal and
    // GLRefusalFirst, using this function's `warned` state, reports it as the first of its kind.
    if (warning && GLRefusalFirst(refusal, warned)) WarningStream() << warning;
}

// The fold registers one function per row, in table order, each through Accounted so forwarders
// are refused and warned like the hand-written handlers.
template <size_t... Row>
void CVmFunctionGL::AddForwarders(std::index_sequence<Row...>) {
    (AddFunction(kForwarders[Row].name, &CVmFunctionGL::Accounted<&CVmFunctionGL::Forward<Row>>), ...);
}

// Runs the base registration first, then the 57 forwarders, then the hand-written handlers; it
// returns true in every case.
bool CVmFunctionGL::RegisterMethods(int32_t n) {
    CVmRegisterClass::RegisterMethods(n);
    using G = CVmFunctionGL;
    // The sequence is built from kForwarderCount, so every table row is registered and none twice.
    AddForwarders(std::make_index_sequence<kForwarderCount>());
    AddFunction("glGet", &G::Accounted<&G::Get>);
    AddFunction("glGetError", &G::Accounted<&G::GetError>);
    AddFunction("glGetString", &G::Accounted<&G::GetString>);
    AddFunction("glGenLists", &G::Accounted<&G::GenLists>);
    AddFunction("glGenTextures", &G::Accounted<&G::GenTextures>);
    AddFunction("glGenFramebuffersEXT", &G::Accounted<&G::GenFramebuffers>);
    AddFunction("glGenRenderbuffersEXT", &G::Accounted<&G::GenRenderbuffers>);
    AddFunction("gluProject", &G::Accounted<&G::Project>);
    AddFunction("gluUnProject", &G::Accounted<&G::UnProject>);
    AddFunction("glReadPixels", &G::Accounted<&G::ReadPixels>);
    AddFunction("glGetTexImage", &G::Accounted<&G::GetTexImage>);
    AddFunction("glRotate", &G::Accounted<&G::Rotate>);
    AddFunction("glScale", &G::Accounted<&G::Scale>);
    AddFunction("glTranslate", &G::Accounted<&G::Translate>);
    AddFunction("glMultMatrix", &G::Accounted<&G::MultMatrix>);
    AddFunction("glLoadMatrix", &G::Accounted<&G::LoadMatrix>);
    AddFunction("glVertex", &G::Accounted<&G::Vertex>);
    AddFunction("glNormal", &G::Accounted<&G::Normal>);
    AddFunction("glColor", &G::Accounted<&G::Color>);
    AddFunction("glClearColor", &G::Accounted<&G::ClearColor>);
    AddFunction("glTexCoord", &G::Accounted<&G::TexCoord>);
    AddFunction("glVertexAttrib", &G::Accounted<&G::VertexAttrib>);
    AddFunction("glMultiTexCoordARB", &G::Accounted<&G::MultiTexCoord>);
    AddFunction("glMaterial", &G::Accounted<&G::Material>);
    AddFunction("glLight", &G::Accounted<&G::Light>);
    AddFunction("glLightModel", &G::Accounted<&G::LightModel>);
    AddFunction("glFog", &G::Accounted<&G::Fog>);
    AddFunction("glTexGenfv", &G::Accounted<&G::TexGen>);
    AddFunction("glClipPlane", &G::Accounted<&G::ClipPlane>);
    AddFunction("glViewport", &G::Accounted<&G::Viewport>);
    AddFunction("glDepthMask", &G::Accounted<&G::DepthMask>);
    AddFunction("glActiveTextureARB", &G::Accounted<&G::ActiveTexture>);
    AddFunction("glDrawBuffers", &G::Accounted<&G::DrawBuffers>);
    AddFunction("glBlendEquationEXT", &G::Accounted<&G::BlendEquation>);
    AddFunction("glTexImage1D", &G::Accounted<&G::TexImage1D>);
    AddFunction("glTexImage2D", &G::Accounted<&G::TexImage2D>);
    AddFunction("glTexImage3D", &G::Accounted<&G::TexImage3D>);
    AddFunction("glTexSubImage2D", &G::Accounted<&G::TexSubImage2D>);
    AddFunction("glCallLists", &G::Accounted<&G::CallLists>);
    AddFunction("glVertexPointer", &G::Accounted<&G::VertexPointer>);
    AddFunction("glTexCoordPointer", &G::Accounted<&G::TexCoordPointer>);
    AddFunction("glNormalPointer", &G::Accounted<&G::NormalPointer>);
    AddFunction("glDrawElements", &G::Accounted<&G::DrawElements>);
    AddFunction("glFramebufferTexture2DEXT", &G::Accounted<&G::FramebufferTexture2D>);
    // Accepted so scripts calling them still run, but they make no GL call.
    AddFunction("gluBuild2DMipMaps", &G::Accounted<&G::Nothing>);
    AddFunction("glAlphaFunc", &G::Accounted<&G::Nothing>);
    return true;
}

// An absent parameter reads as Void, which lets handlers tell "called with nothing" from a value.
VmValueType CVmFunctionGL::TypeOf(int32_t k) {
    const CVmValue* p = GetParam(k);
    return p ? p->type : VmValueType::Void;
}

void CVmFunctionGL::Nothing(CVmClassBase*, int) {}

// ---------------------------------------------------------------------------
// Functions that answer

void CVmFunctionGL::Get(CVmClassBase*, int) {
    // The name must be one FindGLConstant knows; any other name fails with error 2050 before the
    // GL is queried.
    const int32_t pname = Int(1);
    const GLConstant* constant = FindGLConstant(pname);
    if (!constant) return VmErrorMsg(2050, 1);
    // Sixteen zeroed floats hold the largest answer (a matrix); the constant's kind then says how
    // many of them the script gets back.
    GLfloat values[16] = {};
    glGetFloatv(pname, values);
    switch (constant->kind) {
    case GLGetKind::Vector16: return VmReturnVector(values, 16);
    case GLGetKind::Vector4: return VmReturnVector(values, 4);
    case GLGetKind::Vector3: return VmReturnVector(values, 3);
    case GLGetKind::Vector2: return VmReturnVector(values, 2);
    case GLGetKind::Bool: return VmReturnBool(values[0] != 0.0f);
    case GLGetKind::Real: return VmReturnReal(values[0]);
    }
}

// Answers from GLScriptError, not from glGetError directly.
void CVmFunctionGL::GetError(CVmClassBase*, int) { VmReturnInteger(static_cast<int32_t>(GLScriptError())); }

void CVmFunctionGL::GetString(CVmClassBase*, int) {
    const GLubyte* text = glGetString(Int(1));
    // A null answer from the GL is returned as an empty String.
    VmReturnString(text ? reinterpret_cast<const char*>(text) : "");
}

void CVmFunctionGL::GenLists(CVmClassBase*, int) {
    const int32_t n = Int(1);
    // A refused count answers 0 without asking the GL for names.
    if (GLJudgeGenerate(GLNames::kLists, n) != GLRefusal::kNone) return VmReturnInteger(0);
    const GLuint first = glGenLists(n);
    // The range from first to first + n - 1 is reported to GLGeneratedLists before being returned.
    GLGeneratedLists(first, n);
    VmReturnInteger(static_cast<int32_t>(first));
}

// Shared by the texture, framebuffer and renderbuffer generators. The answer is always an array:
// empty when n is 0 or less, the generator is absent or the count is refused, otherwise one
// Integer per generated name in GL order.
void CVmFunctionGL::Generate(GenerateNames generate, GLNames kind) {
    const int32_t n = Int(1);
    CVmValue result;
    CVmArray* array = new CVmArray(0);
    result.SetArray(array);
    if (n > 0 && generate && GLJudgeGenerate(kind, n) == GLRefusal::kNone) {
        std::vector<GLuint> names(static_cast<size_t>(n));
        generate(n, names.data());
        // Names are recorded with GLGenerated before they reach the script.
        GLGenerated(kind, names.data(), n);
        CVmValue name;
        for (const GLuint id : names) {
            name.SetInteger(static_cast<int32_t>(id));
            array->Append(name);
        }
    }
    // The array is moved into the return slot only when one exists; otherwise it is discarded with
    // `result`.
    if (CVmValue* r = VmGetReturnSlot()) r->Move(result);
}

void CVmFunctionGL::GenTextures(CVmClassBase*, int) { Generate(glGenTextures, GLNames::kTextures); }

void CVmFunctionGL::GenFramebuffers(CVmClassBase*, int) {
    if (auto f = GLEntry(GLEntryPoints.glGenFramebuffersEXT)) Generate(f, GLNames::kFramebuffers);
}

void CVmFunctionGL::GenRenderbuffers(CVmClassBase*, int) {
    if (auto f = GLEntry(GLEntryPoints.glGenRenderbuffersEXT)) Generate(f, GLNames::kRenderbuffers);
}

// The point comes from a Vector in parameter 1 or from numbers in parameters 1 to 3. The matrices
// and viewport are read from the GL at call time, so the answer follows the current matrix state.
void CVmFunctionGL::ProjectWith(ProjectPoint project) {
    float point[3];
    const CVmVector* v = Vector(1);
    for (int32_t i = 0; i < 3; ++i) point[i] = v ? At(v, i) : Float(i + 1);
    GLdouble model[16] = {}, projection[16] = {};
    GLint viewport[4] = {};
    glGetDoublev(GL_MODELVIEW_MATRIX, model);
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    glGetIntegerv(GL_VIEWPORT, viewport);
    GLdouble out[3] = {};
    float result[3] = {};
    // If the GLU call fails, the answer is (0, 0, 0).
    if (project(point[0], point[1], point[2], model, projection, viewport, &out[0], &out[1], &out[2]) == GL_TRUE)
        for (int32_t i = 0; i < 3; ++i) result[i] = static_cast<float>(out[i]);
    VmReturnVector(result, 3);
}

void CVmFunctionGL::Project(CVmClassBase*, int) { ProjectWith(gluProject); }
void CVmFunctionGL::UnProject(CVmClassBase*, int) { ProjectWith(gluUnProject); }

// Validates format and type, then sizes the answer. The component count only serves as the format
// check; the bytes come from GLPixelBytes of the format and the resolved type.
bool CVmFunctionGL::PrepareReadBack(int32_t format, int32_t type, int32_t width, int32_t height, GLFormatList list,
                                    ReadBack& out) {
    const int32_t components = GLFormatComponents(format, list);
    if (!components) {
        VmErrorStream() << "Unknown format flag.";
        return false;
    }
    switch (type) {
    case GL_FLOAT:
    case GL_RGBA32F_ARB:
    // Float internal formats given as the type are read as GL_FLOAT, so they answer a Vector.
    case GL_RGBA16F_ARB: out.type = GL_FLOAT; break;
    case GL_BYTE:
    case GL_UNSIGNED_BYTE:
    case GL_SHORT:
    case GL_UNSIGNED_SHORT:
    case GL_INT:
    case GL_UNSIGNED_INT:
    case GL_BITMAP: out.type = type; break;
    default: VmErrorStream() << "Unknown type flag."; return false;
    }
    out.bytes = GLImageBytes(width, height, 1, GLPixelBytes(format, out.type));
    // Negative or oversized answers are refused with error 2015, citing GL_MAX_TEXTURE_SIZE. The
    // cap is 268435456 bytes: at 4 bytes a pixel, 8192 by 8192 just fits and 8192 by 8193 does
    // not.
    if (out.bytes < 0 || out.bytes > kMaxReadBack) {
        GLint largest = 0;
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
        VmErrorMsg(2015, 1, static_cast<int32_t>(largest));
        return false;
    }
    return true;
}

void CVmFunctionGL::FinishReadBack(const ReadBack& image,
                                   void (*read)(const GLint* args, GLenum type, void* into, size_t bytes),
                                   const GLint* args) {
    // Pack pixel-store state is scoped to this read, whatever the reader does with it.
    const GLPixelStoreScope store(GLPixelStoreScope::Pack);
    if (image.type == GL_FLOAT) {
        // Zero where the GL writes nothing.
        std::vector<GLfloat> values(static_cast<size_t>(image.bytes / 4));
        read(args, GL_FLOAT, values.data(), values.size() * sizeof(GLfloat));
        VmReturnVector(values.data(), static_cast<int32_t>(values.size()));
    } else {
        // Other types answer a String of exactly image.bytes bytes, zero-filled before the read.
        std::string bytes(static_cast<size_t>(image.bytes), '\0');
        read(args, image.type, &bytes[0], bytes.size());
        VmReturnString(bytes.data(), static_cast<int32_t>(bytes.size()));
    }
}

void CVmFunctionGL::ReadPixels(CVmClassBase*, int) {
    // Parameters are x, y, width, height, format, type; the width and height at slots 2 and 3 size
    // the answer.
    const GLint args[6] = {Int(1), Int(2), Int(3), Int(4), Int(5), Int(6)};
    ReadBack image;
    if (!PrepareReadBack(args[4], args[5], args[2], args[3], GLFormatList::ReadPixels, image)) return;
    FinishReadBack(image, [](const GLint* a, GLenum type, void* into, size_t bytes) {
        TextureGL::ReadPixels(a[0], a[1], a[2], a[3], a[4], type, into, bytes);
    }, args);
}

void CVmFunctionGL::GetTexImage(CVmClassBase*, int) {
    // Parameters are target, level, format, type, width, height. The script's width and height,
    // not the level's own size, size the buffer.
    const GLint args[6] = {Int(1), Int(2), Int(3), Int(4), Int(5), Int(6)};
    ReadBack image;
    if (!PrepareReadBack(args[2], args[3], args[4], args[5], GLFormatList::GetTexImage, image)) return;
    // The GL writes the whole level: it must fit in what the script asked.
    GLenum face = args[0];
    int64_t faces = 1;
    // A cube map is queried through its positive-X face and counted six times over.
    if (face == GL_TEXTURE_CUBE_MAP) {
        face = GL_TEXTURE_CUBE_MAP_POSITIVE_X;
        faces = 6;
    }
    GLint size[3] = {-1, -1, -1};
    glGetTexLevelParameteriv(face, args[1], GL_TEXTURE_WIDTH, &size[0]);
    glGetTexLevelParameteriv(face, args[1], GL_TEXTURE_HEIGHT, &size[1]);
    glGetTexLevelParameteriv(face, args[1], GL_TEXTURE_DEPTH, &size[2]);
    if (size[0] < 0 || size[1] < 0 || size[2] < 0) return;  // no such level: the GL has its error
    // Compared in texels. A 64 by 64 cube level holds 64 × 64 × 6 = 24576, so a request of 128 by
    // 192 (24576) passes and 128 by 191 fails.
    if (int64_t{size[0]} * size[1] * std::max(size[2], 1) * faces > int64_t{args[4]} * args[5]) {
        VmErrorStream() << "The texture level is larger than the requested size.";
        return;
    }
    FinishReadBack(image, [](const GLint* a, GLenum type, void* into, size_t bytes) {
        // Reads the level bound to the script's target (slot 0) at slot 1, in the format at slot
        // 2.
        TextureGL::ReadBoundLevel(a[0], a[1], a[2], type, into, bytes);
    }, args);
}

// ---------------------------------------------------------------------------
// Functions that take a Vector or numbers

void CVmFunctionGL::Rotate(CVmClassBase*, int) {
    // A single Void parameter is a no-op. Otherwise the angle is parameter 1 and the axis is a
    // Vector in parameter 2 or numbers in parameters 2 to 4.
    if (ArgCount() == 1 && TypeOf(1) == VmValueType::Void) return;
    const float angle = Float(1);
    if (const CVmVector* axis = Vector(2))
        glRotatef(angle, At(axis, 0), At(axis, 1), At(axis, 2));
    else
        glRotatef(angle, Float(2), Float(3), Float(4));
}

void CVmFunctionGL::Scale(CVmClassBase*, int) {
    // Any count but one reads three numbers.
    if (ArgCount() != 1) return glScalef(Float(1), Float(2), Float(3));
    switch (TypeOf(1)) {
    case VmValueType::Void: return;
    case VmValueType::Integer:
    case VmValueType::Real: {
        // A single number scales uniformly: Scale(2) scales by 2 on every axis.
        const float s = Float(1);
        return glScalef(s, s, s);
    }
    case VmValueType::Vector: {
        const CVmVector* v = Vector(1);
        return glScalef(At(v, 0), At(v, 1), At(v, 2));
    }
    default:
        // Any other single type is reported through the current VM, if there is one.
        if (g_currentVM) g_currentVM->Error(-1);
        return;
    }
}

void CVmFunctionGL::Translate(CVmClassBase*, int) {
    // Like Rotate, a lone Void parameter does nothing; a Vector or three numbers give the offset.
    if (ArgCount() == 1 && TypeOf(1) == VmValueType::Void) return;
    if (const CVmVector* v = Vector(1))
        glTranslatef(At(v, 0), At(v, 1), At(v, 2));
    else
        glTranslatef(Float(1), Float(2), Float(3));
}

void CVmFunctionGL::MultMatrix(CVmClassBase*, int) {
    const CVmVector* m = Vector(1);
    // MultMatrix needs exactly 16 components; LoadMatrix below accepts 16 or more and loads the
    // first 16.
    if (!m || m->count != 16) return VmErrorMsg(2027, 1, 16);
    glMultMatrixf(m->data);
}

void CVmFunctionGL::LoadMatrix(CVmClassBase*, int) {
    const CVmVector* m = Vector(1);
    if (!m || m->count < 16) return VmErrorMsg(2027, 1, 16);
    glLoadMatrixf(m->data);
}

// A Vector must hold 3 or 4 components; numbers may be 2, 3 or 4, and any other count is ignored
// without an error.
void CVmFunctionGL::Vertex(CVmClassBase*, int) {
    if (const CVmVector* v = Vector(1)) {
        if (v->count == 3) return glVertex3fv(v->data);
        if (v->count == 4) return glVertex4fv(v->data);
        return VmErrorMsg(2028, 1);
    }
    switch (ArgCount()) {
    case 2: return glVertex2f(Float(1), Float(2));
    case 3: return glVertex3f(Float(1), Float(2), Float(3));
    case 4: return glVertex4f(Float(1), Float(2), Float(3), Float(4));
    default: return;
    }
}

// A Vector must hold exactly 3 components; otherwise three numbers are read.
void CVmFunctionGL::Normal(CVmClassBase*, int) {
    if (const CVmVector* v = Vector(1)) {
        if (v->count != 3) return VmErrorMsg(2027, 1, 3);
        return glNormal3fv(v->data);
    }
    glNormal3f(Float(1), Float(2), Float(3));
}

void CVmFunctionGL::Color(CVmClassBase*, int) {
    if (const CVmVector* v = Vector(1)) {
        if (v->count == 3) return glColor3fv(v->data);
        if (v->count == 4) return glColor4fv(v->data);
        return VmErrorMsg(2028, 1);
    }
    // Without a Vector, more than three parameters set RGBA; three or fewer read parameters 1 to 3
    // as RGB.
    if (ArgCount() > 3) return glColor4f(Float(1), Float(2), Float(3), Float(4));
    glColor3f(Float(1), Float(2), Float(3));
}

void CVmFunctionGL::ClearColor(CVmClassBase*, int) {
    // A wrong count still sets the clear colour: opaque black.
    if (const CVmVector* v = Vector(1)) {
        if (v->count == 3) return glClearColor(v->data[0], v->data[1], v->data[2], 1.0f);
        if (v->count == 4) return glClearColor(v->data[0], v->data[1], v->data[2], v->data[3]);
        VmErrorMsg(2028, 1);
        return glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    }
    // Three numbers set opaque RGB, four set RGBA; other counts fall to the error below.
    if (ArgCount() == 3) return glClearColor(Float(1), Float(2), Float(3), 1.0f);
    if (ArgCount() == 4) return glClearColor(Float(1), Float(2), Float(3), Float(4));
    VmErrorStream() << "Three or four color components must be specified";
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
}

// Vectors of 1 to 4 components choose the matching call, and any other count is ignored. Numbers
// use 1 to 3 parameters, and any other count reads four.
void CVmFunctionGL::TexCoord(CVmClassBase*, int) {
    if (const CVmVector* v = Vector(1)) {
        switch (v->count) {
        case 1: return glTexCoord1fv(v->data);
        case 2: return glTexCoord2fv(v->data);
        case 3: return glTexCoord3fv(v->data);
        case 4: return glTexCoord4fv(v->data);
        default: return;
        }
    }
    switch (ArgCount()) {
    case 1: return glTexCoord1f(Float(1));
    case 2: return glTexCoord2f(Float(1), Float(2));
    case 3: return glTexCoord3f(Float(1), Float(2), Float(3));
    default: return glTexCoord4f(Float(1), Float(2), Float(3), Float(4));
    }
}

void CVmFunctionGL::VertexAttrib(CVmClassBase*, int) {
    const GLuint index = static_cast<GLuint>(Int(1));
    // The index is checked after the cast, so only the script value -1 is skipped.
    if (Int(1) == -1) return;  // an attribute the shader lacks
    const GLEntryPointTable& gl = GLEntryPoints;
    if (const CVmVector* v = Vector(2)) {
        switch (v->count) {
        case 1: if (auto f = GLEntry(gl.glVertexAttrib1fvARB)) f(index, v->data); return;
        case 2: if (auto f = GLEntry(gl.glVertexAttrib2fvARB)) f(index, v->data); return;
        case 3: if (auto f = GLEntry(gl.glVertexAttrib3fvARB)) f(index, v->data); return;
        case 4: if (auto f = GLEntry(gl.glVertexAttrib4fvARB)) f(index, v->data); return;
        default: VmErrorStream() << "Vector size must be in range [1,4]"; return;
        }
    }
    // The count includes the index, so 2 parameters set one component and 5 set four. Calls whose
    // entry point is absent are skipped.
    switch (ArgCount()) {
    case 2: if (auto f = GLEntry(gl.glVertexAttrib1fARB)) f(index, Float(2)); return;
    case 3: if (auto f = GLEntry(gl.glVertexAttrib2fARB)) f(index, Float(2), Float(3)); return;
    case 4: if (auto f = GLEntry(gl.glVertexAttrib3fARB)) f(index, Float(2), Float(3), Float(4)); return;
    case 5: if (auto f = GLEntry(gl.glVertexAttrib4fARB)) f(index, Float(2), Float(3), Float(4), Float(5)); return;
    default: return;
    }
}

void CVmFunctionGL::MultiTexCoord(CVmClassBase*, int) {
    const GLenum target = Int(1);
    const GLEntryPointTable& gl = GLEntryPoints;
    if (const CVmVector* v = Vector(2)) {
        switch (v->count) {
        case 1: if (auto f = GLEntry(gl.glMultiTexCoord1fvARB)) f(target, v->data); return;
        case 2: if (auto f = GLEntry(gl.glMultiTexCoord2fvARB)) f(target, v->data); return;
        case 3: if (auto f = GLEntry(gl.glMultiTexCoord3fvARB)) f(target, v->data); return;
        case 4: if (auto f = GLEntry(gl.glMultiTexCoord4fvARB)) f(target, v->data); return;
        default: return;
        }
    }
    // The count includes the target; any count other than 2 to 4 reads four components.
    switch (ArgCount()) {
    case 2: if (auto f = GLEntry(gl.glMultiTexCoord1fARB)) f(target, Float(2)); return;
    case 3: if (auto f = GLEntry(gl.glMultiTexCoord2fARB)) f(target, Float(2), Float(3)); return;
    case 4: if (auto f = GLEntry(gl.glMultiTexCoord3fARB)) f(target, Float(2), Float(3), Float(4)); return;
    default:
        if (auto f = GLEntry(gl.glMultiTexCoord4fARB)) f(target, Float(2), Float(3), Float(4), Float(5));
        return;
    }
}

void CVmFunctionGL::Material(CVmClassBase*, int) {
    const GLenum face = Int(1), pname = Int(2);
    // A Vector always passes four floats, zero-padded, whatever its count; otherwise parameter 3
    // is one float.
    if (const CVmVector* v = Vector(3)) return glMaterialfv(face, pname, Four(*v).values);
    glMaterialf(face, pname, Float(3));
}

void CVmFunctionGL::Light(CVmClassBase*, int) {
    const GLenum light = Int(1), pname = Int(2);
    // Parameter 3's type picks the integer, float or four-float variant.
    if (!ByValueType(
            TypeOf(3), [&] { glLighti(light, pname, Int(3)); }, [&] { glLightf(light, pname, Float(3)); },
            [&] { glLightfv(light, pname, Four(*Vector(3)).values); }))
        VmErrorStream() << "param 3 format unsupported";
}

// Shared by LightModel and Fog: parameter 2's type picks which of the three GL variants gets pname
// from parameter 1.
void CVmFunctionGL::PnameAndValue(void (*integer)(GLenum, GLint), void (*real)(GLenum, GLfloat),
                                  void (*vector)(GLenum, const GLfloat*)) {
    const GLenum pname = Int(1);
    if (!ByValueType(
            TypeOf(2), [&] { integer(pname, Int(2)); }, [&] { real(pname, Float(2)); },
            [&] { vector(pname, Four(*Vector(2)).values); }))
        VmErrorStream() << "Param n. 2 must be a integer or real or vector";
}

void CVmFunctionGL::LightModel(CVmClassBase*, int) { PnameAndValue(glLightModeli, glLightModelf, glLightModelfv); }
void CVmFunctionGL::Fog(CVmClassBase*, int) { PnameAndValue(glFogi, glFogf, glFogfv); }

void CVmFunctionGL::TexGen(CVmClassBase*, int) {
    const GLenum coord = Int(1), pname = Int(2);
    const CVmVector* v = Vector(3);
    // Only a Vector is accepted; anything else fails with error 2012 on parameter 3.
    if (!v) return VmErrorMsg(2012, 3);
    glTexGenfv(coord, pname, Four(*v).values);
}

void CVmFunctionGL::ClipPlane(CVmClassBase*, int) {
    const GLenum plane = Int(1);
    const CVmVector* v = Vector(2);
    GLdouble equation[4];
    // A Vector gives the plane, else parameters 2 to 5; both are widened to doubles for the GL.
    for (int32_t i = 0; i < 4; ++i) equation[i] = v ? At(v, i) : Float(i + 2);
    glClipPlane(plane, equation);
}

void CVmFunctionGL::Viewport(CVmClassBase*, int) {
    if (const CVmVector* v = Vector(1))
        return glViewport(VmTruncate(At(v, 0)), VmTruncate(At(v, 1)), VmTruncate(At(v, 2)), VmTruncate(At(v, 3)));
    glViewport(Int(1), Int(2), Int(3), Int(4));
}

void CVmFunctionGL::DepthMask(CVmClassBase*, int) {
    const CVmValue* p = GetParam(1);
    // A Bool true or an integer above 0 enables depth writes: 1 enables, while 0 and -1 disable.
    const bool on = (p && p->type == VmValueType::Bool && p->asBool) || Int(1) > 0;
    glDepthMask(on ? GL_TRUE : GL_FALSE);
}

void CVmFunctionGL::ActiveTexture(CVmClassBase*, int) {
    // Units are counted from 0 or named by their enums.
    int32_t unit = Int(1);
    // Values below GL_TEXTURE0_ARB count as unit numbers: 1 becomes GL_TEXTURE0_ARB + 1.
    // GL_TEXTURE0_ARB or higher passes unchanged.
    if (unit <= static_cast<int32_t>(GL_TEXTURE0_ARB) - 1) unit += GL_TEXTURE0_ARB;
    // The extension entry point must exist, but the unit is set through GLActiveTexture.
    if (GLEntry(GLEntryPoints.glActiveTextureARB)) GLActiveTexture(static_cast<uint32_t>(unit));
}

void CVmFunctionGL::DrawBuffers(CVmClassBase*, int) {
    constexpr int32_t kMaxDrawBuffers = 20;
    // Each parameter names one buffer, so the count is the number of parameters.
    const int32_t n = ArgCount();
    // More than 20 is refused before any parameter is read, keeping the fixed array in bounds.
    if (n > kMaxDrawBuffers) {
        VmErrorStream() << "Too many draw buffers (at most " << kMaxDrawBuffers << ")";
        return;
    }
    GLenum buffers[kMaxDrawBuffers] = {};
    for (int32_t k = 0; k < n; ++k) buffers[k] = Int(k + 1);
    if (auto f = GLEntry(GLEntryPoints.glDrawBuffersARB)) f(n, buffers);
}

void CVmFunctionGL::BlendEquation(CVmClassBase*, int) {
    int32_t mode = 0;
    // A failed read of the mode leaves the blend equation unchanged.
    if (!ReadParams(mode)) return;
    if (auto f = GLEntry(GLEntryPoints.glBlendEquationEXT)) f(mode);
}
