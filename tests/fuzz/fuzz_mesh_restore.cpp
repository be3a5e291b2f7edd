// Reads arbitrary bytes as a mesh dump, with materials from a stream that
// can tell its length and without them from one that cannot, into a mesh
// that holds a quad. A block that is taken must dump again to bytes that
// restore to the same dump, and the geometry code that walks subsets,
// triangles and texture indexes must survive what it holds.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "meshes/MeshLoader.h"
#include "meshes/VRNewMesh.h"
#include "scene/EngineServices.h"

namespace {

int Quiet(const char*) { return 0; }

// A stream that cannot seek, as a pipe.
class OneWayBuffer : public std::streambuf {
public:
    OneWayBuffer(const uint8_t* data, size_t size) : m_bytes(reinterpret_cast<const char*>(data), size) {
        setg(m_bytes.data(), m_bytes.data(), m_bytes.data() + m_bytes.size());
    }

private:
    std::string m_bytes;
};

void UsedMesh(VRNewMesh& m) {
    const float positions[] = {-2, -1, 0, 2, -1, 0, 2, 3, 0, -2, 3, 0};
    const int32_t triangles[] = {0, 1, 2, 0, 2, 3};
    const int32_t ranges[] = {0, 2};
    const std::string names[] = {"Quad"};
    VRMeshGeometry g;
    g.vertexCount = 4;
    g.positions = {positions, 12};
    g.triangleCount = 2;
    g.triangles = {triangles, 6};
    g.groupCount = 1;
    g.groupRanges = {ranges, 2};
    g.groupNames = {names, 1};
    m.SetGeometry(g);
}

std::string DumpOf(const VRNewMesh& m, uint8_t withMaterials) {
    std::ostringstream out;
    if (!m.Dump(out, withMaterials)) __builtin_trap();
    return out.str();
}

void Exercise(VRNewMesh& m, uint8_t withMaterials) {
    const std::string dump = DumpOf(m, withMaterials);
    VRNewMesh again;
    std::istringstream in(dump);
    if (!again.Restore(in, withMaterials) || DumpOf(again, withMaterials) != dump) __builtin_trap();

    float radius, centre[3];
    for (int32_t i = -1; i <= m.SubsetCount(); ++i) m.SubsetGetBoundingSphere(i, &radius, centre);
    m.ComputeSubsetBoundingBoxes();
    MeshLoader::ComputeFaceNormals(m);
    m.Mirror(1);
    m.Translate(1, 2, 3);
    if (m.vertexCount < 5000 && m.triangleCount < 5000 && m.SubsetCount() < 500) m.Append(m, 1, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        SetEngineErrorHandler(Quiet);
        SetEngineWarningHandler(Quiet);
        return true;
    }();
    (void)quiet;

    {
        VRNewMesh m;
        UsedMesh(m);
        std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
        if (m.Restore(in, 1)) Exercise(m, 1);
    }
    {
        VRNewMesh m;
        UsedMesh(m);
        OneWayBuffer buffer(data, size);
        std::istream in(&buffer);
        if (m.Restore(in, 0)) Exercise(m, 0);
    }
    return 0;
}
