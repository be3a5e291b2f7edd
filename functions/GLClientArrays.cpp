/*
 * Keeps one copy of the values per array kind and checks the GL's client array state against those
 * copies before a draw. Point copies the script's floats into a fresh Copy, hands its address to
 * the GL, and then swaps it into m_copies. Covers reads back what the GL holds for one kind and
 * checks that the address lies inside that kind's copy. CoverVertices fails when any other client
 * array is enabled, and otherwise asks Covers for each kind in turn. ListedBytes reads only the
 * GL's enables and sizes, not the copies.
 */
#include "functions/GLClientArrays.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cstring>

#include "vm/VirtualMachine.h"

namespace {

// How the GL tells the state of an array of each kind.
struct ArrayState {
    // The GL query names for one kind; a size of 0 means the kind has no size query, and Covers
    // and ListedBytes then take 3 components.
    GLenum enabled, pointer, size, type, stride, binding;
};
const ArrayState kStates[GLClientArrays::kKinds] = {
    {GL_VERTEX_ARRAY, GL_VERTEX_ARRAY_POINTER, GL_VERTEX_ARRAY_SIZE, GL_VERTEX_ARRAY_TYPE, GL_VERTEX_ARRAY_STRIDE,
     GL_VERTEX_ARRAY_BUFFER_BINDING},
    {GL_NORMAL_ARRAY, GL_NORMAL_ARRAY_POINTER, 0, GL_NORMAL_ARRAY_TYPE, GL_NORMAL_ARRAY_STRIDE,
     GL_NORMAL_ARRAY_BUFFER_BINDING},
    {GL_TEXTURE_COORD_ARRAY, GL_TEXTURE_COORD_ARRAY_POINTER, GL_TEXTURE_COORD_ARRAY_SIZE, GL_TEXTURE_COORD_ARRAY_TYPE,
     GL_TEXTURE_COORD_ARRAY_STRIDE, GL_TEXTURE_COORD_ARRAY_BUFFER_BINDING},
};

// The arrays a script can enable but never gives values to.
const GLenum kOtherArrays[] = {GL_COLOR_ARRAY, GL_INDEX_ARRAY, GL_EDGE_FLAG_ARRAY, GL_FOG_COORD_ARRAY,
                               GL_SECONDARY_COLOR_ARRAY};

// Bytes of one element of `size` components of the type; -1 for a type
// arrays do not take.
int64_t ElementBytes(int64_t size, GLint type) {
    // Packed types hold a whole element in one 32-bit word, whatever the size.
    if (size < 1) return -1;
    switch (type) {
    case GL_BYTE:
    case GL_UNSIGNED_BYTE: return size;
    case GL_SHORT:
    case GL_UNSIGNED_SHORT:
    case GL_HALF_FLOAT: return 2 * size;
    case GL_INT:
    case GL_UNSIGNED_INT:
    case GL_FLOAT:
    case GL_FIXED: return 4 * size;
    case GL_DOUBLE: return 8 * size;
    case GL_INT_2_10_10_10_REV:
    case GL_UNSIGNED_INT_2_10_10_10_REV:
    case GL_UNSIGNED_INT_10F_11F_11F_REV: return 4;
    default: return -1;
    }
}

}  // namespace

void GLClientArrays::Point(Kind kind, int32_t size, int32_t type, int32_t stride, const float* values, int32_t count) {
    Copy next;
    // A negative count is taken as zero. At least one float is allocated so that values is never
    // null, but bytes stays 0, and an empty copy then covers no vertex.
    const int32_t n = count > 0 ? count : 0;
    next.values.reset(new float[n > 0 ? n : 1]);
    if (n > 0) std::memcpy(next.values.get(), values, sizeof(float) * static_cast<size_t>(n));
    next.bytes = int64_t{n} * static_cast<int64_t>(sizeof(float));
    switch (kind) {
    case Vertex: glVertexPointer(size, type, stride, next.values.get()); break;
    case Normal: glNormalPointer(type, stride, next.values.get()); break;
    case TexCoord: glTexCoordPointer(size, type, stride, next.values.get()); break;
    // kKinds names no array, so the current copy is kept.
    case kKinds: return;
    }
    // The GL may have refused the call and kept the old address: the check
    // before each draw then finds it in no copy.
    m_copies[kind] = std::move(next);
}

bool GLClientArrays::Covers(Kind kind, int64_t last) const {
    const ArrayState& state = kStates[kind];
    // A disabled array is read by no draw, so it passes.
    if (!glIsEnabled(state.enabled)) return true;
    GLint binding = 0, size = 3, type = 0, stride = 0;
    glGetIntegerv(state.binding, &binding);
    if (state.size) glGetIntegerv(state.size, &size);
    glGetIntegerv(state.type, &type);
    glGetIntegerv(state.stride, &stride);
    GLvoid* pointer = nullptr;
    glGetPointerv(state.pointer, &pointer);
    const Copy& copy = m_copies[kind];
    const int64_t element = ElementBytes(size, type);
    // A bound buffer makes the pointer an offset into that buffer rather than an address in a
    // copy.
    if (binding != 0 || !copy.values || element < 0 || stride < 0) return false;
    const uintptr_t base = reinterpret_cast<uintptr_t>(copy.values.get());
    const uintptr_t address = reinterpret_cast<uintptr_t>(pointer);
    if (address < base || address - base > static_cast<uintptr_t>(copy.bytes)) return false;
    const int64_t step = stride ? stride : element;
    // Example: 12 floats make 48 bytes; size 3 of GL_FLOAT makes an element of 12 bytes; with
    // stride 0 and the pointer at the base, step is 12 and room is 36, so last may be at most 3
    // (vertices 0 to 3).
    const int64_t room = copy.bytes - static_cast<int64_t>(address - base) - element;
    return room >= 0 && last <= room / step;
}

bool GLClientArrays::CoverVertices(int64_t last) const {
    if (last < 0) return true;
    bool covered = true;
    // These kinds never get a copy, so enabling any of them fails the check.
    for (const GLenum other : kOtherArrays)
        if (glIsEnabled(other)) covered = false;
    for (int kind = 0; kind < kKinds && covered; ++kind) covered = Covers(static_cast<Kind>(kind), last);
    if (!covered) VmErrorStream() << "An enabled vertex array does not hold the vertices to draw.";
    return covered;
}

bool GLClientArrays::AnyEnabled() const {
    for (const ArrayState& state : kStates)
        if (glIsEnabled(state.enabled)) return true;
    return false;
}

int64_t GLClientArrays::ListedBytes(int64_t vertices) {
    if (vertices <= 0) return 0;
    int64_t bytes = 0;
    for (const ArrayState& state : kStates) {
        if (!glIsEnabled(state.enabled)) continue;
        GLint size = 3;
        if (state.size) glGetIntegerv(state.size, &size);
        // Each component counts as 4 bytes, with the size clamped to 1..4. For example, vertex (3)
        // plus normal (3) plus texcoord (2) gives 32 bytes a vertex, while a vertex array alone
        // gives 12, raised to 16.
        bytes += 4 * std::clamp<GLint>(size, 1, 4);
    }
    return vertices * std::max<int64_t>(bytes, 16);
}

GLClientArrays& GLClientArrays::Shared() {
    // Built on the first call and shared by every later caller.
    static GLClientArrays arrays;
    return arrays;
}
