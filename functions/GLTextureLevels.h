// The levels the engine makes of a texture follow every write of its level 0
// that a script makes, when the write takes effect: at once, when a display
// list that holds it runs (GL_COMPILE_AND_EXECUTE: at once too), never for
// a write the GL refuses. The GL functions that write levels, compile and
// call lists or decide which texture a list writes go through here.
#pragma once

#include <cstddef>
#include <cstdint>

struct LevelZeroWrite;

// A script's write of `level` of what `target` has bound, of `bytes` (the
// level's when the write gives it anew): `call` makes it (GLWriteRefused
// first: not while a glBegin is open, where the GL refuses it). The GL's
// error flag is taken before
// the write (kept for the script's glGetError) so that a refusal of the
// write itself is seen. A list compiled records the write.
template <class Call>
void GLWriteLevel(int32_t target, int32_t level, const LevelZeroWrite& write, int64_t bytes, Call&& call);

// What the script's glGetError answers: an error kept here first, then the GL's.
uint32_t GLScriptError();
// Keeps the error of a call refused before the GL had it (unless one is
// kept already).
void GLKeepError(uint32_t error);

// The calls as scripts make them (each makes the GL call too, unless the
// script's bounds refuse it: functions/GLScriptLimits.h), keeping the
// record of lists (scene/DisplayListWrites.h): those that compile and run
// lists, and those that decide which texture a list writes or what a run
// starts from. glCallLists takes n offsets of `type` (bytes, signed or
// not, or floats) from the list base. glDeleteLists deletes the script's
// own lists in the range. Between glBegin and glEnd (one the engine let
// through) each that the GL refuses there is refused before the GL with
// the GL's error, and a glBegin of a mode the GL does not take too.
void GLNewList(uint32_t list, uint32_t mode);
void GLEndList();
void GLCallList(uint32_t list);
void GLCallLists(int32_t n, uint32_t type, const void* data);
void GLDeleteLists(uint32_t first, int32_t range);
void GLBindTexture(uint32_t target, uint32_t name);
// GL_TEXTURE0 + n; a unit past those a fragment shader samples is refused
// as the GL refuses a unit it lacks (GL_INVALID_ENUM, kept), without a call.
void GLActiveTexture(uint32_t unit);
void GLListBase(uint32_t base);
void GLPushAttrib(uint32_t mask);
void GLPopAttrib();
void GLBegin(uint32_t mode);
void GLEnd();
// glTexParameteri (or glTexParameterf, `real`): GL_GENERATE_MIPMAP is
// refused inside a list, and otherwise kept in the record.
void GLTexParameter(uint32_t target, uint32_t pname, int32_t i, float f, bool real);

// ---------------------------------------------------------------------------

// Refused while a glBegin is open (kept as the GL's error): true.
bool GLWriteRefused();
// Whether a write must be watched (its level's texture may have levels the
// engine makes): the error flag before it is then kept for the script.
bool GLLevelWriteBegins(int32_t target, int32_t level);
// After the write: the levels follow it unless the GL refused it.
void GLLevelWriteEnded(int32_t target, int32_t level, const LevelZeroWrite& write, int64_t bytes, bool watched);

template <class Call>
void GLWriteLevel(int32_t target, int32_t level, const LevelZeroWrite& write, int64_t bytes, Call&& call) {
    const bool watched = GLLevelWriteBegins(target, level);
    call();
    GLLevelWriteEnded(target, level, write, bytes, watched);
}
