// Procedural shapes from arbitrary numbers: a code, a bounded segment count
// and eight parameters. Every group range lies inside the triangles and
// every index inside the vertices.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "meshes/VRNewMesh.h"
#include "meshes/procedural/Cilindro.h"
#include "meshes/procedural/Tubo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int32_t head[2] = {0, 0};
    float p[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    std::memcpy(head, data, size < sizeof head ? size : sizeof head);
    if (size > sizeof head) std::memcpy(p, data + sizeof head, size - sizeof head < sizeof p ? size - sizeof head : sizeof p);
    const int32_t code = head[0] % 20;
    const int32_t segments = head[1] % 200;
    VRNewMesh mesh;
    if (mesh.CreateProcedural(code, segments, p) != 0) std::abort();
    int32_t subsets = 0, vertices = 0, triangles = 0;
    mesh.GetInformation(&subsets, &vertices, &triangles, nullptr, nullptr);
    if (mesh.GetFrames() != 1 || triangles < 0 || vertices < 0) std::abort();
    // The shape's own arrays, checked before they reach a mesh.
    Tubo tube(p[0], p[1], p[2], static_cast<int32_t>(segments & 1), segments);
    tube.Build(nullptr);
    for (int32_t idx : tube.triangles)
        if (idx < 0 || idx >= tube.VertexCount()) std::abort();
    for (int32_t g = 0; g < tube.GroupCount(); ++g) {
        const int32_t first = tube.groupRanges[2 * g], count = tube.groupRanges[2 * g + 1];
        if (first < 0 || count < 0 || first + count > tube.TriangleCount()) std::abort();
    }
    return 0;
}
