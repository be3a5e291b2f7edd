/*
 * Keeps an axis-aligned box as its two corners and a radius word, and grows it point by point
 * (StartAt with the first point, then Grow for each of the others). Its centre, its half diagonal
 * and drawing come from the corners; a dump writes and reads the seven values in the order max,
 * min, radius.
 */
#include "meshes/VRBoundingBox.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

#include "scene/EngineServices.h"
#include "scene/GLListCalls.h"

// Resets to the member defaults, so all seven values become 0.
void VRBoundingBox::Init() { *this = VRBoundingBox(); }

void VRBoundingBox::CopyFrom(const VRBoundingBox& other) { *this = other; }

// Must precede Grow; starting from Init's zeros instead would always keep the origin inside the
// box.
void VRBoundingBox::StartAt(const float* p) {
    std::copy_n(p, 3, max);
    std::copy_n(p, 3, min);
}

void VRBoundingBox::Grow(const float* p) {
    for (int i = 0; i < 3; ++i) {
        if (p[i] > max[i]) max[i] = p[i];
        if (p[i] < min[i]) min[i] = p[i];
    }
}

void VRBoundingBox::Centre(float* out) const {
    for (int i = 0; i < 3; ++i) out[i] = (max[i] + min[i]) / 2.0f;
}

// From (0,0,0) to (2,2,2), each half is 1, giving sqrt(3).
float VRBoundingBox::HalfDiagonal() const {
    float sum = 0.0f;
    for (int i = 0; i < 3; ++i) {
        const float half = (max[i] - min[i]) / 2.0f;
        sum += half * half;
    }
    return std::sqrt(sum);
}

void VRBoundingBox::Draw(int32_t flags) const {
    const float X = max[0], Y = max[1], Z = max[2], x = min[0], y = min[1], z = min[2];
    // One strip over all twelve edges (some twice).
    const float strip[16][3] = {{X, Y, Z}, {x, Y, Z}, {x, y, Z}, {X, y, Z}, {X, Y, Z}, {X, Y, z},
                                {X, y, z}, {X, y, Z}, {X, y, z}, {x, y, z}, {x, y, Z}, {x, y, z},
                                {x, Y, z}, {X, Y, z}, {x, Y, z}, {x, Y, Z}};
    glDisable(GL_LIGHTING);
    glColor3f(1, 1, 1);
    glBegin(GL_LINE_STRIP);
    for (const auto& corner : strip) glVertex3fv(corner);
    glEnd();
    EngineGL::Drew(16);
    // Bit 0 adds translucent faces, with culling off and blending on while they are drawn.
    if (flags & 1) {
        glColor4f(1, 0.3f, 0, 0.3f);
        glDisable(GL_CULL_FACE);
        glEnable(GL_BLEND);
        DrawFaces();
        glEnable(GL_CULL_FACE);
        glDisable(GL_BLEND);
    }
    // Lighting is switched on at the end whatever its state was before.
    glEnable(GL_LIGHTING);
}

void VRBoundingBox::DrawFaces() const {
    const float X = max[0], Y = max[1], Z = max[2], x = min[0], y = min[1], z = min[2];
    const float faces[6][4][3] = {
        {{x, y, Z}, {X, y, Z}, {X, Y, Z}, {x, Y, Z}},  // +z
        {{X, y, z}, {x, y, z}, {x, Y, z}, {X, Y, z}},  // -z
        {{X, y, Z}, {X, y, z}, {X, Y, z}, {X, Y, Z}},  // +x
        {{x, y, z}, {x, y, Z}, {x, Y, Z}, {x, Y, z}},  // -x
        {{x, Y, Z}, {X, Y, Z}, {X, Y, z}, {x, Y, z}},  // +y
        {{x, y, z}, {X, y, z}, {X, y, Z}, {x, y, Z}},  // -y
    };
    glBegin(GL_QUADS);
    for (const auto& face : faces)
        for (const auto& corner : face) glVertex3fv(corner);
    glEnd();
    EngineGL::Drew(24);
}

bool VRBoundingBox::Dump(std::ostream& out) const {
    // Writes stop at the first failing one.
    return StreamWriteInts(out, max, 3) && StreamWriteInts(out, min, 3) && StreamWriteInt(out, &radius);
}

bool VRBoundingBox::Restore(std::istream& in) {
    VRBoundingBox read;
    // Reads go into a temporary box, so a failure partway leaves this one unchanged.
    if (!StreamReadInts(in, read.max, 3) || !StreamReadInts(in, read.min, 3) || !StreamReadInt(in, &read.radius))
        return false;
    *this = read;
    return true;
}
