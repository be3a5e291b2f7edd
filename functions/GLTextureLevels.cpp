#include "functions/GLTextureLevels.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "functions/GLScriptLimits.h"
#include "scene/DisplayListWrites.h"
#include "scene/GLEntryPoints.h"
#include "scene/SharedTextureManager.h"
#include "scene/TextureGL.h"
#include "scene/VRTextureManager.h"

namespace {

// The error the GL set before a watched write, or for the write: the
// script's glGetError reads it first. Each thread's context has its own.
thread_local GLenum t_keptError = GL_NO_ERROR;

void Keep(GLenum error) {
    if (error != GL_NO_ERROR && t_keptError == GL_NO_ERROR) t_keptError = error;
}

// The texture manager when this thread's context is the one whose textures
// it keeps (another thread's context shares none of them).
VRTextureManager* Manager() {
    VRTextureManager* manager = ExistingTextureManager();
    return manager && manager->OnItsThread() ? manager : nullptr;
}

using Drawing = DisplayListWrites::Drawing;

// The units a script may make active: those a fragment shader samples.
int32_t ScriptUnits() { return GLEntryPoints.glActiveTextureARB ? TextureGL::Offered().samplerUnits : 1; }

// The GL's state a run of lists starts from, asked when the run needs it.
class GLRunStart final : public DisplayListWrites::RunStart {
public:
    int32_t ActiveUnit() override {
        GLint active = GL_TEXTURE0;
        if (GLEntryPoints.glActiveTextureARB) glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
        return active - static_cast<GLint>(GL_TEXTURE0);
    }
    uint32_t ListBase() override {
        GLint base = 0;
        glGetIntegerv(GL_LIST_BASE, &base);
        return static_cast<uint32_t>(base);
    }
    int32_t StackDepth() override {
        GLint depth = 0;
        glGetIntegerv(GL_ATTRIB_STACK_DEPTH, &depth);
        return depth;
    }
    bool Bound(int32_t unit, uint32_t* name) override {
        GLuint bound = 0;
        if (!TextureGL::UnitBinding(unit, &bound)) return false;
        *name = bound;
        return true;
    }
};

// The log of the script's lists, with the GL's limits read once, when the
// GL may be asked.
DisplayListWrites& Lists(VRTextureManager&) {
    DisplayListWrites& lists = ScriptDisplayLists();
    static bool limitsRead = false;
    if (limitsRead || lists.Draws() != Drawing::kNo) return lists;
    limitsRead = true;
    GLint depth = 16;
    glGetIntegerv(GL_MAX_ATTRIB_STACK_DEPTH, &depth);
    lists.SetLimits(ScriptUnits(), depth);
    return lists;
}

void ActivateUnit(GLenum unit) {
    if (GLEntryPoints.glActiveTextureARB) GLEntryPoints.glActiveTextureARB(unit);
}

// Whether the GL runs a call now and may be asked around it: no list
// records it only (GL_COMPILE; GL_COMPILE_AND_EXECUTE runs it as well),
// and no glBegin is (or may be) open.
bool RunsAskable(const DisplayListWrites& lists) {
    return lists.Mode() != GL_COMPILE && lists.Draws() == Drawing::kNo;
}

// Runs lists (`call` makes the GL's call) and makes the levels of what
// they wrote follow.
template <class Call>
void RunLists(VRTextureManager& manager, DisplayListWrites::Run& run, Call&& call) {
    call();
    run.Ran();
    if (!manager.MakesLevelsOfAny()) return;
    if (run.Lost()) return manager.LevelsMayHaveChanged();
    for (const auto& [name, write] : run.Written()) manager.LevelZeroWritten(name, write);
}

}  // namespace

void GLKeepError(uint32_t error) { Keep(error); }

uint32_t GLScriptError() {
    const GLenum kept = t_keptError;
    t_keptError = GL_NO_ERROR;
    return kept != GL_NO_ERROR ? kept : glGetError();
}

bool GLLevelWriteBegins(int32_t target, int32_t level) {
    VRTextureManager* manager = Manager();
    if (!manager || target != GL_TEXTURE_2D || level != 0 || !manager->MakesLevelsOfAny()) return false;
    // A write only recorded is not checked now, nor one the GL may take
    // between a glBegin and its glEnd (where it asks nothing).
    if (!RunsAskable(Lists(*manager))) return false;
    Keep(glGetError());
    return true;
}

void GLLevelWriteEnded(int32_t target, int32_t level, const LevelZeroWrite& write, bool watched) {
    VRTextureManager* manager = Manager();
    if (!manager) return;
    DisplayListWrites& lists = Lists(*manager);
    lists.LevelWritten(static_cast<uint32_t>(target), level, write);
    if (!watched) {
        // Whether the GL took it, and where, cannot be asked.
        if (lists.Draws() == Drawing::kUnknown && lists.Mode() != GL_COMPILE && target == GL_TEXTURE_2D &&
            level == 0)
            manager->LevelsMayHaveChanged();
        return;
    }
    const GLenum refused = glGetError();
    if (refused != GL_NO_ERROR) {
        Keep(refused);
        return;
    }
    manager->BoundLevelWritten(static_cast<uint32_t>(target), level, write);
}

namespace {

void NewList(uint32_t list, uint32_t mode) {
    VRTextureManager* manager = Manager();
    if (!manager) return glNewList(list, mode);
    DisplayListWrites& lists = Lists(*manager);
    switch (lists.Draws()) {
    case Drawing::kYes: return glNewList(list, mode);  // the GL refuses it
    case Drawing::kUnknown:
        glNewList(list, mode);
        return lists.Unsure(list);
    case Drawing::kNo: break;
    }
    // A list asked for while one is compiled is not begun.
    const bool compiling = TextureGL::ListCompiling();
    glNewList(list, mode);
    if (compiling) return;
    GLint compiled = 0;
    glGetIntegerv(GL_LIST_INDEX, &compiled);
    if (compiled != 0 && static_cast<uint32_t>(compiled) == list) {
        lists.Begin(list, mode);
        manager->DisplayListBegun();
    }
}

void EndList() {
    glEndList();
    VRTextureManager* manager = Manager();
    if (!manager) return;
    DisplayListWrites& lists = Lists(*manager);
    if (lists.Draws() != Drawing::kNo) {
        // A glBegin the list ran is open: whether the GL ended the list,
        // and the glBegin with it, cannot be asked.
        if (lists.Compiling()) {
            lists.End(false);
            lists.DrawingUnknown();
        }
        return;
    }
    if (TextureGL::ListCompiling()) return;
    lists.End();
    manager->DisplayListEnded();
}

}  // namespace

void GLNewList(uint32_t list, uint32_t mode) {
    if (GLJudgeNewList(list) != GLRefusal::kNone) return;
    NewList(list, mode);
    GLNewListMade(list, mode);
}

void GLEndList() {
    EndList();
    GLEndListMade();
}

namespace {

void Begin(uint32_t mode) {
    VRTextureManager* manager = Manager();
    if (!manager) return glBegin(mode);
    DisplayListWrites& lists = Lists(*manager);
    lists.Begun();
    if (lists.Mode() != GL_COMPILE) {
        // What a run of lists inside it starts from: nothing changes it
        // until the glEnd. Without logs no run needs it (and no list can
        // be compiled before the glEnd).
        if (lists.Draws() == Drawing::kNo && (lists.Compiling() || lists.Logged() > 0)) {
            GLRunStart gl;
            lists.Drew(gl.ActiveUnit(), gl.ListBase(), true, gl.StackDepth());
        } else if (lists.Draws() != Drawing::kYes) {
            lists.Drew(-1, 0, false, -1);
        }
    }
    glBegin(mode);
}

}  // namespace

void GLBegin(uint32_t mode) {
    GLBeginning();
    Begin(mode);
    GLBeginMade();
}

void GLEnd() {
    glEnd();
    GLEndMade();
    VRTextureManager* manager = Manager();
    if (!manager) return;
    DisplayListWrites& lists = Lists(*manager);
    lists.Ended();
    if (lists.Mode() != GL_COMPILE) lists.StoppedDrawing();
}

namespace {

void CallList(uint32_t list) {
    VRTextureManager* manager = Manager();
    DisplayListWrites* lists = manager ? &Lists(*manager) : nullptr;
    if (!lists || (!lists->Compiling() && lists->Logged() == 0)) return glCallList(list);
    lists->Called(list);
    // Recorded only, the list runs when the one compiled does.
    if (lists->Mode() == GL_COMPILE) return glCallList(list);
    GLRunStart gl;
    DisplayListWrites::Run run(*lists, gl, list);
    RunLists(*manager, run, [list] { glCallList(list); });
}

void CallLists(int32_t n, uint32_t type, const void* data) {
    VRTextureManager* manager = Manager();
    DisplayListWrites* lists = manager ? &Lists(*manager) : nullptr;
    if (!lists || (!lists->Compiling() && lists->Logged() == 0)) return glCallLists(n, type, data);
    lists->CalledLists(n, type, data);
    if (lists->Mode() == GL_COMPILE) return glCallLists(n, type, data);
    GLRunStart gl;
    DisplayListWrites::Run run(*lists, gl, n, type, data);
    RunLists(*manager, run, [&] { glCallLists(n, type, data); });
}

}  // namespace

void GLCallList(uint32_t list) {
    if (GLJudgeCallList(list) != GLRefusal::kNone) return;
    CallList(list);
    GLListsRan();
}

void GLCallLists(int32_t n, uint32_t type, const void* data) {
    if (GLJudgeCallLists(n, type, data) != GLRefusal::kNone) return;
    CallLists(n, type, data);
    GLListsRan();
}

void GLDeleteLists(uint32_t first, int32_t range) {
    // The GL looks up each name of the range: only the script's own lists
    // in it are deleted, a run at a time.
    if (range < 0) return glDeleteLists(first, range);
    VRTextureManager* manager = Manager();
    for (const auto& [from, count] : GLListsToDelete(first, range)) {
        glDeleteLists(from, static_cast<GLsizei>(count));
        if (manager) Lists(*manager).Deleted(from, static_cast<int32_t>(count));
    }
}

void GLBindTexture(uint32_t target, uint32_t name) {
    if (GLJudgeBind(GLNames::kTextures, name) != GLRefusal::kNone) return;
    glBindTexture(target, name);
    if (VRTextureManager* manager = Manager()) Lists(*manager).Bind(target, name);
}

void GLActiveTexture(uint32_t unit) {
    // Refused as the GL refuses a unit it does not have: a unit past these
    // may have no texture matrix or saved state in the GL, and whatever a
    // script does there later (a matrix call, a list, a pop of the
    // attribute stack) would reach past them.
    if (unit < GL_TEXTURE0 || unit - GL_TEXTURE0 >= static_cast<uint32_t>(ScriptUnits())) return Keep(GL_INVALID_ENUM);
    ActivateUnit(unit);
    if (VRTextureManager* manager = Manager()) Lists(*manager).ActiveUnit(static_cast<int32_t>(unit - GL_TEXTURE0));
}

void GLListBase(uint32_t base) {
    glListBase(base);
    GLListBaseMade(base);
    if (VRTextureManager* manager = Manager()) Lists(*manager).ListBase(base);
}

void GLPushAttrib(uint32_t mask) {
    VRTextureManager* manager = Manager();
    if (!manager) return glPushAttrib(mask);
    DisplayListWrites& lists = Lists(*manager);
    // The frame the GL makes (none past its depth), with what its pop
    // puts back that a run of lists may need.
    GLint depth = -1;
    DisplayListWrites::Frame frame;
    if (RunsAskable(lists)) {
        glGetIntegerv(GL_ATTRIB_STACK_DEPTH, &depth);
        if (depth >= lists.StackLimit()) depth = -1;
    }
    if (depth >= 0) {
        GLRunStart gl;
        frame.textures = (mask & GL_TEXTURE_BIT) != 0;
        frame.listBase = (mask & GL_LIST_BIT) != 0;
        if (frame.textures) {
            frame.active = gl.ActiveUnit();
            frame.bound.resize(static_cast<size_t>(lists.Units()));
            for (size_t u = 0; u < frame.bound.size(); ++u) {
                uint32_t name = 0;
                if (gl.Bound(static_cast<int32_t>(u), &name)) frame.bound[u] = {name, DisplayListWrites::Binding::kName};
            }
        }
        if (frame.listBase) {
            frame.base = gl.ListBase();
            frame.baseKnown = true;
        }
    }
    glPushAttrib(mask);
    if (depth >= 0) lists.FramePushed(depth + 1, std::move(frame));
    lists.PushAttrib(mask);
}

void GLPopAttrib() {
    GLPopAttribMade();
    VRTextureManager* manager = Manager();
    if (!manager) return glPopAttrib();
    DisplayListWrites& lists = Lists(*manager);
    GLint depth = 0;
    const bool askable = RunsAskable(lists);
    if (askable) glGetIntegerv(GL_ATTRIB_STACK_DEPTH, &depth);
    glPopAttrib();
    if (askable && depth > 0) lists.FramePopped(depth);
    lists.PopAttrib();
}
