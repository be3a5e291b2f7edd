// Skeleton character files written from a description: a header, the
// material section as text, and numbered objects with their transform,
// vertices, skin influences, texture coordinates, groups and controller.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qemtest {

struct SkelGroup {
    int32_t number = 0;  // the "NEWGROUP:" value
    std::vector<std::array<int32_t, 3>> triangles;
    // Written after the triangle of the same position ("TI:" lines).
    std::vector<std::array<int32_t, 3>> textureTriangles;
};

struct SkelObject {
    int32_t number = -1;  // -1: its position in the file
    std::string name = "Bone";
    int32_t parent = -1;
    // Three axes, the translation, the object scale.
    std::array<float, 15> tm = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1};
    int32_t material = -1;
    std::vector<float> vertices;  // x, y, z per vertex
    int32_t vertexCount = -1;     // the "V_List:" count; -1: the vertices written
    // What follows "SKIN:" (no line when empty): "N", or "Y" and the
    // influence records.
    std::string skin;
    std::vector<float> texCoords;  // u, v per coordinate
    std::vector<SkelGroup> groups;
    int32_t faces = -1;  // the "I_List:" count; -1: the triangles written
    // Put in place of the written groups when not empty.
    std::string rawGroups;
    // What follows "Anim_Ctrl:": "N", or "Y" and key blocks up to "}".
    std::string controller = "N";
};

struct SkelFile {
    std::string header;  // before "NObj:" (e.g. the H-Anim tag)
    int32_t objectCount = -1;  // -1: the objects written
    int32_t frames = 2;
    std::string mode = "Keyframe";
    std::string materials;  // "MatCount:" up to "ENDMATERIALS"
    std::vector<SkelObject> objects;
};

std::string SkeletonFileText(const SkelFile& file);

// A rigid bone at (x, y, z) of its parent's frame ("SKIN: N"), its mesh one
// triangle (0, 0, 0) (1, 0, 0) (0, 1, 0).
SkelObject SegmentObject(const char* name, int32_t parent, float x, float y, float z);

// The character most tests start from (alternative names, a skin):
//   0 "Hips"          root child, joint (0, 1, 0), a 4-wide box mesh (x
//                     -2..2, y -0.5..0.5, z -1..1); positions (1, 2, 3) and
//                     (4, 5, 6) for frames 0 and 1
//   1 "Spine"         child of Hips, joint (0, 1, 0), turned a quarter turn
//                     about z; frame 1 turns it by -90 degrees about z
//   2 "LeftShoulder"  child of Spine, joint (1, 0, 0) in Spine's frame
//   3 "Body"          the skin: 3 vertices weighed by 6, 3 and 1 pairs;
//                     groups 0 (with texture triangles) and 3 in the Multi
//                     block
// Materials: block 0 "Sh: 0.25", "Tr: 0.4", "SI: 0.2 0.3 0.4", one diffuse
// key (0, 1, 0, 0) and opacity keys (0, 1), (10, 0.5); block 1
// Multi with 4 sub-materials of diffuse blue 0.1, 0.2, 0.3, 0.4 and "Tr: 0".
// Two frames.
SkelFile SkeletonFixture();

// An H-Anim skeleton: HumanoidRoot, vt1 (its child), l_elbow (vt1's child).
SkelFile HAnimFixture();

// An H-Anim arm with a skin, laid along x in the plane z = 0:
//   0 "HumanoidRoot"  root child at the origin
//   1 "l_shoulder"    child of HumanoidRoot at the origin
//   2 "l_elbow"       child of l_shoulder at (2, 0, 0)
//   3 "Skin"          the skin: vertices 0..7 at x = 0, 0, 1, 1, 2, 2, 4, 4
//                     and y = -0.5, 0.5 alternately; 0..3 weighed by the
//                     shoulder alone, 4 and 5 half by the shoulder and half
//                     by the elbow, 6 and 7 by the elbow alone. Group 0 (the
//                     upper arm, x 0..2, four triangles) and group 1 (the
//                     forearm, x 2..4, two triangles), facing +z.
// Both segment meshes are boxes of x 0..2, y and z -0.2..0.2 in their
// bone's frame. Materials: one Multi block of two emissive sub-materials,
// red (the segments and the upper arm) and green (the forearm).
SkelFile ArmSkinFixture();
// The skin line of ArmSkinFixture's skin object: "Y" and one record per
// vertex, from (bone, weight) pairs per vertex.
std::string SkinRecords(const std::vector<std::vector<std::pair<int32_t, float>>>& influences);

}  // namespace qemtest
