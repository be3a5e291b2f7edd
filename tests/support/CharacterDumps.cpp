/*
 * Builds small characters in code, turns a character into its dump bytes, and patches those bytes
 * for tests that feed altered dumps back. SampleCharacter and AnimatedCharacter fill the parent
 * list, the node tree under the root and the tracks; SampleCharacter also fills meshes through
 * MakeBoxMesh. CharacterDump writes through the character's own Dump. ParentsOffset and SetWordAt
 * then find and overwrite words in the result.
 */
#include "support/CharacterDumps.h"

#include <cstring>
#include <sstream>
#include <vector>

#include "characters/VRCharacter.h"

namespace qemtest {

bool MakeBoxMesh(VRNewMesh& mesh, const float* min, const float* max, const std::string& name) {
    // Bit k of the corner number picks max or min on axis k: corner 5 (binary 101) is (max x, min
    // y, max z). The triangle list below indexes these eight corners, two triangles per face.
    std::vector<float> positions;
    for (int corner = 0; corner < 8; ++corner)
        for (int k = 0; k < 3; ++k) positions.push_back((corner >> k) & 1 ? max[k] : min[k]);
    const std::vector<int32_t> triangles = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                                            2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
    const std::vector<int32_t> ranges = {0, 12};
    const std::vector<std::string> names = {name};
    VRMeshGeometry g;
    g.vertexCount = 8;
    g.positions = positions;
    g.triangleCount = 12;
    g.triangles = triangles;
    g.groupCount = 1;
    g.groupRanges = ranges;
    g.groupNames = names;
    // Success means SetGeometry returned zero.
    return mesh.SetGeometry(g) == 0;
}

std::unique_ptr<VRCharacter> SampleCharacter() {
    auto c = std::make_unique<VRCharacter>();
    c->typeCode = kCharacterAam;
    c->Allocate(3, 3, 1);
    c->componentCount = 3;
    c->frameCount = 10;
    (*c->materials)[0].diffuse[1] = 0.5f;
    const int32_t parents[3] = {-1, 0, 1};
    const float rest[3][3] = {{1, 2, 3}, {0, 1, 0}, {0, 0, 0.5f}};
    for (int32_t i = 0; i < 3; ++i) {
        VRAnimTrack& t = c->tracks[size_t(i)];
        // Elements 12 to 14 of the default transform hold the rest translation, and the same
        // values go to AddChild, so the node tree and the tracks agree.
        std::memcpy(&t.defaultTransform[12], rest[i], sizeof rest[i]);
        c->parents[size_t(i)] = parents[i];
        VRObj& node = c->components[size_t(i)];
        node.id = i;
        // Components are added in index order and every parent index is lower than its child's, so
        // a parent is already in the tree when its child is added. A parent of -1 hangs the
        // component off the character's root.
        VRObj& parent = parents[i] < 0 ? *c->root : c->components[size_t(parents[i])];
        parent.AddChild(&node, rest[i][0], rest[i][1], rest[i][2]);
        node.LinkToNewMesh(&c->meshes[size_t(i)]);
    }
    const float bodyMin[3] = {0, 0, 0}, bodyMax[3] = {2, 1.5f, 1}, unit[3] = {1, 1, 1};
    MakeBoxMesh(c->meshes[0], bodyMin, bodyMax, "Body");
    MakeBoxMesh(c->meshes[1], bodyMin, unit, "Arm");

    VRAnimTrack& sampled = c->tracks[0];
    sampled.positionKind = kKeysSampled;
    sampled.positionCount = 10;
    // Ten keys of three floats, one key per frame, matching positionCount and frameCount.
    for (int k = 0; k < 10; ++k) sampled.positionKeys.insert(sampled.positionKeys.end(), {float(k), 0, 0});
    VRAnimTrack& none = c->tracks[1];
    none.positionKind = 2;
    none.positionCount = 4;
    VRAnimTrack& bezier = c->tracks[2];
    bezier.positionKind = kKeysBezier;
    bezier.positionCount = 2;
    // Two keys of eleven floats each; each key starts with its frame and then its value.
    bezier.positionKeys = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    return c;
}

std::unique_ptr<VRCharacter> AnimatedCharacter() {
    auto c = std::make_unique<VRCharacter>();
    c->typeCode = kCharacterAam;
    c->Allocate(4, 4, 0);
    c->componentCount = 4;
    c->frameCount = 10;
    const int32_t parents[4] = {-1, 0, 1, -1};
    for (int32_t i = 0; i < 4; ++i) {
        c->parents[size_t(i)] = parents[i];
        VRObj& node = c->components[size_t(i)];
        node.id = i;
        (parents[i] < 0 ? *c->root : c->components[size_t(parents[i])]).AddChild(&node, 0, 0, 0);
    }
    VRAnimTrack& sampled = c->tracks[0];
    sampled.positionCount = sampled.rotationCount = sampled.scaleCount = 10;
    for (int k = 0; k < 10; ++k) {
        const float f = float(k);
        sampled.positionKeys.insert(sampled.positionKeys.end(), {f * f, 0, f});
        // Each key is the axis (0, 1, 0) followed by the angle k * pi / 10 in radians.
        sampled.rotationKeys.insert(sampled.rotationKeys.end(), {0, 1, 0, f * 3.14159265f / 10});
        sampled.scaleKeys.insert(sampled.scaleKeys.end(), {0, 0, 0, 0, 1 + f, 2, 3});
    }
    VRAnimTrack& keyed = c->tracks[1];
    keyed.defaultTransform[12] = 5;
    keyed.defaultTransform[14] = -1;
    // The node's position is set to the same (5, 0, -1) as the track's default translation.
    c->components[1].SetPosition(5, 0, -1);
    keyed.positionKind = kKeysBezier;
    keyed.positionCount = 2;
    keyed.positionKeys = {2, 0, 0, -1, 0, 0, 0, 0, 0, 0, 0, 5, 3, 0, -1, 0, 0, 0, 0, 0, 0, 0};
    keyed.rotationKind = kKeysEuler;
    keyed.rotationCount = 2;
    keyed.rotationKeys = {0, 0, 0, 0, 4, 0, 90, 0};
    keyed.visibilityCount = 2;
    keyed.visibilityKeys = {0, 1, 5, 0};
    return c;
}

std::string CharacterDump(const VRCharacter& character) {
    std::ostringstream out(std::ios::binary);
    character.Dump(out);
    return out.str();
}

size_t ParentsOffset(const std::string& dump) {
    int32_t n = 0;
    std::memcpy(&n, dump.data() + 8, 4);
    // The dump ends with one 4-byte parent index per component, then 60 more bytes per component,
    // then a 28-byte trailer. The parents therefore start 64 * n + 28 bytes before the end. Here n
    // is the component count, read from bytes 8 to 11 in host order; with n = 3 the offset is size
    // - 220. The dump must be at least 12 bytes long.
    return dump.size() - 64 * size_t(n) - 28;
}

void SetWordAt(std::string& bytes, size_t offset, int32_t value) {
    // Writes the low byte first whatever the host's order, so -1 becomes four 0xFF bytes.
    // Operator[] is unchecked, so offset + 4 must not exceed the size.
    for (int b = 0; b < 4; ++b) bytes[offset + size_t(b)] = char((uint32_t(value) >> (8 * b)) & 0xFF);
}

}  // namespace qemtest
