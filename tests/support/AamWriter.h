// AAM model files written from a description, as text or as the BINARY
// twin that stores the same numbers raw.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace qemtest {

struct AamFace {
    std::array<int32_t, 4> corners;  // a, b, c, smoothing groups
    std::vector<std::array<int32_t, 3>> textureFaces;
};
struct AamGroup {
    int32_t value = 0;  // the "NEWGROUP:" value
    std::vector<AamFace> faces;
    // The shader index written after the value; none when below -1.
    int32_t shader = -2;
};
struct AamObject {
    int32_t number = -1;  // -1: its position in the model
    std::string name = "Box";
    std::string userProperties;  // no "UserProp:" line when empty
    int32_t material = 0;
    std::vector<std::vector<float>> frames;  // x, y, z per vertex, one list per frame
    std::vector<float> texCoords;
    std::string extra;  // text put before "TV_List:" (colours, attributes)
    std::vector<AamGroup> groups;
};
struct AamModel {
    // One block "Red": ambient (0.1, 0.2, 0.3), diffuse red, "Tr: 0.25",
    // "Sh: 0.5", no textures.
    std::string materials = "MatCount: 1\nName: Red\nClass: Standard\n"
                            "Am: 0.1 0.2 0.3\nDi: 1 0 0\nSp: 0.5 0.5 0.5\nTr: 0.25\nSh: 0.5\nTx: N\nTS: N\n}\n";
    std::vector<AamObject> objects;
    int32_t frames = 1;
};

// 4 raw little-endian bytes.
void PutWord(std::string& out, uint32_t bits);
void PutFloat(std::string& out, float value);

// The file's bytes. Text numbers are written with %g, so a twin compares
// equal only for values %g writes exactly.
std::string AamFile(const AamModel& model, bool binary);

// One object "Box" (user properties mass=2 kind="crate", material block 0)
// of 4 vertices, 4 texture vertices and 2 faces in one group.
AamModel AamQuad();

// AamQuad and a second object numbered 5 where 1 is due ("Other", on
// "MatID: -1").
AamModel AamQuadAndWrongObject();

// One object of one triangle, 2 frames (the second list 1 higher in z),
// texture coordinates, smoothing groups 7.
AamModel AamTwoFrames();

// A grid of n x n quads (2 n^2 triangles, (n + 1)^2 vertices) in one
// object and group, with texture coordinates.
AamModel AamGrid(int32_t n);

}  // namespace qemtest
