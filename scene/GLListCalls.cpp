/*
 * Wraps each engine GL call that touches display lists, the attribute stack or the list base: the
 * GL call is made first, then the current context's record in DisplayListWrites is told of it.
 * Calls that only matter while a list is being compiled reach the record through Compiling(), so
 * with no list compiled anywhere they cost just the GL call. The record's own frames and list base
 * are kept only when the context runs what it is given.
 */
#include "scene/GLListCalls.h"

#include "scene/DisplayListWrites.h"

namespace EngineGL {

namespace {

using Owner = DisplayListWrites::Owner;

// The record here, only where a list is compiled somewhere.
GLListsHere Compiling() { return AnyGLListCompiled() ? CurrentGLLists() : GLListsHere{}; }

}  // namespace

bool ListCompiling() {
    const GLListsHere here = Compiling();
    return here && here.context->compiling != 0;
}

GLuint GenLists(GLsizei n) { return glGenLists(n); }

void DeleteLists(GLuint first, GLsizei n) {
    glDeleteLists(first, n);
    if (const GLListsHere here = CurrentGLLists()) here.lists->Deleted(first, n);
}

bool NewList(GLuint list, GLenum mode) {
    const GLListsHere here = CurrentGLLists();
    // A glNewList inside another list or between glBegin and glEnd is refused before the GL sees
    // it, so the record is not asked to begin a second list.
    if (here && (here.context->compiling || here.context->drawing)) return false;
    glNewList(list, mode);
    // The GL rejects list 0 and any other mode, so for those only the GL call is made and the
    // record is left alone.
    if (here && list != 0 && (mode == GL_COMPILE || mode == GL_COMPILE_AND_EXECUTE))
        here.lists->Begin(*here.context, list, mode, Owner::kEngine);
    return true;
}

void EndList() {
    glEndList();
    if (const GLListsHere here = CurrentGLLists()) here.lists->End(*here.context);
}

void MadeLists(GLuint first, GLsizei n, uint64_t weight) {
    if (const GLListsHere here = CurrentGLLists()) here.lists->Made(first, n, weight);
}

void CallList(GLuint list) {
    glCallList(list);
    if (const GLListsHere here = Compiling()) here.lists->Called(*here.context, list);
}

void CallLists(GLsizei n, GLenum type, const void* offsets) {
    glCallLists(n, type, offsets);
    if (const GLListsHere here = Compiling()) here.lists->CalledLists(*here.context, n, type, offsets);
}

void ListBase(GLuint base) {
    const GLListsHere here = CurrentGLLists();
    // Between glBegin and glEnd the GL refuses glListBase, so nothing is made or recorded.
    if (here && here.context->drawing) return;
    glListBase(base);
    if (!here) return;
    here.lists->ListBase(*here.context, base);
    if (here.context->Runs()) here.context->base = base;
}

void Drew(uint64_t vertices) {
    if (const GLListsHere here = Compiling()) here.lists->Command(*here.context, vertices);
}

bool PushAttrib(GLbitfield mask) {
    const GLListsHere here = CurrentGLLists();
    if (!here) {
        glPushAttrib(mask);
        return true;
    }
    DisplayListWrites::Context& c = *here.context;
    if (c.drawing) return false;
    // Example: with a limit of 16 and 16 frames held while the context runs, nothing is pushed and
    // false is returned. When c.Runs() is false the push is made and recorded, but no frame is
    // kept.
    const bool pushes = c.Runs() && c.Depth() < here.lists->StackLimit();
    // Executed on a full stack the GL pushes nothing: nor does the list.
    if (c.Runs() && !pushes) return false;
    glPushAttrib(mask);
    here.lists->PushAttrib(c, mask);
    if (pushes) {
        DisplayListWrites::Frame f;
        f.owner = Owner::kEngine;
        f.mask = mask;
        f.base = c.base;
        c.frames.push_back(std::move(f));
    }
    return true;
}

void PopAttrib() {
    const GLListsHere here = CurrentGLLists();
    glPopAttrib();
    if (!here) return;
    DisplayListWrites::Context& c = *here.context;
    here.lists->PopAttrib(c);
    if (!c.Runs() || c.frames.empty()) return;
    // Popping a frame pushed with GL_LIST_BIT restores the GL's list base, so the base saved in
    // that frame is restored here too.
    if (c.frames.back().mask & GL_LIST_BIT) c.base = c.frames.back().base;
    c.frames.pop_back();
}

void GeneratesMipmaps(GLenum target, GLuint name) {
    if (const GLListsHere here = CurrentGLLists()) here.lists->NoteMipmapped(name, TextureTargetOf(target));
}

void Bound(GLenum target, GLuint name) {
    if (const GLListsHere here = Compiling()) here.lists->Bind(*here.context, target, name);
}

void ActiveUnit(int32_t unit) {
    if (const GLListsHere here = Compiling()) here.lists->ActiveUnit(*here.context, unit);
}

}  // namespace EngineGL
