/*
 * Turns an axis-aligned min/max box and a column-major 4x4 matrix into an oriented box, tests two
 * such boxes for overlap and draws one as a wireframe. Set runs SetFromMinMax then Transform; the
 * latter reads the local centre and half extents the former stores. Transform leaves the three
 * members that Overlaps and Draw use: the axis rows, the world centre and the scaled half extents.
 */
#include "meshes/VROrientedBox.h"

#include <GL/gl.h>

#include <cmath>
#include <cstring>

#include "scene/EngineMath.h"
#include "scene/GLListCalls.h"

void ObbVectorSubtract(const float* a, const float* b, float* out) {
    for (int i = 0; i < 3; ++i) out[i] = a[i] - b[i];
}

// Axis k sits in r[3k..3k+2]; v's components weight the axes, taking a vector from the box's frame
// to world space.
void ObbRotateVector(const float* r, const float* v, float* out) {
    for (int i = 0; i < 3; ++i) out[i] = v[0] * r[i] + v[1] * r[i + 3] + v[2] * r[i + 6];
}

// Dots v with each axis, taking a world vector into the box's frame; the axes being orthonormal
// makes this the inverse of ObbRotateVector.
void ObbInverseRotateVector(const float* r, const float* v, float* out) {
    for (int i = 0; i < 3; ++i) out[i] = r[3 * i] * v[0] + r[3 * i + 1] * v[1] + r[3 * i + 2] * v[2];
}

// out[3i+j] is the dot of a's axis i with b's axis j, so B's axes are expressed in A's frame.
void ObbRelativeRotation(const float* a, const float* b, float* out) {
#pragma GCC unroll 3
    for (int i = 0; i < 3; ++i)
#pragma GCC unroll 3
        for (int j = 0; j < 3; ++j)
            out[3 * i + j] = a[3 * i] * b[3 * j] + a[3 * i + 1] * b[3 * j + 1] + a[3 * i + 2] * b[3 * j + 2];
}

VROrientedBox::VROrientedBox(const VRBoundingBox& box, const float* matrix) { Set(box, matrix); }

void VROrientedBox::Set(const VRBoundingBox& box, const float* matrix) {
    SetFromMinMax(box.min, box.max);
    Transform(matrix);
}

// Stores only local values; the world-space members stay stale until Transform runs.
void VROrientedBox::SetFromMinMax(const float* min, const float* max) {
    for (int k = 0; k < 3; ++k) {
        localCentre[k] = (min[k] + max[k]) / 2.0f;
        localHalfExtents[k] = (max[k] - min[k]) / 2.0f;
    }
}

namespace {

// Fills the axes of zero length (flags in `missing`) with unit vectors
// square to the others, so that the rotation stays orthonormal.
void CompleteAxes(float* axis, const bool* missing) {
    int count = 0;
    for (int k = 0; k < 3; ++k) count += missing[k];
    if (count == 3) {
        MatrixIdentity3(axis);
        return;
    }
    if (count == 2) {
        // Any unit vector square to the one axis, then the third.
        const int kept = !missing[0] ? 0 : !missing[1] ? 1 : 2;
        const float* u = axis + 3 * kept;
        float* v = axis + 3 * ((kept + 1) % 3);
        float* w = axis + 3 * ((kept + 2) % 3);
        const float ax = std::fabs(u[0]), ay = std::fabs(u[1]), az = std::fabs(u[2]);
        const float least[3] = {ax <= ay && ax <= az ? 1.0f : 0.0f, ay < ax && ay <= az ? 1.0f : 0.0f,
                                az < ax && az < ay ? 1.0f : 0.0f};
        VectorCross(u, least, v);
        VectorNormalize(v, 3);
        // u and v are unit and square to each other, so w needs no normalizing, and the cyclic
        // order keeps the frame right-handed.
        VectorCross(u, v, w);
        return;
    }
    // One missing axis is the cross of the other two in cyclic order, e.g. axis 1 = axis 2 × axis
    // 0.
    for (int k = 0; k < 3; ++k) {
        if (!missing[k]) continue;
        float* a = axis + 3 * k;
        VectorCross(axis + 3 * ((k + 1) % 3), axis + 3 * ((k + 2) % 3), a);
        VectorNormalize(a, 3);
    }
}

}  // namespace

void VROrientedBox::Transform(const float* m) {
    bool missing[3] = {false, false, false};
    for (int k = 0; k < 3; ++k) {
        // Column k of the matrix is axis k times its scale; the translation is m[12..14].
        const float* column = m + 4 * k;
        const float s = std::sqrt(column[0] * column[0] + column[1] * column[1] + column[2] * column[2]);
        float* axis = rotation + 3 * k;
        // A zero or non-finite length cannot give a direction, so that axis is rebuilt afterwards.
        if (s > 0.0f && std::isfinite(s)) {
            for (int i = 0; i < 3; ++i) axis[i] = column[i] / s;
        } else {
            missing[k] = true;
        }
        // A missing axis flattens the box along it; a column (0,2,0) instead gives axis (0,1,0)
        // and doubles that half extent and centre component.
        const float scale = missing[k] ? 0.0f : s;
        scaledCentre[k] = localCentre[k] * scale;
        scaledHalfExtents[k] = localHalfExtents[k] * scale;
    }
    if (missing[0] || missing[1] || missing[2]) CompleteAxes(rotation, missing);
    ObbRotateVector(rotation, scaledCentre, worldCentre);
    for (int i = 0; i < 3; ++i) worldCentre[i] += m[12 + i];
}

bool VROrientedBox::Overlaps(const VROrientedBox& other) const {
    const float* a = scaledHalfExtents;
    const float* b = other.scaledHalfExtents;
    float r[9], absR[9], d[3], t[3];
    ObbRelativeRotation(rotation, other.rotation, r);
    ObbVectorSubtract(worldCentre, other.worldCentre, d);
    // t is the centre offset in A's frame, which every test below projects.
    ObbInverseRotateVector(rotation, d, t);
    // The small constant keeps nearly parallel axes, whose cross products
    // are close to zero, from separating boxes that touch.
#pragma GCC unroll 9
    for (int k = 0; k < 9; ++k) absR[k] = std::fabs(r[k]) + 0.0001f;

    // A's axes, then B's.
    auto separatesA = [&](int i) {
        // B's radius on A's axis i sums B's half extents weighted by how far each of B's axes
        // leans onto it.
        return std::fabs(t[i]) > a[i] + b[0] * absR[3 * i] + b[1] * absR[3 * i + 1] + b[2] * absR[3 * i + 2];
    };
    auto separatesB = [&](int j) {
        // The offset's component along B's axis j, read through the relative rotation.
        return std::fabs(t[0] * r[j] + t[1] * r[3 + j] + t[2] * r[6 + j]) >
               a[0] * absR[j] + a[1] * absR[3 + j] + a[2] * absR[6 + j] + b[j];
    };
    if (separatesA(0) || separatesA(1) || separatesA(2) || separatesB(0) || separatesB(1) || separatesB(2))
        return false;
    // A_i x B_j; i1, i2 (and j1, j2) are the other two indexes in cyclic
    // order.
    auto separates = [&](int i, int i1, int i2, int j, int j1, int j2) {
        const float ra = a[i1] * absR[3 * i2 + j] + a[i2] * absR[3 * i1 + j];
        const float rb = b[j1] * absR[3 * i + j2] + b[j2] * absR[3 * i + j1];
        return std::fabs(t[i2] * r[3 * i1 + j] - t[i1] * r[3 * i2 + j]) > ra + rb;
    };
    return !(separates(0, 1, 2, 0, 1, 2) || separates(0, 1, 2, 1, 2, 0) || separates(0, 1, 2, 2, 0, 1) ||
             separates(1, 2, 0, 0, 1, 2) || separates(1, 2, 0, 1, 2, 0) || separates(1, 2, 0, 2, 0, 1) ||
             separates(2, 0, 1, 0, 1, 2) || separates(2, 0, 1, 1, 2, 0) || separates(2, 0, 1, 2, 0, 1));
}

void VROrientedBox::Draw(uint8_t highlight) const {
    // No scale goes into this matrix, because the half extents drawn below are already scaled.
    float m[16] = {};
    for (int k = 0; k < 3; ++k) std::memcpy(m + 4 * k, rotation + 3 * k, 3 * sizeof(float));
    std::memcpy(m + 12, worldCentre, 3 * sizeof(float));
    m[15] = 1.0f;
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glMultMatrixf(m);

    GLint modes[2];
    glGetIntegerv(GL_POLYGON_MODE, modes);
    const bool culling = glIsEnabled(GL_CULL_FACE), lighting = glIsEnabled(GL_LIGHTING);
    // Both faces must be outlines, and unlit, unculled quads keep every edge visible in the set
    // colour.
    if (modes[0] != GL_LINE || modes[1] != GL_LINE) glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    if (culling) glDisable(GL_CULL_FACE);
    if (lighting) glDisable(GL_LIGHTING);
    float colour[4];
    glGetFloatv(GL_CURRENT_COLOR, colour);
    if (highlight)
        glColor3f(0.0f, 0.1f, 1.0f);
    else
        glColor3f(0.0f, 1.0f, 0.1f);

    const float* h = scaledHalfExtents;
    // Corner c has x, y, z at +h for bits 1, 2, 4 of c.
    auto corner = [h](int c) { glVertex3f(c & 1 ? h[0] : -h[0], c & 2 ? h[1] : -h[1], c & 4 ? h[2] : -h[2]); };
    static const int kFaces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {1, 3, 7, 5}, {3, 2, 6, 7}, {2, 0, 4, 6}};
    glBegin(GL_QUADS);
    for (const auto& face : kFaces)
        for (int c : face) corner(c);
    glEnd();
    // Six faces of four corners each.
    EngineGL::Drew(24);

    glColor4fv(colour);
    // GL_POLYGON_MODE answers front then back.
    if (modes[0] != GL_LINE) glPolygonMode(GL_FRONT, static_cast<GLenum>(modes[0]));
    if (modes[1] != GL_LINE) glPolygonMode(GL_BACK, static_cast<GLenum>(modes[1]));
    if (lighting) glEnable(GL_LIGHTING);
    if (culling) glEnable(GL_CULL_FACE);
    glPopMatrix();
}
