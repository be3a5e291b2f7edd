#pragma once

#include <cstdint>
#include <string>
#include <vector>

class VRNewMesh;

// The common base of every procedural shape: flat arrays where triangle t
// owns vertices 3t, 3t+1 and 3t+2, and named contiguous groups of
// triangles.
class Poligoni {
public:
    Poligoni() = default;
    virtual ~Poligoni() = default;
    Poligoni(const Poligoni&) = delete;
    Poligoni& operator=(const Poligoni&) = delete;

    // Sizes every array for `triangles` triangles (V = 3T). False, nothing
    // allocated, when the count is negative or above kMaxShapeTriangles; the
    // count asked for is kept in `requested`.
    bool Allocate(int64_t triangles);
    void AddGroup(const char* name, int32_t first, int32_t count);

    int32_t VertexCount() const { return static_cast<int32_t>(positions.size() / 3); }
    int32_t TriangleCount() const { return static_cast<int32_t>(triangles.size() / 3); }
    int32_t GroupCount() const { return static_cast<int32_t>(groupNames.size()); }

    // Copies the other shape's vertices to 3a onward and its triangles to
    // a onward (indexes moved by 3a); returns a + the other's T. The arrays
    // must already hold room for them.
    int32_t Append(const Poligoni& other, int32_t a);
    // A disc cap of `segments` triangles at height y facing up (1) or down
    // (0), appended at triangle `at` as the group `name`.
    void AppendCap(const char* name, float y, float radius, uint8_t up, int32_t segments, int32_t at);
    // Hands the arrays to the mesh's SetGeometry and releases them; nothing
    // for a null mesh.
    void TransferToMesh(VRNewMesh* mesh);

    // (x, y, z, 1) times the column-major matrix: into `point`, or into out.
    void TransformPoint(const float* m, float x, float y, float z);
    static void TransformPoint(const float* m, float x, float y, float z, float* out);
    // Divides by the length; a zero vector stays zero.
    static void Normalize(float* v);

    uint8_t smooth = 1;
    float point[4] = {0, 0, 0, 0};
    float matrix[16] = {};
    int32_t segments = 20;
    std::vector<float> positions;   // 3 per vertex
    std::vector<float> texCoords;   // 2 per vertex
    std::vector<int32_t> triangles;  // 3 per triangle
    std::vector<int32_t> textureIndexes;  // 3 per triangle
    std::vector<float> normals;     // 3 per vertex
    std::vector<int32_t> groupRanges;  // first triangle, count
    std::vector<std::string> groupNames;  // at most 254 bytes each
    int64_t requested = 0;  // triangles last asked of Allocate
    bool tooLarge = false;
};

// The value of pi every builder uses.
constexpr double kShapePi = 3.141592653589;

// The angle of step i of n, in radians, and the point of radius r at
// height y on it (theta 0 on +z, growing toward +x).
double ShapeAngle(int32_t i, int32_t n);
void RevolvedPoint(float r, float y, int32_t i, int32_t n, float* out);
// The unit outward horizontal direction of step i (zero for radius 0).
void RevolvedNormal(float r, int32_t i, int32_t n, float* out);
// Segment counts below 0 build with 20.
int32_t ShapeSegments(int32_t n);
// perCell * n * n triangles of an n by n grid, saturating instead of
// overflowing (Allocate then refuses the count).
int64_t GridTriangles(int64_t perCell, int32_t n);
