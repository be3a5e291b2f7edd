#include "functions/GLTextureLevels.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "functions/GLScriptLimits.h"
#include "scene/DisplayListWrites.h"
#include "scene/GLEntryPoints.h"
#include "scene/SharedTextureManager.h"
#include "scene/TextureGL.h"
#include "scene/VRTextureManager.h"

namespace {

using Owner = DisplayListWrites::Owner;
using Telling = DisplayListWrites::Telling;

// The error the GL set before a watched write, or for the write, or the
// error of a call refused before the GL: the script's glGetError reads it
// first. Each thread's context has its own.
thread_local GLenum t_keptError = GL_NO_ERROR;

void Keep(GLenum error) {
    if (error != GL_NO_ERROR && t_keptError == GL_NO_ERROR) t_keptError = error;
}

// The texture manager when this thread's context is one whose textures it
// keeps (another thread's context shares none of them).
VRTextureManager* Manager() {
    VRTextureManager* manager = ExistingTextureManager();
    return manager && manager->OnItsThread() ? manager : nullptr;
}

int32_t ActiveUnitNow() {
    GLint active = GL_TEXTURE0;
    if (GLEntryPoints.glActiveTextureARB) glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    return active - static_cast<GLint>(GL_TEXTURE0);
}

// The GL's state a run of lists starts from that the record does not
// keep, asked when the run needs it.
class GLRunStart final : public DisplayListWrites::RunStart {
public:
    int32_t ActiveUnit() override { return ActiveUnitNow(); }
    bool Bound(int32_t unit, TextureTarget target, uint32_t* name) override {
        GLuint bound = 0;
        if (!TextureGL::UnitBinding(unit, &bound, TextureBindingOf(target))) return false;
        *name = bound;
        return true;
    }
};

void ActivateUnit(GLenum unit) {
    if (GLEntryPoints.glActiveTextureARB) GLEntryPoints.glActiveTextureARB(unit);
}

// Refuses a call the GL refuses between glBegin and glEnd while one the
// engine let through is open; whether the GL's took is not known, so the
// GL is not asked either way.
bool InsideBegin(const GLListsHere& here) {
    if (!here || !here.context->drawing) return false;
    GLRefuse(GLRefusal::kInsideBegin);
    return true;
}

}  // namespace

void GLKeepError(uint32_t error) { Keep(error); }

uint32_t GLScriptError() {
    const GLenum kept = t_keptError;
    t_keptError = GL_NO_ERROR;
    return kept != GL_NO_ERROR ? kept : glGetError();
}

bool GLWriteRefused() { return InsideBegin(CurrentGLLists()); }

bool GLLevelWriteBegins(int32_t target, int32_t level) {
    VRTextureManager* manager = Manager();
    if (!manager || target != GL_TEXTURE_2D || level != 0 || !manager->MakesLevelsOfAny()) return false;
    // A write only recorded is not checked now.
    const GLListsHere here = CurrentGLLists();
    if (!here || !here.context->Runs()) return false;
    Keep(glGetError());
    return true;
}

void GLLevelWriteEnded(int32_t target, int32_t level, const LevelZeroWrite& write, int64_t bytes, bool watched) {
    const GLListsHere here = CurrentGLLists();
    if (here) here.lists->Wrote(*here.context, DisplayListWrites::Write{static_cast<uint32_t>(target), level, write, bytes});
    VRTextureManager* manager = Manager();
    if (!manager || !watched) return;
    const GLenum refused = glGetError();
    if (refused != GL_NO_ERROR) {
        Keep(refused);
        return;
    }
    manager->BoundLevelWritten(static_cast<uint32_t>(target), level, write);
}

void GLNewList(uint32_t list, uint32_t mode) {
    const GLListsHere here = CurrentGLLists();
    if (!here) return glNewList(list, mode);
    if (InsideBegin(here)) return;
    // The GL begins no list inside another.
    if (here.context->compiling) return Keep(GL_INVALID_OPERATION);
    if (GLJudgeNewList(list) != GLRefusal::kNone) return;
    glNewList(list, mode);
    if (list == 0 || (mode != GL_COMPILE && mode != GL_COMPILE_AND_EXECUTE)) return;  // the GL's error
    here.lists->Begin(*here.context, list, mode, Owner::kScript);
    GLGeneratedLists(list, 1);
    if (VRTextureManager* manager = Manager()) manager->DisplayListBegun();
}

void GLEndList() {
    const GLListsHere here = CurrentGLLists();
    if (!here) return glEndList();
    if (InsideBegin(here)) return;
    if (!here.context->compiling) return Keep(GL_INVALID_OPERATION);
    glEndList();
    here.lists->End(*here.context);
    if (VRTextureManager* manager = Manager()) manager->DisplayListEnded();
}

namespace {

// A glCallList or glCallLists: what the run tells and the player play.
struct ListCall {
    uint32_t list = 0;
    int32_t n = 0;
    uint32_t type = 0;
    const void* offsets = nullptr;
    bool byOffsets = false;
    void Log(DisplayListWrites& lists, DisplayListWrites::Context& c) const {
        if (byOffsets)
            lists.CalledLists(c, n, type, offsets);
        else
            lists.Called(c, list);
    }
    void Make() const {
        if (byOffsets)
            glCallLists(n, type, offsets);
        else
            glCallList(list);
    }
};

// A run of lists: told before the GL runs it, refused past what it may
// do, and after it what it left and the levels of what it wrote.
void CallLists(const ListCall& call) {
    const GLListsHere here = CurrentGLLists();
    if (!here) return call.Make();
    DisplayListWrites& lists = *here.lists;
    DisplayListWrites::Context& c = *here.context;
    // Recorded only, the lists run when the one compiled does.
    if (!c.Runs()) {
        call.Log(lists, c);
        return call.Make();
    }
    const Telling told = call.byOffsets ? lists.TellLists(c, call.n, call.type, call.offsets) : lists.Tell(c, call.list);
    GLRunStart gl;
    std::unique_ptr<DisplayListWrites::Run> run;
    if (told.verdict == Telling::Verdict::kTold && told.work <= DisplayListWrites::kMostWork && told.writes > 0)
        run = call.byOffsets ? std::make_unique<DisplayListWrites::Run>(lists, c, gl, call.n, call.type, call.offsets)
                             : std::make_unique<DisplayListWrites::Run>(lists, c, gl, call.list);
    if (GLJudgeRun(told, lists, c, run.get()) != GLRefusal::kNone) return;
    call.Log(lists, c);
    call.Make();
    DisplayListWrites::Ran(c, told);
    if (!run) return;
    run->Ran(c);
    VRTextureManager* manager = Manager();
    if (!manager || !manager->MakesLevelsOfAny()) return;
    if (run->Lost()) return manager->LevelsMayHaveChanged();
    for (const auto& [name, write] : run->Written()) manager->LevelZeroWritten(name, write);
}

}  // namespace

void GLCallList(uint32_t list) {
    ListCall call;
    call.list = list;
    CallLists(call);
}

void GLCallLists(int32_t n, uint32_t type, const void* data) {
    if (GLJudgeOffsets(n, type, data) != GLRefusal::kNone) return;
    // A list compiled keeps the offsets.
    const uint64_t offsets = n > 0 ? static_cast<uint64_t>(n) * (type == GL_FLOAT ? 4 : 1) : 0;
    if (GLJudgeListCopy(offsets) != GLRefusal::kNone) return;
    ListCall call;
    call.n = n;
    call.type = type;
    call.offsets = data;
    call.byOffsets = true;
    CallLists(call);
}

void GLDeleteLists(uint32_t first, int32_t range) {
    const GLListsHere here = CurrentGLLists();
    if (InsideBegin(here)) return;
    // The GL looks up each name of the range: only the script's own lists
    // in it are deleted, a run at a time.
    if (range < 0) return glDeleteLists(first, range);
    for (const auto& [from, count] : GLListsToDelete(first, range)) {
        glDeleteLists(from, static_cast<GLsizei>(count));
        if (here) here.lists->Deleted(from, static_cast<int64_t>(count));
    }
}

void GLBindTexture(uint32_t target, uint32_t name) {
    const GLListsHere here = CurrentGLLists();
    if (InsideBegin(here)) return;
    if (GLJudgeBind(GLNames::kTextures, name) != GLRefusal::kNone) return;
    glBindTexture(target, name);
    if (here) here.lists->Bind(*here.context, target, name);
}

void GLActiveTexture(uint32_t unit) {
    // Refused as the GL refuses a unit it does not have: a unit past these
    // may have no texture matrix or saved state in the GL, and whatever a
    // script does there later (a matrix call, a list, a pop of the
    // attribute stack) would reach past them.
    const int32_t units = GLEntryPoints.glActiveTextureARB ? TextureGL::Offered().samplerUnits : 1;
    if (unit < GL_TEXTURE0 || unit - GL_TEXTURE0 >= static_cast<uint32_t>(units)) return Keep(GL_INVALID_ENUM);
    const GLListsHere here = CurrentGLLists();
    if (InsideBegin(here)) return;
    ActivateUnit(unit);
    if (here) here.lists->ActiveUnit(*here.context, static_cast<int32_t>(unit - GL_TEXTURE0));
}

void GLTexParameter(uint32_t target, uint32_t pname, int32_t i, float f, bool real) {
    const GLListsHere here = CurrentGLLists();
    const bool mipmaps = pname == GL_GENERATE_MIPMAP;
    if (mipmaps) {
        // Which texture a list's parameter reaches is known only when the
        // list runs: the record would not know which make every level.
        if (here && here.context->compiling) {
            GLRefuse(GLRefusal::kMipmapsInList);
            return;
        }
        if (InsideBegin(here)) return;
    }
    if (real)
        glTexParameterf(target, pname, f);
    else
        glTexParameteri(target, pname, i);
    if (mipmaps) GLMipmapsSet(target);
}

void GLListBase(uint32_t base) {
    const GLListsHere here = CurrentGLLists();
    if (InsideBegin(here)) return;
    glListBase(base);
    if (!here) return;
    here.lists->ListBase(*here.context, base);
    if (here.context->Runs()) here.context->base = base;
}

void GLPushAttrib(uint32_t mask) {
    const GLListsHere here = CurrentGLLists();
    if (!here) return glPushAttrib(mask);
    if (InsideBegin(here)) return;
    DisplayListWrites& lists = *here.lists;
    DisplayListWrites::Context& c = *here.context;
    // The frame the GL makes (none past its depth), with what its pop puts
    // back that a run of lists may need.
    if (c.Runs() && c.Depth() < lists.StackLimit()) {
        DisplayListWrites::Frame frame;
        frame.mask = mask;
        frame.base = c.base;
        if ((mask & GL_TEXTURE_BIT) && Manager()) {
            constexpr size_t kTargets = static_cast<size_t>(TextureTarget::kCount);
            GLRunStart gl;
            frame.texturesKnown = true;
            frame.active = gl.ActiveUnit();
            frame.bound.resize(static_cast<size_t>(lists.Units()) * kTargets);
            for (size_t slot = 0; slot < frame.bound.size(); ++slot) {
                uint32_t name = 0;
                if (gl.Bound(static_cast<int32_t>(slot / kTargets), static_cast<TextureTarget>(slot % kTargets), &name))
                    frame.bound[slot] = {name, DisplayListWrites::Binding::kName};
            }
        }
        c.frames.push_back(std::move(frame));
    }
    glPushAttrib(mask);
    lists.PushAttrib(c, mask);
}

void GLPopAttrib() {
    const GLListsHere here = CurrentGLLists();
    if (!here) return glPopAttrib();
    if (InsideBegin(here)) return;
    DisplayListWrites::Context& c = *here.context;
    glPopAttrib();
    here.lists->PopAttrib(c);
    if (!c.Runs() || c.frames.empty()) return;  // the GL pops nothing
    if (c.frames.back().mask & GL_LIST_BIT) c.base = c.frames.back().base;
    c.frames.pop_back();
}

void GLBegin(uint32_t mode) {
    if (mode > TextureGL::Offered().lastPrimitive) {
        GLRefuse(GLRefusal::kBadMode);
        return;
    }
    const GLListsHere here = CurrentGLLists();
    if (!here) return glBegin(mode);
    DisplayListWrites& lists = *here.lists;
    DisplayListWrites::Context& c = *here.context;
    if (c.Runs()) {
        // One inside another is the GL's error: nothing changes.
        if (InsideBegin(here)) return;
        c.drawing = true;
        c.drawActive = -1;
        // A run inside it that ends it and writes a level names the
        // texture through the active unit: asked now, while it can be,
        // only where some list writes.
        if (lists.HoldsWrites()) {
            c.drawActive = ActiveUnitNow();
            for (size_t t = 0; t < static_cast<size_t>(TextureTarget::kCount); ++t) {
                GLuint name = 0;
                TextureGL::UnitBinding(c.drawActive, &name, TextureBindingOf(static_cast<TextureTarget>(t)));
                c.drawBound[t] = name;
            }
        }
    }
    lists.Begun(c);
    glBegin(mode);
}

void GLEnd() {
    glEnd();
    const GLListsHere here = CurrentGLLists();
    if (!here) return;
    here.lists->Ended(*here.context);
    if (here.context->Runs()) here.context->drawing = false;
}
