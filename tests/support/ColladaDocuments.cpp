/*
 * Builds COLLADA 1.4.1 documents as strings for the reader tests. Small helpers write sources,
 * geometries, nodes and material libraries, and each generator joins them into a whole file
 * through Document. The generators cover single features: triangle, strip, line, polygon and
 * polylist primitives; node hierarchies with transforms; bound materials and transparency;
 * textures; cameras and lights; skins; instancing depth; and node count. ReaderCrashingDocuments,
 * MismatchedSkins and SkinVariants edit finished documents by replacing exact substrings, so their
 * search strings must match the generators' text. AllDocuments collects every document.
 */
#include "support/ColladaDocuments.h"

#include <cmath>
#include <sstream>
#include <utility>

namespace qemtest::collada {

namespace {

std::string Numbers(const std::vector<float>& values) {
    std::ostringstream out;
    // Values are written in the stream's default format (six significant digits), separated by
    // single spaces with none at either end.
    for (size_t i = 0; i < values.size(); ++i) out << (i ? " " : "") << values[i];
    return out.str();
}

std::string Range(int first, int count) {
    std::ostringstream out;
    // Range(0, 4) gives "0 1 2 3"; a count of zero or less gives "".
    for (int i = first; i < first + count; ++i) out << (i > first ? " " : "") << i;
    return out.str();
}

// A <library_effects> entry and the <library_materials> entry over it.
struct MaterialParts {
    std::string effects;
    std::string materials;
};

MaterialParts PhongMaterial(const std::string& id, const std::string& name, const std::string& diffuse,
                            const std::string& transparency = "") {
    // The effect's id is the material id plus "-effect", and the material's instance_effect url
    // points at it. The diffuse colour gets an alpha of 1 appended. `transparency` goes in last
    // inside the phong element, so callers pass whole transparent or transparency elements.
    return {"<effect id=\"" + id + "-effect\"><profile_COMMON><technique sid=\"common\"><phong>"
            "<emission><color sid=\"emission\">0 0 0 1</color></emission>"
            "<ambient><color sid=\"ambient\">0 0 0 1</color></ambient>"
            "<diffuse><color sid=\"diffuse\">" + diffuse + " 1</color></diffuse>"
            "<specular><color sid=\"specular\">0.5 0.5 0.5 1</color></specular>"
            "<shininess><float sid=\"shininess\">50</float></shininess>"
            "<index_of_refraction><float sid=\"index_of_refraction\">1</float></index_of_refraction>" +
                transparency + "</phong></technique></profile_COMMON></effect>",
            "<material id=\"" + id + "\" name=\"" + name + "\"><instance_effect url=\"#" + id + "-effect\"/></material>"};
}

std::string Library(const std::string& name, const std::string& content) {
    return "<library_" + name + ">" + content + "</library_" + name + ">";
}

// A triangle in the z = 0 plane, of the material symbol given.
std::string TriangleGeometry(const std::string& id, const std::string& material = "") {
    // An empty symbol leaves out the material attribute, so the triangle binds to no material.
    const std::string symbol = material.empty() ? "" : " material=\"" + material + "\"";
    // The primitives must name "#<id>-vertices", the vertices element that Geometry writes for
    // that id.
    return Geometry(id, {0, 0, 0, 1, 0, 0, 0, 1, 0}, "",
                    "<triangles" + symbol + " count=\"1\"><input semantic=\"VERTEX\" source=\"#" + id +
                        "-vertices\" offset=\"0\"/><p>0 1 2</p></triangles>");
}

}  // namespace

std::string Document(const std::string& upAxis, const std::string& libraries, const std::string& nodes) {
    std::string text =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" version=\"1.4.1\">\n"
        "  <asset>\n"
        "    <contributor><author>qem</author><authoring_tool>qem tests</authoring_tool></contributor>\n"
        "    <created>2024-01-01T00:00:00</created><modified>2024-01-01T00:00:00</modified>\n"
        "    <unit name=\"centimeter\" meter=\"0.01\"/>\n";
    // An empty upAxis leaves out the up_axis element entirely.
    if (!upAxis.empty()) text += "    <up_axis>" + upAxis + "</up_axis>\n";
    // The visual scene's id is always "Scene", which is the id the scene element instantiates.
    // Libraries and nodes are inserted as given.
    text += "  </asset>\n  " + libraries +
            "\n  <library_visual_scenes><visual_scene id=\"Scene\" name=\"Scene\">\n" + nodes +
            "\n  </visual_scene></library_visual_scenes>\n"
            "  <scene><instance_visual_scene url=\"#Scene\"/></scene>\n"
            "</COLLADA>\n";
    return text;
}

std::string Source(const std::string& id, const std::vector<float>& values, int stride) {
    static const char* const kXyz[] = {"X", "Y", "Z"};
    static const char* const kSt[] = {"S", "T"};
    std::ostringstream out;
    // The accessor count is values.size() / stride with integer division: 8 values at stride 2
    // give 4 entries. Any remainder is counted in the float_array but belongs to no entry.
    out << "<source id=\"" << id << "\"><float_array id=\"" << id << "-array\" count=\"" << values.size() << "\">"
        << Numbers(values) << "</float_array><technique_common><accessor source=\"#" << id << "-array\" count=\""
        << values.size() / stride << "\" stride=\"" << stride << "\">";
    // Stride 2 names the params S and T. Any other stride cycles through X, Y and Z, so stride 3
    // gives X Y Z.
    for (int k = 0; k < stride; ++k)
        out << "<param name=\"" << (stride == 2 ? kSt[k] : kXyz[k % 3]) << "\" type=\"float\"/>";
    out << "</accessor></technique_common></source>";
    return out.str();
}

std::string Geometries(const std::string& geometries) {
    return Library("geometries", geometries);
}

std::string Geometry(const std::string& id, const std::vector<float>& positions, const std::string& sources,
                     const std::string& primitives) {
    // Positions go into "<id>-positions" and the extra sources follow. The vertices element
    // "<id>-vertices" wraps the positions, and the primitives come after all the sources.
    return "<geometry id=\"" + id + "\" name=\"" + id + "\"><mesh>" + Source(id + "-positions", positions, 3) +
           sources + "<vertices id=\"" + id + "-vertices\"><input semantic=\"POSITION\" source=\"#" + id +
           "-positions\"/></vertices>" + primitives + "</mesh></geometry>";
}

std::string GeometryNode(const std::string& attributes, const std::string& transform, const std::string& geometry,
                         const std::vector<std::pair<std::string, std::string>>& materials,
                         const std::string& children) {
    // `attributes` is inserted as raw text, so it must carry its own id and name quoting.
    std::string text = "<node " + attributes + " type=\"NODE\">" + transform + "<instance_geometry url=\"#" +
                       geometry + "\">";
    // An empty material list writes a bare instance_geometry. Each pair binds a primitive's symbol
    // to a material id and binds the UVMap coordinates to TEXCOORD set 0.
    if (!materials.empty()) {
        text += "<bind_material><technique_common>";
        for (const auto& [symbol, target] : materials)
            text += "<instance_material symbol=\"" + symbol + "\" target=\"#" + target +
                    "\"><bind_vertex_input semantic=\"UVMap\" input_semantic=\"TEXCOORD\" input_set=\"0\"/>"
                    "</instance_material>";
        text += "</technique_common></bind_material>";
    }
    return text + "</instance_geometry>" + children + "</node>";
}

const std::vector<float>& CubeCorners() {
    // These are the corners of the cube from -1 to 1. x is 1 for corners 1, 2, 5 and 6; y is 1 for
    // corners 2, 3, 6 and 7; z is 1 for corners 4 to 7. The function returns a reference to one
    // static vector.
    static const std::vector<float> corners = {-1, -1, -1, 1, -1, -1, 1, 1, -1, -1, 1, -1,
                                               -1, -1, 1,  1, -1, 1,  1, 1, 1,  -1, 1, 1};
    return corners;
}

std::string TriangulatedCube(const std::string& upAxis, float half, const std::string& transform) {
    // Faces as corner quads with their normal's index; each quad is two
    // triangles, corners (0 1 2) and (0 2 3) of the quad.
    static const int kQuads[6][5] = {{0, 3, 2, 1, 0}, {4, 5, 6, 7, 1}, {0, 1, 5, 4, 2},
                                     {1, 2, 6, 5, 3}, {2, 3, 7, 6, 4}, {3, 0, 4, 7, 5}};
    // Each entry is a vertex index, a normal index and a texture index. The texture index is the
    // corner's place in its quad (0 to 3) and picks one of the four cube-map points. The first
    // face {0, 3, 2, 1} with normal 0 starts "0 0 0 3 0 1 2 0 2". In all there are 6 faces * 2
    // triangles * 3 entries * 3 numbers = 108 numbers.
    std::ostringstream p;
    for (const auto& q : kQuads)
        for (const int corner : {0, 1, 2, 0, 2, 3}) p << q[corner] << ' ' << q[4] << ' ' << corner << ' ';
    const std::string sources = Source("cube-normals", {0, 0, -1, 0, 0, 1, 0, -1, 0, 1, 0, 0, 0, 1, 0, -1, 0, 0}, 3) +
                                Source("cube-map", {0, 0, 1, 0, 1, 1, 0, 1}, 2);
    const std::string triangles =
        "<triangles material=\"Wood-material\" count=\"12\">"
        "<input semantic=\"VERTEX\" source=\"#cube-vertices\" offset=\"0\"/>"
        "<input semantic=\"NORMAL\" source=\"#cube-normals\" offset=\"1\"/>"
        "<input semantic=\"TEXCOORD\" source=\"#cube-map\" offset=\"2\" set=\"0\"/><p>" + p.str() + "</p></triangles>";
    const MaterialParts wood = PhongMaterial("Wood-material", "Wood", "0.8 0.6 0.4");
    std::vector<float> corners = CubeCorners();
    // Scaling the corners sets the cube's half-size: half = 2 puts the corners at plus or minus 2.
    for (float& c : corners) c *= half;
    // The triangles name the symbol "Wood-material", and the node binds that symbol to the
    // material of the same id.
    return Document(upAxis,
                    Library("effects", wood.effects) + Library("materials", wood.materials) +
                        Geometries(Geometry("cube", corners, sources, triangles)),
                    GeometryNode("id=\"Cube\" name=\"Cube\"", transform, "cube", {{"Wood-material", "Wood-material"}}));
}

std::string StripCube() {
    // Two strips of eight indices (six triangles each) and three line segments share the cube
    // corners.
    const std::string primitives =
        "<tristrips count=\"2\"><input semantic=\"VERTEX\" source=\"#strips-vertices\" offset=\"0\"/>"
        "<p>3 2 7 6 4 5 0 1</p><p>4 7 0 3 1 2 5 6</p></tristrips>"
        "<lines count=\"3\"><input semantic=\"VERTEX\" source=\"#strips-vertices\" offset=\"0\"/>"
        "<p>0 1 1 2 2 3</p></lines>";
    // A second geometry, placed by a node with no transform, holds only two line segments over
    // three points.
    const std::string edges = "<lines count=\"2\"><input semantic=\"VERTEX\" source=\"#edges-vertices\" "
                              "offset=\"0\"/><p>0 1 1 2</p></lines>";
    return Document("Z_UP",
                    Geometries(Geometry("strips", CubeCorners(), "", primitives) +
                               Geometry("edges", {0, 0, 0, 1, 0, 0, 1, 1, 0}, "", edges)),
                    GeometryNode("id=\"StripNode\" name=\"Strips\"", "<translate sid=\"location\">0 0 0</translate>",
                                 "strips") +
                        GeometryNode("id=\"EdgeNode\" name=\"Edges\"", "", "edges"));
}

std::vector<float> StarCorners(int corners) {
    std::vector<float> xy;
    const double pi = 3.14159265358979323846;
    for (int i = 0; i < corners; ++i) {
        const double angle = 2 * pi * i / corners;
        // Even corners sit at radius 2 and odd ones at 0.75, so the inner points make the outline
        // concave. With 6 corners, corner 0 is (2, 0) and corner 1 is about (0.375, 0.65).
        const double radius = i % 2 == 0 ? 2.0 : 0.75;
        xy.push_back(static_cast<float>(radius * std::cos(angle)));
        xy.push_back(static_cast<float>(radius * std::sin(angle)));
    }
    return xy;
}

std::string ConcavePolygon(int corners, const std::string& element) {
    const std::vector<float> xy = StarCorners(corners);
    std::vector<float> positions;
    for (int i = 0; i < corners; ++i) positions.insert(positions.end(), {xy[2 * i], xy[2 * i + 1], 0});
    std::string primitive = "<" + element + " count=\"1\"><input semantic=\"VERTEX\" source=\"#star-vertices\" offset=\"0\"/>";
    // Only polylist gets a vcount; polygons gives its one polygon through the p element alone.
    // Both list all corners in order.
    if (element == "polylist") primitive += "<vcount>" + std::to_string(corners) + "</vcount>";
    primitive += "<p>" + Range(0, corners) + "</p></" + element + ">";
    return Document("Y_UP", Geometries(Geometry("star", positions, "", primitive)),
                    GeometryNode("id=\"Star\" name=\"Star\"", "", "star"));
}

std::string NestedNodes(bool material) {
    std::vector<std::pair<std::string, std::string>> bound;
    MaterialParts skin;
    if (material) {
        bound = {{"skin", "skin-material"}};
        skin = PhongMaterial("skin-material", "Skin", "0.8 0.6 0.4",
                             "<transparent opaque=\"A_ONE\"><color>1 1 1 1</color></transparent>"
                             "<transparency><float>0.75</float></transparency>");
    }
    // The leaf scales by 2 and instances the shared triangle. When `material` is set it binds the
    // "skin" symbol; otherwise it binds nothing.
    const std::string leaf = GeometryNode("name=\"Leaf\"", "<scale sid=\"scale\">2 2 2</scale>", "tri", bound);
    // Leaf sits inside middle (turned 90 degrees about z), which sits inside Root (translated by
    // (1, 2, 3)). Middle also holds an unnamed node with only a translate. Side is a second
    // top-level node whose row-major matrix turns 90 degrees about x and translates by (0, 4, 0).
    const std::string nodes =
        "<node id=\"root\" name=\"Root\" type=\"NODE\"><translate sid=\"location\">1 2 3</translate>"
        "<node id=\"middle\" type=\"NODE\"><rotate sid=\"rotationZ\">0 0 1 90</rotate>" + leaf +
        "<node type=\"NODE\"><translate>0 0 1</translate></node></node></node>" +
        GeometryNode("id=\"side\" name=\"Side\"", "<matrix sid=\"transform\">1 0 0 0 0 0 -1 4 0 1 0 0 0 0 0 1</matrix>",
                     "tri", bound);
    const std::string libraries =
        material ? Library("effects", skin.effects) + Library("materials", skin.materials) : std::string();
    return Document("Z_UP", libraries + Geometries(TriangleGeometry("tri", material ? "skin" : "")), nodes);
}

std::string TwoMaterialNode() {
    const MaterialParts red = PhongMaterial("red-material", "Red", "1 0 0");
    const MaterialParts blue = PhongMaterial("blue-material", "Blue", "0 0 1");
    // Over the cube corners, the red triangles cover the z = -1 face (corners 0, 3, 2, 1). The
    // blue triangles cover the z = 1 face (4 to 7) and the y = -1 face (0, 1, 5, 4).
    const std::string primitives =
        "<triangles material=\"red\" count=\"2\"><input semantic=\"VERTEX\" source=\"#two-vertices\" offset=\"0\"/>"
        "<p>0 3 2 0 2 1</p></triangles>"
        "<triangles material=\"blue\" count=\"4\"><input semantic=\"VERTEX\" source=\"#two-vertices\" offset=\"0\"/>"
        "<p>4 5 6 4 6 7 0 1 5 0 5 4</p></triangles>";
    return Document("Y_UP",
                    Library("effects", red.effects + blue.effects) + Library("materials", red.materials + blue.materials) +
                        Geometries(Geometry("two", CubeCorners(), "", primitives)),
                    GeometryNode("id=\"Box\" name=\"Box\"", "", "two",
                                 {{"red", "red-material"}, {"blue", "blue-material"}}));
}

std::string TransparencyMaterials(const std::vector<TransparencyCase>& materials) {
    std::string effects, library, geometries, nodes;
    for (size_t i = 0; i < materials.size(); ++i) {
        const std::string id = "m" + std::to_string(i);
        // Case i gets material id "m<i>", its own triangle "tri<i>" and node "n<i>", all using the
        // symbol "surface". Cases may therefore share a name (AllDocuments passes "Glass" twice)
        // while their ids stay distinct. An empty list gives empty libraries and no nodes.
        const MaterialParts parts = PhongMaterial(id, materials[i].name, "0.8 0.6 0.4", materials[i].elements);
        effects += parts.effects;
        library += parts.materials;
        geometries += TriangleGeometry("tri" + std::to_string(i), "surface");
        nodes += GeometryNode("id=\"n" + std::to_string(i) + "\"", "", "tri" + std::to_string(i), {{"surface", id}});
    }
    return Document("Y_UP", Library("effects", effects) + Library("materials", library) + Geometries(geometries),
                    nodes);
}

std::string TexturedQuad(const std::string& imageFile, const std::string& lightMapFile) {
    const std::string images = Library("images",
                                       "<image id=\"diffuse-image\" name=\"diffuse-image\"><init_from>" + imageFile +
                                           "</init_from></image><image id=\"light-image\" name=\"light-image\">"
                                           "<init_from>" + lightMapFile + "</init_from></image>");
    const std::string sampler = "<newparam sid=\"@-surface\"><surface type=\"2D\"><init_from>@-image</init_from>"
                                "</surface></newparam><newparam sid=\"@-sampler\"><sampler2D><source>@-surface"
                                "</source></sampler2D></newparam>";
    auto samplerOf = [&](const std::string& name) {
        std::string s = sampler;
        // Each '@' in the template becomes the name, giving "diffuse-surface", "diffuse-sampler"
        // and so on. Each pass searches from the start again, so the name must not contain '@'.
        for (size_t at; (at = s.find('@')) != std::string::npos;) s.replace(at, 1, name);
        return s;
    };
    // The ambient colour reads through light-sampler and the diffuse through diffuse-sampler, both
    // on the UVMap set. Emission and specular are plain colours.
    const std::string effect =
        "<effect id=\"brick-effect\"><profile_COMMON>" + samplerOf("diffuse") + samplerOf("light") +
        "<technique sid=\"common\"><blinn>"
        "<emission><color>0.1 0.2 0.3 1</color></emission>"
        "<ambient><texture texture=\"light-sampler\" texcoord=\"UVMap\"/></ambient>"
        "<diffuse><texture texture=\"diffuse-sampler\" texcoord=\"UVMap\"/></diffuse>"
        "<specular><color>0.25 0.5 0.75 1</color></specular>"
        "<shininess><float>32</float></shininess>"
        "<transparent opaque=\"A_ONE\"><color>1 1 1 1</color></transparent>"
        "<transparency><float>0.75</float></transparency>"
        "</blinn></technique></profile_COMMON></effect>";
    // The entries are pairs of vertex and texture index, both running 0, 1, 2 then 0, 2, 3 over
    // the quad's corners.
    const std::string primitives =
        "<triangles material=\"brick\" count=\"2\"><input semantic=\"VERTEX\" source=\"#quad-vertices\" offset=\"0\"/>"
        "<input semantic=\"TEXCOORD\" source=\"#quad-map\" offset=\"1\" set=\"0\"/><p>0 0 1 1 2 2 0 0 2 2 3 3</p>"
        "</triangles>";
    return Document("Y_UP",
                    images + Library("effects", effect) +
                        Library("materials", "<material id=\"brick-material\" name=\"Brick\">"
                                             "<instance_effect url=\"#brick-effect\"/></material>") +
                        Geometries(Geometry("quad", {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0},
                                            Source("quad-map", {0, 0, 1, 0, 1, 1, 0, 1}, 2), primitives)),
                    GeometryNode("id=\"Wall\" name=\"Wall\"", "", "quad", {{"brick", "brick-material"}}));
}

std::string CamerasOnly() {
    const std::string libraries =
        Library("cameras", "<camera id=\"camera\" name=\"Camera\"><optics><technique_common><perspective>"
                           "<xfov>49</xfov><aspect_ratio>1.7</aspect_ratio><znear>0.1</znear><zfar>100</zfar>"
                           "</perspective></technique_common></optics></camera>") +
        Library("lights", "<light id=\"lamp\" name=\"Lamp\"><technique_common><point><color>1 1 1</color>"
                          "</point></technique_common></light>");
    // The camera and the lamp each sit in a node placed only by a translate, and the document has
    // no geometry library.
    const std::string nodes =
        "<node id=\"Camera\" name=\"Camera\" type=\"NODE\"><translate>0 -10 5</translate>"
        "<instance_camera url=\"#camera\"/></node>"
        "<node id=\"Lamp\" name=\"Lamp\" type=\"NODE\"><translate>4 1 6</translate>"
        "<instance_light url=\"#lamp\"/></node>";
    return Document("Z_UP", libraries, nodes);
}

std::string SkinnedQuad() {
    // The bind shape matrix is row-major and moves the quad 10 along x, and the single inverse
    // bind matrix is the identity. Each of the four vertices has one influence: joint index 0
    // (Bone) paired with weight index 0 (the one weight, 1).
    const std::string controller =
        "<controller id=\"skin\"><skin source=\"#skinned\">"
        "<bind_shape_matrix>1 0 0 10 0 1 0 0 0 0 1 0 0 0 0 1</bind_shape_matrix>"
        "<source id=\"skin-joints\"><Name_array id=\"skin-joints-array\" count=\"1\">Bone</Name_array>"
        "<technique_common><accessor source=\"#skin-joints-array\" count=\"1\" stride=\"1\">"
        "<param name=\"JOINT\" type=\"name\"/></accessor></technique_common></source>"
        "<source id=\"skin-binds\"><float_array id=\"skin-binds-array\" count=\"16\">"
        "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1</float_array><technique_common>"
        "<accessor source=\"#skin-binds-array\" count=\"1\" stride=\"16\"><param name=\"TRANSFORM\" type=\"float4x4\"/>"
        "</accessor></technique_common></source>"
        "<source id=\"skin-weights\"><float_array id=\"skin-weights-array\" count=\"1\">1</float_array>"
        "<technique_common><accessor source=\"#skin-weights-array\" count=\"1\" stride=\"1\">"
        "<param name=\"WEIGHT\" type=\"float\"/></accessor></technique_common></source>"
        "<joints><input semantic=\"JOINT\" source=\"#skin-joints\"/>"
        "<input semantic=\"INV_BIND_MATRIX\" source=\"#skin-binds\"/></joints>"
        "<vertex_weights count=\"4\"><input semantic=\"JOINT\" source=\"#skin-joints\" offset=\"0\"/>"
        "<input semantic=\"WEIGHT\" source=\"#skin-weights\" offset=\"1\"/><vcount>1 1 1 1</vcount>"
        "<v>0 0 0 0 0 0 0 0</v></vertex_weights></skin></controller>";
    const std::string primitives =
        "<triangles count=\"2\"><input semantic=\"VERTEX\" source=\"#skinned-vertices\" offset=\"0\"/>"
        "<p>0 1 2 0 2 3</p></triangles>";
    // Bone is a JOINT node at (0, 1, 0), and the controller instance's skeleton element points at
    // it.
    const std::string nodes =
        "<node id=\"Bone\" sid=\"Bone\" name=\"Bone\" type=\"JOINT\"><translate>0 1 0</translate></node>"
        "<node id=\"Skinned\" name=\"Skinned\" type=\"NODE\"><instance_controller url=\"#skin\">"
        "<skeleton>#Bone</skeleton></instance_controller></node>";
    return Document("Y_UP",
                    Geometries(Geometry("skinned", {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, "", primitives)) +
                        Library("controllers", controller),
                    nodes);
}

std::string Grid(int side) {
    std::vector<float> positions, normals, texCoords;
    // Each row has side + 1 vertices, so side = 2 gives 9 vertices. The texture coordinates run
    // from 0 to 1.
    for (int y = 0; y <= side; ++y)
        for (int x = 0; x <= side; ++x) {
            positions.insert(positions.end(), {float(x), float(y), 0});
            normals.insert(normals.end(), {0, 0, 1});
            texCoords.insert(texCoords.end(), {float(x) / side, float(y) / side});
        }
    std::string p;
    auto corner = [&](int x, int y) {
        // Positions, normals and texture coordinates share one indexing, so each corner's index is
        // written three times. Corner (1, 1) of a side-2 grid is index 4.
        const std::string i = std::to_string(y * (side + 1) + x) + ' ';
        p += i + i + i;
    };
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            // Each cell gives two triangles over its corners, so the count is 2 * side * side.
            corner(x, y), corner(x + 1, y), corner(x + 1, y + 1);
            corner(x, y), corner(x + 1, y + 1), corner(x, y + 1);
        }
    const std::string triangles =
        "<triangles material=\"grid\" count=\"" + std::to_string(2 * side * side) + "\">"
        "<input semantic=\"VERTEX\" source=\"#grid-vertices\" offset=\"0\"/>"
        "<input semantic=\"NORMAL\" source=\"#grid-normals\" offset=\"1\"/>"
        "<input semantic=\"TEXCOORD\" source=\"#grid-map\" offset=\"2\" set=\"0\"/><p>" + p + "</p></triangles>";
    const std::string sources = Source("grid-normals", normals, 3) + Source("grid-map", texCoords, 2);
    return Document("Y_UP", Geometries(Geometry("grid", positions, sources, triangles)),
                    GeometryNode("id=\"Grid\" name=\"Grid\"", "", "grid"));
}

std::string InstancedGrid(int levels, int copies) {
    // One strip of 500 cells: 2 * 501 vertices and 1000 triangles, with each index written twice
    // (vertex and normal).
    constexpr int kColumns = 500;
    std::vector<float> positions, normals;
    for (int y = 0; y <= 1; ++y)
        for (int x = 0; x <= kColumns; ++x) {
            positions.insert(positions.end(), {float(x), float(y), 0});
            normals.insert(normals.end(), {0, 0, 1});
        }
    std::string p;
    auto corner = [&](int x, int y) {
        const std::string i = std::to_string(y * (kColumns + 1) + x) + ' ';
        p += i + i;
    };
    for (int x = 0; x < kColumns; ++x) {
        corner(x, 0), corner(x + 1, 0), corner(x + 1, 1);
        corner(x, 0), corner(x + 1, 1), corner(x, 1);
    }
    const std::string triangles =
        "<triangles count=\"" + std::to_string(2 * kColumns) + "\">"
        "<input semantic=\"VERTEX\" source=\"#grid-vertices\" offset=\"0\"/>"
        "<input semantic=\"NORMAL\" source=\"#grid-normals\" offset=\"1\"/><p>" + p + "</p></triangles>";
    std::string nodes = "<node id=\"level0\"><instance_geometry url=\"#grid\"/></node>";
    // level0 holds the grid once, and each higher level instances the level below `copies` times.
    // The top therefore expands to copies^levels grids: levels 3 and copies 4 give 64 grids and
    // 64000 triangles.
    for (int level = 1; level <= levels; ++level) {
        nodes += "<node id=\"level" + std::to_string(level) + "\">";
        for (int c = 0; c < copies; ++c) nodes += "<instance_node url=\"#level" + std::to_string(level - 1) + "\"/>";
        nodes += "</node>";
    }
    // The visual scene holds one node that instances the highest level; with levels = 0 it
    // instances level0 directly.
    return Document("Y_UP",
                    Geometries(Geometry("grid", positions, Source("grid-normals", normals, 3), triangles)) +
                        Library("nodes", nodes),
                    "<node id=\"top\"><instance_node url=\"#level" + std::to_string(levels) + "\"/></node>");
}

std::string TriangleNodes(int count) {
    std::string nodes;
    constexpr char kNode[] = "<node><instance_geometry url=\"#t\"/></node>";
    // sizeof kNode - 1 drops the terminating null, so the reserve fits count nodes exactly; count
    // must not be negative.
    nodes.reserve(size_t(count) * (sizeof kNode - 1));
    for (int i = 0; i < count; ++i) nodes += kNode;
    return Document("Y_UP", Geometries(TriangleGeometry("t")), nodes);
}

std::vector<std::string> ReaderCrashingDocuments() {
    std::string uncounted = TriangulatedCube();
    // The first " count=\"24\"" belongs to the cube positions' float_array (8 corners * 3 values).
    // Erasing its 11 characters leaves that array without a count.
    uncounted.erase(uncounted.find(" count=\"24\""), 11);
    std::string miscounted = ConcavePolygon(6, "polygons");
    // The polygons element now claims zero polygons while it still holds its one p list.
    miscounted.replace(miscounted.find("<polygons count=\"1\""), 19, "<polygons count=\"0\"");
    std::string unending = TriangulatedCube();
    // The 14 characters are "<p>" and the first two entries. The second vertex index, 3, becomes
    // 'x'.
    unending.replace(unending.find("<p>0 0 0 3 0 1"), 14, "<p>0 0 0 x 0 1");
    return {uncounted, miscounted, unending};
}

namespace {

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    // Replaces only the first match. If `from` is missing, find returns npos and replace throws
    // std::out_of_range.
    text.replace(text.find(from), from.size(), to);
    return text;
}

// These strings match SkinnedQuad's text exactly, so Replaced finds them.
constexpr char kSkinWeights[] = "<vertex_weights count=\"4\">";
constexpr char kSkinCounts[] = "<vcount>1 1 1 1</vcount>";
constexpr char kSkinIndexes[] = "<v>0 0 0 0 0 0 0 0</v>";

}  // namespace

std::vector<DocumentCase> MismatchedSkins() {
    const std::string quad = SkinnedQuad();
    // The joint names become two, but there is still one inverse bind matrix, so joint 1 exists in
    // the names alone.
    const std::string twoJoints =
        Replaced(Replaced(quad, "count=\"1\">Bone</Name_array>", "count=\"2\">Bone Other</Name_array>"),
                 "<accessor source=\"#skin-joints-array\" count=\"1\"", "<accessor source=\"#skin-joints-array\" count=\"2\"");
    // Each case changes one thing in the quad: the weights count against the four vcounts, the
    // vcount list, or the v list. Other cases point the last vertex's joint or weight index past
    // the only joint or weight, or add a second vertex_weights element.
    return {
        {"a count below its counts'", Replaced(quad, kSkinWeights, "<vertex_weights count=\"3\">")},
        {"a count of none", Replaced(quad, kSkinWeights, "<vertex_weights count=\"0\">")},
        {"fewer counts than its count", Replaced(quad, kSkinCounts, "<vcount>1 1 1</vcount>")},
        {"fewer indexes than its counts add up to", Replaced(quad, kSkinIndexes, "<v>0 0 0 0 0 0 0</v>")},
        {"a joint past its joints", Replaced(quad, kSkinIndexes, "<v>0 0 0 0 0 0 1 0</v>")},
        {"a weight past its weights", Replaced(quad, kSkinIndexes, "<v>0 0 0 0 0 0 0 1</v>")},
        {"a joint past its inverse bind matrices", Replaced(twoJoints, kSkinIndexes, "<v>0 0 0 0 0 0 1 0</v>")},
        {"a second set of weights", Replaced(quad, "</vertex_weights>",
                                             "</vertex_weights><vertex_weights count=\"1\"><input semantic=\"JOINT\" "
                                             "source=\"#skin-joints\" offset=\"0\"/><input semantic=\"WEIGHT\" "
                                             "source=\"#skin-weights\" offset=\"1\"/><vcount>1</vcount><v>0 0</v>"
                                             "</vertex_weights>")},
    };
}

std::vector<DocumentCase> SkinVariants() {
    const std::string quad = SkinnedQuad();
    // The first case sets vertex 1's joint index to -1, the bind shape joint. The second only
    // moves the numbers onto lines of their own.
    return {
        {"a joint of the bind shape", Replaced(quad, kSkinIndexes, "<v>0 0 -1 0 0 0 0 0</v>")},
        {"counts and indexes on lines of their own",
         Replaced(Replaced(quad, kSkinCounts, "<vcount>\n  1 1 1 1\n</vcount>"), kSkinIndexes,
                  "<v>\n  0 0 0 0 0 0 0 0\n</v>")},
    };
}

std::vector<std::string> AllDocuments() {
    // One document from each generator with sample arguments, followed by every edited document.
    std::vector<std::string> all = {TriangulatedCube(), StripCube(), ConcavePolygon(8, "polylist"),
                                    ConcavePolygon(6, "polygons"), NestedNodes(), TwoMaterialNode(),
                                    TexturedQuad("textures/brick.png", "light.tga"), CamerasOnly(), SkinnedQuad(),
                                    InstancedGrid(3), TriangleNodes(20),
                                    TransparencyMaterials({{"Glass", "<transparent opaque=\"RGB_ZERO\"><color>"
                                                                     "0.5 0.5 0.5 1</color></transparent>"},
                                                           {"Glass", "<transparency><float>0</float></transparency>"}})};
    for (std::string& crashing : ReaderCrashingDocuments()) all.push_back(std::move(crashing));
    // Each vector of cases is copied into `cases`, so its documents can be moved out.
    for (std::vector<DocumentCase> cases : {MismatchedSkins(), SkinVariants()})
        for (DocumentCase& c : cases) all.push_back(std::move(c.document));
    return all;
}

}  // namespace qemtest::collada
