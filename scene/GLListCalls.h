// The engine's own GL calls that the record of display lists sees
// (scene/DisplayListWrites.h): the lists it makes, compiles, runs and
// deletes, what it draws while a list is compiled, the frames it pushes on
// the attribute stack and the list base it sets. Each makes the GL call and
// keeps the record of the current context, so that what the record follows
// stays the GL's whatever the engine draws into a list a script compiles.
#pragma once

#include <GL/gl.h>

#include <cstdint>

namespace EngineGL {

// Whether the current context compiles a list.
bool ListCompiling();

// glGenLists and glDeleteLists of the engine's lists.
GLuint GenLists(GLsizei n);
void DeleteLists(GLuint first, GLsizei n);
// Begins to compile `list`, one of the engine's; false, with nothing begun
// (and nothing to end), while the context compiles a list already or a
// glBegin is open: the GL begins no list there. The engine then draws at
// once, and a list compiled records that.
bool NewList(GLuint list, GLenum mode);
void EndList();
// Lists the engine compiled outside these calls (a font's), each of that
// weight and holding nothing else the record follows.
void MadeLists(GLuint first, GLsizei n, uint64_t weight);

void CallList(GLuint list);
void CallLists(GLsizei n, GLenum type, const void* offsets);
void ListBase(GLuint base);
// What a draw gives the GL, in vertices: a list compiled holds it.
void Drew(uint64_t vertices);

// glPushAttrib: false when nothing was pushed (the stack is full, or a
// glBegin is open), and the matching pop must not be made.
bool PushAttrib(GLbitfield mask);
void PopAttrib();

// A texture of the engine's (bound on `target`) given GL_GENERATE_MIPMAP.
void GeneratesMipmaps(GLenum target, GLuint name);

// The engine's texture binds and units, for a list compiled.
void Bound(GLenum target, GLuint name);
void ActiveUnit(int32_t unit);

}  // namespace EngineGL
