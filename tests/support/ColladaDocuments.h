// Small COLLADA documents shaped like the output of common exporters, for
// the plug-in's tests and the seeds of its fuzz target.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace qemtest::collada {

// A whole document: an asset block naming `upAxis` (none when empty) and
// the unit, the libraries given, and a visual scene of the nodes given.
std::string Document(const std::string& upAxis, const std::string& libraries, const std::string& nodes);

// A <source> of `values` in groups of `params` (names "X", "Y", "Z" or "S",
// "T" by `stride`).
std::string Source(const std::string& id, const std::vector<float>& values, int stride);

// <library_geometries> around the geometries given.
std::string Geometries(const std::string& geometries);

// One geometry: its positions (source "<id>-positions", vertices
// "<id>-vertices"), the other inputs' sources and its primitives.
std::string Geometry(const std::string& id, const std::vector<float>& positions, const std::string& sources,
                     const std::string& primitives);

// A node with an <instance_geometry> of `geometry` binding each of the
// (symbol, material id) pairs.
std::string GeometryNode(const std::string& attributes, const std::string& transform, const std::string& geometry,
                         const std::vector<std::pair<std::string, std::string>>& materials = {},
                         const std::string& children = "");

// The eight corners of a cube of side 2 about the origin.
const std::vector<float>& CubeCorners();

// A cube as one node, 12 triangles with normals (one per face, their own
// index) and texture coordinates, and a material: a Y-up file with one
// node "Cube" at a <matrix> (at (5, 6, 7) unless `transform` gives
// another), its corners `half` from its centre.
std::string TriangulatedCube(const std::string& upAxis = "Y_UP", float half = 1,
                             const std::string& transform =
                                 "<matrix sid=\"transform\">1 0 0 5 0 1 0 6 0 0 1 7 0 0 0 1</matrix>");

// A cube of two triangle strips, plus some of its edges as <lines>, on
// node "Strips", and a node "Edges" whose geometry is lines only, in a Z-up
// file with no materials.
std::string StripCube();

// One polygon of `corners` corners (even, at least 6), a star with concave
// corners, as a <polylist> or a <polygons> element.
std::string ConcavePolygon(int corners, const std::string& element);
// The star's corners (x, y), for checking the triangles' area.
std::vector<float> StarCorners(int corners);

// A tree of nodes: "Root" (id "root") over an unnamed one with id "middle",
// which holds "Leaf" (no id) and a node with neither name nor id, and a
// second top node "Side". Only "Leaf" and "Side" carry geometry; with
// `material`, both bind the material "Skin" (diffuse 0.8 0.6 0.4, a
// quarter transparent).
std::string NestedNodes(bool material = false);

// One node whose geometry has two <triangles> blocks of two materials
// ("Red": 2 triangles, "Blue": 4 triangles).
std::string TwoMaterialNode();

// A quad whose material's diffuse is `image`'s texture and whose ambient is
// a second image (a light map): colours, shininess and transparency given.
std::string TexturedQuad(const std::string& imageFile, const std::string& lightMapFile);

// One triangle node per material: material i has the name given (its id
// "m<i>") and its effect the <transparent> and <transparency> elements
// given, after a diffuse colour of 0.8 0.6 0.4.
struct TransparencyCase {
    std::string name;
    std::string elements;
};
std::string TransparencyMaterials(const std::vector<TransparencyCase>& materials);

// A camera and a light on nodes, no geometry.
std::string CamerasOnly();

// A quad skinned to one joint, with a bind-shape matrix that moves it by
// (10, 0, 0).
std::string SkinnedQuad();

// A Y-up document of one node "Grid" holding a grid of side x side squares
// in the z = 0 plane, two triangles each (2 x side^2), with normals and
// texture coordinates, under one material: about 80 bytes a triangle.
std::string Grid(int side);

// A Y-up document whose visual scene holds the node of level `levels` of a
// chain of <instance_node>s: the node of level 0 holds a grid of 1000
// triangles (500 x 1 squares, with normals) and each node of level i + 1
// instances the node of level i `copies` times. The grid is drawn
// copies^levels times, in a document of about 40 KB.
std::string InstancedGrid(int levels, int copies = 2);

// A Y-up document of `count` nodes, without names, each holding the one
// triangle of one geometry: 42 bytes a node.
std::string TriangleNodes(int count);
// The tests' count of such nodes: fewer under the sanitizers, whose
// allocator makes assimp's reading of them many times slower than the
// reader's time allows.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kManyNodes = 20000;
#else
constexpr int kManyNodes = 200000;
#endif

// Documents that the installed assimp does not survive: the cube with a
// <float_array> that gives no count (a read through a null pointer), the
// star as <polygons> whose count says none (a failed assertion), and the
// cube with a letter among its triangles' indexes (a loop that allocates
// for ever).
std::vector<std::string> ReaderCrashingDocuments();

// A document and what is particular in it.
struct DocumentCase {
    std::string what;
    std::string document;
};

// The skinned quad with its <vertex_weights> at odds with its vertices or
// its sources in ways that have the installed assimp index past the end of
// what it reads (a vertex count below the vertices', a joint or weight
// index past its source, ...).
std::vector<DocumentCase> MismatchedSkins();

// The skinned quad as exporters also write it, which assimp reads: a joint
// index of -1 (the bind shape), counts and indexes on lines of their own.
std::vector<DocumentCase> SkinVariants();

// Every document above, for seeds.
std::vector<std::string> AllDocuments();

}  // namespace qemtest::collada
