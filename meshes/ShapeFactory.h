// The shape parameters a script's procedural factory holds, and the meshes
// it makes of them: one procedural shape per method, its segment count
// raised to the shape's minimum unless asked not to, placed by the pivot
// mode.
#pragma once

#include <cstdint>
#include <memory>

#include "meshes/VRNewMesh.h"

struct ShapeFactory {
    enum Shape {
        kArch,
        kBox,
        kCircle,
        kColumn,
        kCone,
        kConeFrustum,
        kCrossVault,
        kCylinder,
        kHole,
        kPlane,
        kPyramid,
        kSphere,
        kTube,
    };

    // The shape with the factory's parameters; `raw` takes the segment
    // count as set, below the shape's minimum too.
    std::unique_ptr<VRNewMesh> Create(Shape shape, bool raw) const;
    // The outline (x, y pairs; an odd last float is left out) made a prism
    // of the factory's height, its walls turned unless the outline is
    // clockwise; not placed.
    std::unique_ptr<VRNewMesh> CreateExtrusion(const float* outline, int32_t floats) const;

    float width = 1.0f;
    float height = 1.0f;
    float depth = 1.0f;
    float radius = 1.0f;
    float radius2 = 0.8f;
    int32_t segments = 5;
    bool doubleSided = false;
    bool capped = true;
    bool smooth = true;
    bool clockwise = true;
    float slice = 1.0f;
    // 1: the shape's own offset; 2: moved by half its width and depth as
    // well; 3: by half its height down; any other: not moved.
    int32_t pivotMode = 1;
};
