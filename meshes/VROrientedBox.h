// A box placed by a model matrix: an axis-aligned box of a mesh turned,
// scaled and moved into the world, for box-against-box tests of nodes,
// characters and bones.
//
// 3x3 matrices here are 9 floats holding their columns one after another
// (column k at entries 3k..3k+2); a rotation's columns are the box's unit
// axes in world coordinates.
#pragma once

#include <cstdint>

#include "meshes/VRBoundingBox.h"

// out = a - b.
void ObbVectorSubtract(const float* a, const float* b, float* out);
// out = R v.
void ObbRotateVector(const float* r, const float* v, float* out);
// out = R^T v: the components of v along R's columns.
void ObbInverseRotateVector(const float* r, const float* v, float* out);
// out[3i + j] = column i of A . column j of B.
void ObbRelativeRotation(const float* a, const float* b, float* out);

struct VROrientedBox {
    float localCentre[3] = {};
    float localHalfExtents[3] = {};
    // The local values times the matrix's scale along each axis.
    float scaledCentre[3] = {};
    float scaledHalfExtents[3] = {};
    float worldCentre[3] = {};
    // The box's axes: x axis, y axis, z axis.
    float rotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

    VROrientedBox() = default;
    // Set.
    VROrientedBox(const VRBoundingBox& box, const float* matrix);

    // The box between the corners of `box`, placed by the column-major 4x4
    // `matrix`.
    void Set(const VRBoundingBox& box, const float* matrix);
    void SetFromMinMax(const float* min, const float* max);
    // Takes each axis's scale from the length of the matrix's column and
    // the axis from its direction. A column of length 0 flattens the box
    // along that axis (extent 0) and gets a unit axis square to the others.
    void Transform(const float* matrix);
    // The boxes overlap or touch (separating-axis test over the 15 axes).
    bool Overlaps(const VROrientedBox& other) const;
    // Outlines the box's faces in blue (highlighted) or green, leaving the
    // GL state as it found it.
    void Draw(uint8_t highlight) const;
};
