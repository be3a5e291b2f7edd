// Character model files the tests write: an AAM file of keyframe animation,
// CAD assemblies in VRML in the exporter's shape, and an ASF scene with its
// mesh files and the camera file it writes.
#pragma once

#include <string>
#include <vector>

namespace qemtest {

// One material block "Red" (diffuse and opacity keys, "Tr: 0.25"), then
// three objects: "Body" (a root component at (5, 6, 7) with a key block
// after it), "Arm" (its axes turned a quarter about z, scale 2 3 4, two
// groups of which one face is dropped) and "Tip" (no faces, at (0, 0, 1)).
// `parents`: the three "Par:" values; "NFrames: 12".
std::string AamKeyframeFile(const std::string& parents = "-1 0 0", const std::string& mode = "Keyframe");

// Version 2: an assembly ("proe_type_s" word with "A" as sixth character)
// of the members, and a member placed by a transform, its file named by an
// Inline url.
std::string VrmlAssembly(const std::vector<std::string>& members);
std::string VrmlMember(const std::string& file, const std::string& transform);
// A part ("P") of one face set: comma-ended points, one normal, `indexes`
// as the coordIndex list, a material of the diffuse colour.
std::string VrmlPart(const std::string& points, const std::string& indexes, const std::string& colour = "1 0 0");
// Four comma-ended points of a unit square and its two comma-ended faces.
extern const char* const kVrmlSquare;
extern const char* const kVrmlTwoFaces;
// Writes "asm.wrl" (part1 at (1, 2, 3) turned a quarter about z, part2 at
// (-4, 0, 0) scaled by 2), "part1.wrl" (the square) and "part2.wrl" (one
// blue triangle) into the folder (with a trailing '/').
void WriteVrmlTwoParts(const std::string& folder);

// An ASF mesh file: nine header tokens and three numbers, the vertices,
// the normals, then the blocks.
std::string AsfMeshFile(const std::string& vertices, const std::string& normals, const std::string& blocks);
// A viewpoint (id 99) with a path of two frames at step 10 from (0, -10, 2)
// to (5, -10, 2); "Body" (body.msh, at (1, 2, 3), turned 90 degrees about
// z) holding "Arm" (arm.msh, a strip of five entries, at (4, 5, 6)), which
// runs a three-frame path backwards.
extern const char* const kAsfScene;
// "body.msh": a red square of two triangles; "arm.msh": a strip.
void WriteAsfMeshes(const std::string& folder);
// The camera file kAsfScene's viewpoint gives, after its "IDASF" line.
extern const char* const kAsfCamera;

}  // namespace qemtest
