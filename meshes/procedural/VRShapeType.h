#pragma once

#include <cstdint>

// The procedural shape codes (a plain int in every interface).
using VRShapeType = int32_t;

enum : VRShapeType {
    kShapeArch = 0,
    kShapeDisc = 1,
    kShapeCylinder = 2,
    kShapeColumn = 3,
    kShapeCone = 4,
    kShapeFrustum = 5,
    kShapeVault = 6,
    kShapeHolePlate = 7,
    kShapePyramid = 8,
    kShapeBox = 9,
    kShapeRectangle = 10,
    kShapeSphere = 11,
    kShapeTube = 12,
    kShapeFlatCylinder = 13,
    kShapeFlatCone = 14,
    kShapeFlatFrustum = 15,
    kShapeExtrusion = 16,
};

// A shape of more triangles than this is not built.
constexpr int64_t kMaxShapeTriangles = 4194304;

// Float flag or count to int: truncation toward zero; NaN and values
// outside the int range give the most negative int.
int32_t ShapeParamToInt(float value);
