// VRML files for the tests of the older meshes' reader.
#pragma once

namespace qemtest {

// A golden file: a cube as a mesh tool from Debian exports it (the OpenCTM
// converter, ctmconv cube.obj cube.wrl): tabs, a DEF'd Coordinate, commas
// after every point and index, trailing ones too.
inline constexpr char kConverterCubeWrl[] =
    "#VRML V2.0 utf8\n"
    "\n"
    "Group {\n"
    "\tchildren [\n"
    "\t\tShape {\n"
    "\t\t\tappearance Appearance {\n"
    "\t\t\t\tmaterial Material {\n"
    "\t\t\t\t\tdiffuseColor 1.0 1.0 1.0\n"
    "\t\t\t\t\tambientIntensity 0.2\n"
    "\t\t\t\t\tspecularColor 0.8 0.8 0.8\n"
    "\t\t\t\t\tshininess 0.4\n"
    "\t\t\t\t\ttransparency 0\n"
    "\t\t\t\t}\n"
    "\t\t\t}\n"
    "\t\t\tgeometry IndexedFaceSet {\n"
    "\t\t\t\tccw TRUE\n"
    "\t\t\t\tsolid FALSE\n"
    "\t\t\t\tcoord DEF co Coordinate {\n"
    "\t\t\t\t\tpoint [\n"
    "\t\t\t\t\t\t-1 -1 -1,\n"
    "\t\t\t\t\t\t1 -1 -1,\n"
    "\t\t\t\t\t\t1 1 -1,\n"
    "\t\t\t\t\t\t-1 1 -1,\n"
    "\t\t\t\t\t\t-1 -1 1,\n"
    "\t\t\t\t\t\t1 -1 1,\n"
    "\t\t\t\t\t\t1 1 1,\n"
    "\t\t\t\t\t\t-1 1 1,\n"
    "\t\t\t\t\t]\n"
    "\t\t\t\t}\n"
    "\t\t\t\tcoordIndex [\n"
    "\t\t\t\t\t0, 3, 2, -1,\n"
    "\t\t\t\t\t0, 2, 1, -1,\n"
    "\t\t\t\t\t4, 5, 6, -1,\n"
    "\t\t\t\t\t4, 6, 7, -1,\n"
    "\t\t\t\t\t0, 1, 5, -1,\n"
    "\t\t\t\t\t0, 5, 4, -1,\n"
    "\t\t\t\t\t3, 7, 6, -1,\n"
    "\t\t\t\t\t3, 6, 2, -1,\n"
    "\t\t\t\t\t0, 4, 7, -1,\n"
    "\t\t\t\t\t0, 7, 3, -1,\n"
    "\t\t\t\t\t1, 2, 6, -1,\n"
    "\t\t\t\t\t1, 6, 5, -1,\n"
    "\t\t\t\t]\n"
    "\t\t\t}\n"
    "\t\t}\n"
    "\t]\n"
    "}\n";

}  // namespace qemtest
