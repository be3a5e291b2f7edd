// Model files shaped as common exporters write them, made on the spot: the
// same box (a cube of side 2 about the origin, one colour) as COLLADA from
// three exporters' writers, as VRML 2.0 without materials (and as X3D, the
// same scene in the encoding assimp reads), and a motion as motion-capture
// libraries publish it.
#pragma once

#include <string>

namespace qemtest::exporters {

// Blender's writer: Z up, metres, a lambert material of 0.8 grey, the cube
// as a <polylist> of six quads with normals and a UV map, and a camera and
// a light on nodes of their own.
std::string BlenderCube();

// SketchUp's writer (saved with a capital ".DAE"): Z up, inches (the cube's
// side is 40), the visual scene first, positions and normals of each face
// corner in <vertices>, <triangles>, a lambert material.
std::string SketchUpBox();

// 3ds Max's writer: Z up, inches, node "Box001" turned by a <matrix>, a
// blinn material written as opaque the inverted way (<transparent
// opaque="A_ONE"> white, <transparency> 0), UVW coordinates of three
// values.
std::string MaxBoxInvertedTransparency();

// The box as VRML 2.0 exporters write it: WorldInfo, NavigationInfo, a
// Viewpoint, a named Transform over a Shape whose Appearance has no
// Material (with `emptyMaterial`, a `Material { }` without colours), an
// IndexedFaceSet of six quads with comma-separated lists.
std::string VrmlBoxWithoutMaterial(bool emptyMaterial = false);
// The same scene as X3D (XML).
std::string X3dBoxWithoutMaterial();

// A motion as the CMU library's BVH conversions have it: a hip root with
// six channels, a spine and one leg with three each, End Sites, 120 frames
// per second, `frames` frames.
std::string MocapLibraryBvh(int frames);

}  // namespace qemtest::exporters
