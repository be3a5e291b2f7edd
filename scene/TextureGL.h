// The engine's own GL work on its textures, whatever a script left bound,
// active or open. While a display list is compiled the GL records what acts
// through a binding (glBindTexture, glTexImage2D, glTexSubImage2D, ...)
// instead of doing it, yet does at once what reads back (glGetTexImage)
// and what names its texture (the direct-state calls: glTextureSubImage2D,
// glGetTextureImage, glCreateTextures, ...). So the engine names its
// texture where the GL takes names, binds it itself (and puts back what
// was bound) where it does not, and reads back only into memory whose size
// the GL is given or has been checked against. Work that only a binding can
// do, and any work on a GL that takes no names, must wait while a list is
// compiled: ActsNow says when it may be done.
#pragma once

#include <GL/gl.h>

#include <cstddef>
#include <cstdint>

namespace TextureGL {

// What the current GL offers, read once from its version and extensions.
struct Offer {
    bool names = false;         // the direct-state calls (4.5, or GL_ARB_direct_state_access)
    bool boundedReads = false;  // glGetnTexImageARB and glReadnPixelsARB (GL_ARB_robustness)
    bool unitQueries = false;   // a unit's binding asked by its number (GL_EXT_direct_state_access)
    int32_t matrixUnits = 1;    // units with a texture matrix (GL_MAX_TEXTURE_COORDS)
    // Units a fragment shader samples (GL_MAX_TEXTURE_IMAGE_UNITS; before
    // 2.0 the fixed units), at most the engine's own: every GL keeps a
    // texture-matrix stack and saved texture state for those. Mesa takes
    // more units in glActiveTexture than it keeps stacks for: its matrix
    // calls and attribute pushes on such a unit reach past them.
    int32_t samplerUnits = 1;
    // The last primitive mode glBegin takes (GL_POINTS is the first).
    uint32_t lastPrimitive = GL_POLYGON;
};
const Offer& Offered();
// Tests take one way whatever the GL offers: by name (1), through bindings
// (0: a unit's binding is asked with the unit active too), or the GL's own
// again (-1).
void TakeNamesForTest(int choice);

// A display list is being compiled.
bool ListCompiling();
// Whether work may be done now: at once where the GL takes names, unless
// it gives a level its storage (glTexImage2D, which only binds); never
// while a list is compiled otherwise.
bool ActsNow(bool givesStorage);

// `name` bound on `target` of the active unit for the scope, the texture
// bound there before bound again at its end. Only where no list is compiled.
class Binding {
public:
    Binding(GLenum target, GLuint name);
    ~Binding();
    Binding(const Binding&) = delete;
    Binding& operator=(const Binding&) = delete;

private:
    GLenum m_target;
    GLint m_previous = 0;
};

// The texture bound on `unit` (from 0) into `name`, the binding named by
// `binding` (GL_TEXTURE_BINDING_2D, ...): asked by the unit's number where
// the GL takes that, else with the unit made active for the question (and
// the active one again), which only where no list is compiled; false when
// it cannot be asked.
bool UnitBinding(int32_t unit, GLuint* name, GLenum binding = GL_TEXTURE_BINDING_2D);

// The texture `name` asked by its name (only where the GL takes names):
// whether its GL_GENERATE_MIPMAP is on, and its base level's size and
// internal format (of a cube map, its first face's; all 0 for a name
// without a texture); false where it cannot be asked.
struct TextureInfo {
    bool generatesMipmaps = false;
    GLint width = 0, height = 0, depth = 0, internalFormat = 0;
};
bool AskTexture(GLuint name, TextureInfo* info);

// Whether the active unit has a texture matrix: a unit past the GL's
// texture coordinate units has none (Mesa's matrix calls then reach past
// its stacks).
bool ActiveUnitHasMatrix();

// A new 2D texture of one level of w x h texels in the `internal` format,
// its texels undefined; 0 when none could be made.
GLuint NewLevelTexture(GLenum internal, GLenum format, GLsizei w, GLsizei h);

// A parameter of level `level` of the 2D texture `name` (0 when it has no
// such level).
GLint LevelParameter(GLuint name, GLint level, GLenum pname);
// Level `level` of the 2D texture `name`, w x h texels of `format` bytes
// (GL_RGB, GL_RGBA, ...) read back into `out` of `bytes`: only when the
// level has that size and the texels fill exactly `bytes`; false otherwise,
// with nothing written.
bool ReadLevel(GLuint name, GLint level, GLenum format, int32_t w, int32_t h, void* out, size_t bytes);
// The compressed blocks of level `level` into `out` of `bytes`: only when
// the level holds exactly that many.
bool ReadCompressedLevel(GLuint name, GLint level, void* out, size_t bytes);
// Texels of `format` bytes written over rows y to y + h - 1 (columns x to
// x + w - 1) of level `level`, tightly packed in `texels`.
void WriteTexels(GLuint name, GLint level, GLint x, GLint y, GLsizei w, GLsizei h, GLenum format,
                 const void* texels);
// Compressed blocks written over rows y to y + h - 1 of level `level`, the
// whole width w.
void WriteBlocks(GLuint name, GLint level, GLint y, GLsizei w, GLsizei h, GLenum internal, GLsizei bytes,
                 const void* blocks);
// A parameter of the texture `name` of `target`.
void SetParameter(GLenum target, GLuint name, GLenum pname, GLint value);
// The GL's own levels of the texture `name` of `target` made from its level 0.
void GenerateLevels(GLenum target, GLuint name);
// Texels of the read framebuffer at (sx, sy), w x h, copied to (x, y) of
// level 0 of the 2D texture `name`.
void CopyTexels(GLuint name, GLint x, GLint y, GLint sx, GLint sy, GLsizei w, GLsizei h);

// Pixels of the read framebuffer into `out` of `bytes`: the GL writes no
// more than that, whatever the pack state (where it cannot be told the
// size, the pack state the engine keeps makes the pixels w x h of `format`
// and `type` exactly, which the caller's buffer holds).
void ReadPixels(GLint x, GLint y, GLsizei w, GLsizei h, GLenum format, GLenum type, void* out, size_t bytes);
// Level `level` of what `target` has bound (a cube map's face, ...) into
// `out` of `bytes`, which the caller found the level to fill: the GL
// writes no more than that where it can be told the size.
void ReadBoundLevel(GLenum target, GLint level, GLenum format, GLenum type, void* out, size_t bytes);

}  // namespace TextureGL
