// Procedural shapes from arbitrary numbers: a code, a segment count below 64
// and eight parameters, through a mesh and through the shapes' own arrays
// (tube, column, arch, hole plate, cross vault): every group range lies
// inside the triangles and every index inside the vertices.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "ProceduralShapeCheck.h"
#include "meshes/VRNewMesh.h"
#include "meshes/procedural/Arcosemi.h"
#include "meshes/procedural/Colonnab.h"
#include "meshes/procedural/Loggiata.h"
#include "meshes/procedural/Oblo.h"
#include "meshes/procedural/Tubo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int32_t head[2] = {0, 0};
    float p[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    std::memcpy(head, data, size < sizeof head ? size : sizeof head);
    if (size > sizeof head) std::memcpy(p, data + sizeof head, size - sizeof head < sizeof p ? size - sizeof head : sizeof p);
    const int32_t code = head[0] % 20;
    // Up to 63 segments: a box of that many is already some 48,000
    // triangles, and small shapes keep the runs many.
    const int32_t segments = head[1] % 64;
    VRNewMesh mesh;
    if (mesh.CreateProcedural(code, segments, p) != 0) std::abort();
    int32_t subsets = 0, vertices = 0, triangles = 0;
    mesh.GetInformation(&subsets, &vertices, &triangles, nullptr, nullptr);
    if (mesh.GetFrames() != 1 || triangles < 0 || vertices < 0) std::abort();
    // The shapes' own arrays, checked before they reach a mesh.
    const int32_t flag = segments & 1;
    Tubo tube(p[0], p[1], p[2], flag, segments);
    Colonnab column(p[0], p[1], flag, segments);
    Arcosemi arch(p[0], p[1], p[2], segments);
    Oblo plate(p[0], p[1], static_cast<uint8_t>(flag), segments);
    Loggiata vault(p[0], p[1], segments);
    tube.Build(nullptr);
    column.Build(nullptr);
    arch.Build(nullptr);
    plate.Build(nullptr);
    vault.Build(nullptr);
    for (const Poligoni* shape : {static_cast<const Poligoni*>(&tube), static_cast<const Poligoni*>(&column),
                                  static_cast<const Poligoni*>(&arch), static_cast<const Poligoni*>(&plate),
                                  static_cast<const Poligoni*>(&vault)})
        CheckShape(*shape);
    return 0;
}
