// Characters built in code and their dumps, for the tests and fuzz seeds of
// the character dump and the CVmCharacter class.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class VRCharacter;
class VRNewMesh;

namespace qemtest {

// Gives the mesh the closed box from `min` to `max`: twelve triangles in
// one subset named `name`. False when the mesh refused the geometry.
bool MakeBoxMesh(VRNewMesh& mesh, const float* min, const float* max, const std::string& name = "box");

// The character the dump tests restore: type code 0, one material, ten
// frames and three components in a chain (parents -1, 0, 1), each at the
// translation of its track's default transform: (1, 2, 3), (0, 1, 0),
// (0, 0, 0.5). Component 0's mesh is the box (0, 0, 0) - (2, 1.5, 1),
// subset "Body"; component 1's a unit cube, subset "Arm"; component 2's
// mesh is empty. Tracks: component 0 ten sampled position keys (k, 0, 0);
// component 1 four position keys of kind 2 (no values); component 2 two
// Bezier position keys.
std::unique_ptr<VRCharacter> SampleCharacter();

// A keyframe (type 0) character of ten frames and four components, parents
// -1, 0, 1, -1, without meshes:
// - component 0: sampled keys for every frame: position (k*k, 0, k)
//   (drawn at (k*k, -k, 0)), rotation about y by k * pi / 10, scale values
//   (0, 0, 0, 0, 1 + k, 2, 3);
// - component 1: rest translation (5, 0, -1); Bezier position keys (frame,
//   stored value) (2, (0, 0, -1)) and (5, (3, 0, -1)) with zero tangents;
//   Euler rotation keys (0, (0, 0, 0)) and (4, (0, 90, 0)); visibility
//   keys (0, 1) and (5, 0).
// Components 2 and 3 have no keys.
std::unique_ptr<VRCharacter> AnimatedCharacter();

// The character's dump bytes.
std::string CharacterDump(const VRCharacter& character);

// Where the parent indexes of a whole dump start: they are followed by
// 60 bytes per component and the 28 bytes of the trailer.
size_t ParentsOffset(const std::string& dump);

// Overwrites the 4-byte little-endian word at `offset`.
void SetWordAt(std::string& bytes, size_t offset, int32_t value);

}  // namespace qemtest
