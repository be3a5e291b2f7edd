#pragma once

#include "meshes/procedural/Poligoni.h"

// A square plate |x| <= R, |y| <= R between z = 0 and z = -D, pierced by
// the circular hole of radius R about the z axis, with an outer frame of
// four faces when asked.
class Oblo : public Poligoni {
public:
    // The depth without its sign; segment counts from -4 down build with 20
    // (from -3 to -1 they give no hole, as 0 to 3 do).
    Oblo(float radius, float depth, uint8_t frame, int32_t segments);
    void Build(VRNewMesh* mesh);

    float depth;
    float radius;
    float corners[4][2];
    float frontTexture[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    float backTexture[4][2] = {{1, 0}, {1, 1}, {0, 1}, {0, 0}};
    uint8_t frame;
};
