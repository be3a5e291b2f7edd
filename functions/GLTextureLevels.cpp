#include "functions/GLTextureLevels.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <map>
#include <vector>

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

// Between a glBegin and its glEnd that the GL ran: the GL takes no query
// there (it would be an error of the script's), and no texture is written.
thread_local bool t_drawing = false;

// What the script's list being compiled does with the calls: GL_COMPILE
// records them only, GL_COMPILE_AND_EXECUTE runs them as well; 0 when none
// is.
GLenum ListMode() { return ScriptDisplayLists().Mode(); }

void ActivateUnit(GLenum unit) {
    if (GLEntryPoints.glActiveTextureARB) GLEntryPoints.glActiveTextureARB(unit);
}

}  // namespace

uint32_t GLScriptError() {
    const GLenum kept = t_keptError;
    t_keptError = GL_NO_ERROR;
    return kept != GL_NO_ERROR ? kept : glGetError();
}

bool GLLevelWriteBegins(int32_t target, int32_t level) {
    VRTextureManager* manager = Manager();
    if (!manager || target != GL_TEXTURE_2D || level != 0 || t_drawing || !manager->MakesLevelsOfAny()) return false;
    // A write only recorded is not checked now.
    if (ListMode() == GL_COMPILE) return false;
    Keep(glGetError());
    return true;
}

void GLLevelWriteEnded(int32_t target, int32_t level, const LevelZeroWrite& write, bool watched) {
    VRTextureManager* manager = Manager();
    if (!manager) return;
    ScriptDisplayLists().LevelWritten(static_cast<uint32_t>(target), level, write);
    if (!watched) return;
    const GLenum refused = glGetError();
    if (refused != GL_NO_ERROR) {
        Keep(refused);
        return;
    }
    manager->BoundLevelWritten(static_cast<uint32_t>(target), level, write);
}

void GLNewList(uint32_t list, uint32_t mode) {
    VRTextureManager* manager = t_drawing ? nullptr : Manager();
    // A list asked for while one is compiled is not begun.
    const bool compiling = manager && TextureGL::ListCompiling();
    glNewList(list, mode);
    if (!manager || compiling) return;
    GLint compiled = 0;
    glGetIntegerv(GL_LIST_INDEX, &compiled);
    if (compiled != 0 && static_cast<uint32_t>(compiled) == list) {
        ScriptDisplayLists().Begin(list, mode);
        manager->DisplayListBegun();
    }
}

void GLEndList() {
    glEndList();
    VRTextureManager* manager = t_drawing ? nullptr : Manager();
    if (!manager || TextureGL::ListCompiling()) return;
    ScriptDisplayLists().End();
    manager->DisplayListEnded();
}

void GLBegin(uint32_t mode) {
    glBegin(mode);
    if (ListMode() != GL_COMPILE) t_drawing = true;
}

void GLEnd() {
    glEnd();
    if (ListMode() != GL_COMPILE) t_drawing = false;
}

bool GLListsTracked() {
    const DisplayListWrites& logs = ScriptDisplayLists();
    return Manager() && (logs.Compiling() || logs.Logged() > 0);
}

void GLCallLists(const uint32_t* lists, size_t count, bool relative, int32_t n, uint32_t type, const void* data) {
    auto call = [&] {
        if (data)
            glCallLists(n, type, data);
        else if (count > 0)
            glCallList(lists[0]);
    };
    if (!GLListsTracked()) return call();
    VRTextureManager* manager = Manager();
    DisplayListWrites& logs = ScriptDisplayLists();
    for (size_t i = 0; i < count; ++i) relative ? logs.CalledAt(lists[i]) : logs.Called(lists[i]);
    // Recorded only, the lists run when the one compiled does; between a
    // glBegin and its glEnd no write takes effect.
    if (ListMode() == GL_COMPILE || t_drawing || !manager->MakesLevelsOfAny()) return call();
    GLint active = GL_TEXTURE0, base = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    glGetIntegerv(GL_LIST_BASE, &base);
    const int32_t unit = active - GL_TEXTURE0;
    std::vector<DisplayListWrites::Written> written =
        logs.Run(lists, count, relative, unit, static_cast<uint32_t>(base));
    // The textures the run writes on units it does not bind: those bound
    // there before it. Another unit's is read by making it active, which a
    // list being compiled would record: while one is, only the active
    // unit's is known.
    std::map<int32_t, GLint> before;
    for (const DisplayListWrites::Written& w : written) {
        if (w.unit < 0 || before.count(w.unit) || (w.unit != unit && logs.Compiling())) continue;
        if (w.unit != unit) ActivateUnit(GL_TEXTURE0 + static_cast<GLenum>(w.unit));
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &before[w.unit]);
        if (w.unit != unit) ActivateUnit(static_cast<GLenum>(active));
    }
    call();
    for (DisplayListWrites::Written& w : written) {
        const auto bound = before.find(w.unit);
        if (w.unit < 0)
            manager->LevelZeroWritten(w.name, w.write);
        else if (bound != before.end())
            manager->LevelZeroWritten(static_cast<uint32_t>(bound->second), w.write);
    }
}

void GLDeleteLists(uint32_t first, int32_t range) {
    glDeleteLists(first, range);
    if (Manager()) ScriptDisplayLists().Deleted(first, range);
}

void GLBindTexture(uint32_t target, uint32_t name) {
    glBindTexture(target, name);
    if (Manager()) ScriptDisplayLists().Bind(target, name);
}

void GLActiveTexture(uint32_t unit) {
    ActivateUnit(unit);
    if (Manager()) ScriptDisplayLists().ActiveUnit(static_cast<int32_t>(unit - GL_TEXTURE0));
}

void GLListBase(uint32_t base) {
    glListBase(base);
    if (Manager()) ScriptDisplayLists().ListBase(base);
}

void GLPushAttrib(uint32_t mask) {
    glPushAttrib(mask);
    if (Manager()) ScriptDisplayLists().PushAttrib(mask);
}

void GLPopAttrib() {
    glPopAttrib();
    if (Manager()) ScriptDisplayLists().PopAttrib();
}
