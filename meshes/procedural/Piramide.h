#pragma once

#include "meshes/procedural/Poligoni.h"

// A square pyramid on the base (0, 0, 0)-(W, 0, -W), its apex above the
// base's centre.
class Piramide : public Poligoni {
public:
    // The width and height are taken without their signs.
    Piramide(float width, float height);
    void Build(VRNewMesh* mesh);

    float height;
    float width;
    float base[4][3];
    float apex[3];
};
