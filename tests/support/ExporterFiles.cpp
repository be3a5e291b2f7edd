#include "support/ExporterFiles.h"

#include <cmath>
#include <cstring>
#include <sstream>
#include <vector>

namespace qemtest::exporters {

namespace {

// The cube's corners and its faces as quads of corners (counter-clockwise
// seen from outside) with their normals.
const float kCorners[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                              {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};
const int kFaces[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
const float kNormals[6][3] = {{0, 0, -1}, {0, 0, 1}, {0, -1, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}};

std::string Join(const std::vector<float>& values, const char* between = " ") {
    std::ostringstream out;
    for (size_t i = 0; i < values.size(); ++i) out << (i ? between : "") << values[i];
    return out.str();
}

std::vector<float> Corners(float scale) {
    std::vector<float> v;
    for (const auto& c : kCorners)
        for (float x : c) v.push_back(x * scale);
    return v;
}

std::string Accessor(const std::string& array, size_t count, const char* params) {
    std::string text = "<technique_common><accessor source=\"#" + array + "\" count=\"" + std::to_string(count) +
                       "\" stride=\"" + std::to_string(std::strlen(params)) + "\">";
    for (const char* p = params; *p; ++p) text += std::string("<param name=\"") + *p + "\" type=\"float\"/>";
    return text + "</accessor></technique_common>";
}

std::string FloatSource(const std::string& id, const std::string& arrayId, const std::vector<float>& values,
                        const char* params) {
    return "<source id=\"" + id + "\"><float_array id=\"" + arrayId + "\" count=\"" + std::to_string(values.size()) +
           "\">" + Join(values) + "</float_array>" + Accessor(arrayId, values.size() / std::strlen(params), params) +
           "</source>";
}

}  // namespace

std::string BlenderCube() {
    std::vector<float> normals, uvs = {0, 0, 1, 0, 1, 1, 0, 1};
    for (const auto& n : kNormals) normals.insert(normals.end(), n, n + 3);
    std::ostringstream p, vcount;
    for (int f = 0; f < 6; ++f) {
        vcount << (f ? " " : "") << 4;
        for (int k = 0; k < 4; ++k) p << kFaces[f][k] << ' ' << f << ' ' << k << ' ';
    }
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" version=\"1.4.1\" "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
           "  <asset>\n    <contributor>\n      <author>Blender User</author>\n"
           "      <authoring_tool>Blender 2.79.0 commit date:2018-03-22, commit time:14:10, hash:f4dc9f9d68b"
           "</authoring_tool>\n    </contributor>\n"
           "    <created>2019-05-02T10:21:07</created>\n    <modified>2019-05-02T10:21:07</modified>\n"
           "    <unit name=\"meter\" meter=\"1\"/>\n    <up_axis>Z_UP</up_axis>\n  </asset>\n"
           "  <library_cameras>\n    <camera id=\"Camera-camera\" name=\"Camera\"><optics><technique_common>"
           "<perspective><xfov sid=\"xfov\">49.13434</xfov><aspect_ratio>1.777778</aspect_ratio>"
           "<znear sid=\"znear\">0.1</znear><zfar sid=\"zfar\">100</zfar></perspective></technique_common>"
           "</optics></camera>\n  </library_cameras>\n"
           "  <library_lights>\n    <light id=\"Lamp-light\" name=\"Lamp\"><technique_common><point>"
           "<color sid=\"color\">1 1 1</color><constant_attenuation>1</constant_attenuation>"
           "<linear_attenuation>0</linear_attenuation><quadratic_attenuation>0.00111109</quadratic_attenuation>"
           "</point></technique_common></light>\n  </library_lights>\n"
           "  <library_images/>\n"
           "  <library_effects>\n    <effect id=\"Material-effect\">\n      <profile_COMMON>\n"
           "        <technique sid=\"common\">\n          <lambert>\n"
           "            <emission>\n              <color sid=\"emission\">0 0 0 1</color>\n            </emission>\n"
           "            <ambient>\n              <color sid=\"ambient\">0 0 0 1</color>\n            </ambient>\n"
           "            <diffuse>\n              <color sid=\"diffuse\">0.64 0.64 0.64 1</color>\n"
           "            </diffuse>\n            <index_of_refraction>\n"
           "              <float sid=\"index_of_refraction\">1</float>\n            </index_of_refraction>\n"
           "          </lambert>\n        </technique>\n      </profile_COMMON>\n    </effect>\n"
           "  </library_effects>\n"
           "  <library_materials>\n    <material id=\"Material-material\" name=\"Material\">\n"
           "      <instance_effect url=\"#Material-effect\"/>\n    </material>\n  </library_materials>\n"
           "  <library_geometries>\n    <geometry id=\"Cube-mesh\" name=\"Cube\">\n      <mesh>\n        " +
           FloatSource("Cube-mesh-positions", "Cube-mesh-positions-array", Corners(1), "XYZ") + "\n        " +
           FloatSource("Cube-mesh-normals", "Cube-mesh-normals-array", normals, "XYZ") + "\n        " +
           FloatSource("Cube-mesh-map-0", "Cube-mesh-map-0-array", uvs, "ST") +
           "\n        <vertices id=\"Cube-mesh-vertices\">\n"
           "          <input semantic=\"POSITION\" source=\"#Cube-mesh-positions\"/>\n        </vertices>\n"
           "        <polylist material=\"Material-material\" count=\"6\">\n"
           "          <input semantic=\"VERTEX\" source=\"#Cube-mesh-vertices\" offset=\"0\"/>\n"
           "          <input semantic=\"NORMAL\" source=\"#Cube-mesh-normals\" offset=\"1\"/>\n"
           "          <input semantic=\"TEXCOORD\" source=\"#Cube-mesh-map-0\" offset=\"2\" set=\"0\"/>\n"
           "          <vcount>" + vcount.str() + " </vcount>\n          <p>" + p.str() + "</p>\n"
           "        </polylist>\n      </mesh>\n    </geometry>\n  </library_geometries>\n"
           "  <library_controllers/>\n"
           "  <library_visual_scenes>\n    <visual_scene id=\"Scene\" name=\"Scene\">\n"
           "      <node id=\"Camera\" name=\"Camera\" type=\"NODE\">\n"
           "        <matrix sid=\"transform\">0.6859207 -0.3240135 0.6515582 7.481132 0.7276763 0.3054208 "
           "-0.6141704 -6.50764 0 0.8953956 0.4452714 5.343665 0 0 0 1</matrix>\n"
           "        <instance_camera url=\"#Camera-camera\"/>\n      </node>\n"
           "      <node id=\"Lamp\" name=\"Lamp\" type=\"NODE\">\n"
           "        <matrix sid=\"transform\">-0.2908646 -0.7711008 0.5663932 4.076245 0.9551712 -0.1998834 "
           "0.2183912 1.005454 -0.05518906 0.6045247 0.7946723 5.903862 0 0 0 1</matrix>\n"
           "        <instance_light url=\"#Lamp-light\"/>\n      </node>\n"
           "      <node id=\"Cube\" name=\"Cube\" type=\"NODE\">\n"
           "        <matrix sid=\"transform\">1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1</matrix>\n"
           "        <instance_geometry url=\"#Cube-mesh\" name=\"Cube\">\n          <bind_material>\n"
           "            <technique_common>\n"
           "              <instance_material symbol=\"Material-material\" target=\"#Material-material\">\n"
           "                <bind_vertex_input semantic=\"UVMap\" input_semantic=\"TEXCOORD\" input_set=\"0\"/>\n"
           "              </instance_material>\n            </technique_common>\n          </bind_material>\n"
           "        </instance_geometry>\n      </node>\n    </visual_scene>\n  </library_visual_scenes>\n"
           "  <scene>\n    <instance_visual_scene url=\"#Scene\"/>\n  </scene>\n</COLLADA>\n";
}

std::string SketchUpBox() {
    // Each face's four corners with the face's normal, 40 inches a side.
    std::vector<float> corners;
    std::ostringstream p;
    for (int f = 0; f < 6; ++f) {
        for (int k = 0; k < 4; ++k) {
            for (int a = 0; a < 3; ++a) corners.push_back(kCorners[kFaces[f][k]][a] * 20.0f);
            corners.insert(corners.end(), kNormals[f], kNormals[f] + 3);
        }
        const int b = f * 4;
        p << b << ' ' << b + 1 << ' ' << b + 2 << ' ' << b << ' ' << b + 2 << ' ' << b + 3 << ' ';
    }
    std::vector<float> positions, normals;
    for (size_t i = 0; i < corners.size(); i += 6) {
        positions.insert(positions.end(), corners.begin() + i, corners.begin() + i + 3);
        normals.insert(normals.end(), corners.begin() + i + 3, corners.begin() + i + 6);
    }
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" version=\"1.4.1\">\n"
           "    <asset>\n        <contributor>\n"
           "            <authoring_tool>Google SketchUp 8.0.11752</authoring_tool>\n        </contributor>\n"
           "        <created>2012-03-14T09:12:44Z</created>\n        <modified>2012-03-14T09:12:44Z</modified>\n"
           "        <unit meter=\"0.02539999969303608\" name=\"inch\" />\n        <up_axis>Z_UP</up_axis>\n"
           "    </asset>\n"
           "    <library_visual_scenes>\n        <visual_scene id=\"ID1\">\n            <node name=\"SketchUp\">\n"
           "                <instance_geometry url=\"#ID2\">\n                    <bind_material>\n"
           "                        <technique_common>\n"
           "                            <instance_material symbol=\"Material2\" target=\"#ID3\">\n"
           "                                <bind_vertex_input semantic=\"UVSET0\" input_semantic=\"TEXCOORD\" "
           "input_set=\"0\" />\n                            </instance_material>\n"
           "                        </technique_common>\n                    </bind_material>\n"
           "                </instance_geometry>\n            </node>\n        </visual_scene>\n"
           "    </library_visual_scenes>\n"
           "    <library_geometries>\n        <geometry id=\"ID2\">\n            <mesh>\n                " +
           FloatSource("ID5", "ID8", positions, "XYZ") + "\n                " +
           FloatSource("ID6", "ID9", normals, "XYZ") +
           "\n                <vertices id=\"ID7\">\n"
           "                    <input semantic=\"POSITION\" source=\"#ID5\" />\n"
           "                    <input semantic=\"NORMAL\" source=\"#ID6\" />\n                </vertices>\n"
           "                <triangles count=\"12\" material=\"Material2\">\n"
           "                    <input offset=\"0\" semantic=\"VERTEX\" source=\"#ID7\" />\n"
           "                    <p>" + p.str() + "</p>\n                </triangles>\n"
           "            </mesh>\n        </geometry>\n    </library_geometries>\n"
           "    <library_materials>\n        <material id=\"ID3\" name=\"material\">\n"
           "            <instance_effect url=\"#ID4\" />\n        </material>\n    </library_materials>\n"
           "    <library_effects>\n        <effect id=\"ID4\">\n            <profile_COMMON>\n"
           "                <technique sid=\"COMMON\">\n                    <lambert>\n"
           "                        <diffuse>\n                            <color>0.7 0.7 0.7 1</color>\n"
           "                        </diffuse>\n                    </lambert>\n                </technique>\n"
           "            </profile_COMMON>\n        </effect>\n    </library_effects>\n"
           "    <scene>\n        <instance_visual_scene url=\"#ID1\" />\n    </scene>\n</COLLADA>\n";
}

std::string MaxBoxInvertedTransparency() {
    std::vector<float> normals, uvw = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    for (const auto& n : kNormals) normals.insert(normals.end(), n, n + 3);
    std::ostringstream p;
    for (int f = 0; f < 6; ++f)
        for (int k : {0, 1, 2, 0, 2, 3}) p << kFaces[f][k] << ' ' << f << ' ' << k << ' ';
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" version=\"1.4.1\">\n"
           "  <asset>\n    <contributor>\n      <author>user</author>\n"
           "      <authoring_tool>OpenCOLLADA for 3ds Max;  Version: 1.6;  Revision: 68</authoring_tool>\n"
           "      <source_data>file:///C:/Users/user/Documents/3dsMax/scenes/box.max</source_data>\n"
           "    </contributor>\n    <created>2020-11-05T16:02:31</created>\n"
           "    <modified>2020-11-05T16:02:31</modified>\n"
           "    <unit name=\"inch\" meter=\"0.0254\"/>\n    <up_axis>Z_UP</up_axis>\n  </asset>\n"
           "  <library_effects>\n    <effect id=\"_01_-_Default\">\n      <profile_COMMON>\n"
           "        <technique sid=\"common\">\n          <blinn>\n"
           "            <emission>\n              <color>0 0 0 1</color>\n            </emission>\n"
           "            <ambient>\n              <color>0.5882353 0.5882353 0.5882353 1</color>\n"
           "            </ambient>\n"
           "            <diffuse>\n              <color>0.5882353 0.5882353 0.5882353 1</color>\n"
           "            </diffuse>\n"
           "            <specular>\n              <color>0 0 0 1</color>\n            </specular>\n"
           "            <shininess>\n              <float>10</float>\n            </shininess>\n"
           "            <reflective>\n              <color>0 0 0 1</color>\n            </reflective>\n"
           "            <transparent opaque=\"A_ONE\">\n              <color>1 1 1 1</color>\n"
           "            </transparent>\n"
           "            <transparency>\n              <float>0</float>\n            </transparency>\n"
           "          </blinn>\n        </technique>\n      </profile_COMMON>\n"
           "      <extra>\n        <technique profile=\"OpenCOLLADA3dsMax\">\n"
           "          <extended_shader>\n            <opacity_type sid=\"opacity_type\">0</opacity_type>\n"
           "            <falloff_type sid=\"falloff_type\">0</falloff_type>\n"
           "          </extended_shader>\n          <shader>\n"
           "            <ambient_diffuse_texture_lock sid=\"ambient_diffuse_texture_lock\">1"
           "</ambient_diffuse_texture_lock>\n          </shader>\n        </technique>\n      </extra>\n"
           "    </effect>\n  </library_effects>\n"
           "  <library_materials>\n"
           "    <material id=\"_01_-_Default-material\" name=\"_01_-_Default\">\n"
           "      <instance_effect url=\"#_01_-_Default\"/>\n    </material>\n  </library_materials>\n"
           "  <library_geometries>\n    <geometry id=\"geom-Box001\" name=\"Box001\">\n      <mesh>\n        " +
           FloatSource("geom-Box001-positions", "geom-Box001-positions-array", Corners(10), "XYZ") + "\n        " +
           FloatSource("geom-Box001-normals", "geom-Box001-normals-array", normals, "XYZ") + "\n        " +
           FloatSource("geom-Box001-map1", "geom-Box001-map1-array", uvw, "STP") +
           "\n        <vertices id=\"geom-Box001-vertices\">\n"
           "          <input semantic=\"POSITION\" source=\"#geom-Box001-positions\"/>\n        </vertices>\n"
           "        <triangles material=\"_01_-_Default\" count=\"12\">\n"
           "          <input semantic=\"VERTEX\" source=\"#geom-Box001-vertices\" offset=\"0\"/>\n"
           "          <input semantic=\"NORMAL\" source=\"#geom-Box001-normals\" offset=\"1\"/>\n"
           "          <input semantic=\"TEXCOORD\" source=\"#geom-Box001-map1\" offset=\"2\" set=\"0\"/>\n"
           "          <p>" + p.str() + "</p>\n        </triangles>\n      </mesh>\n"
           "      <extra>\n        <technique profile=\"OpenCOLLADA3dsMax\">\n"
           "          <max_mesh_data>\n            <display_color>0.6 0.89 0.58</display_color>\n"
           "          </max_mesh_data>\n        </technique>\n      </extra>\n"
           "    </geometry>\n  </library_geometries>\n"
           "  <library_visual_scenes>\n    <visual_scene id=\"MaxScene\">\n"
           "      <node name=\"EnvironmentAmbientLight\">\n        <instance_light url=\"#EnvironmentAmbientLight\"/>\n"
           "      </node>\n"
           "      <node id=\"node-Box001\" name=\"Box001\">\n"
           "        <matrix>0.8660254 -0.5 0 0 0.5 0.8660254 0 0 0 0 1 0 0 0 0 1</matrix>\n"
           "        <instance_geometry url=\"#geom-Box001\">\n          <bind_material>\n"
           "            <technique_common>\n"
           "              <instance_material symbol=\"_01_-_Default\" target=\"#_01_-_Default-material\"/>\n"
           "            </technique_common>\n          </bind_material>\n        </instance_geometry>\n"
           "      </node>\n    </visual_scene>\n  </library_visual_scenes>\n"
           "  <library_lights>\n    <light id=\"EnvironmentAmbientLight\" name=\"EnvironmentAmbientLight\">\n"
           "      <technique_common>\n        <ambient>\n          <color>0 0 0</color>\n        </ambient>\n"
           "      </technique_common>\n    </light>\n  </library_lights>\n"
           "  <scene>\n    <instance_visual_scene url=\"#MaxScene\"/>\n  </scene>\n</COLLADA>\n";
}

std::string VrmlBoxWithoutMaterial(bool emptyMaterial) {
    std::ostringstream index;
    for (const auto& f : kFaces) index << "          " << f[0] << ", " << f[1] << ", " << f[2] << ", " << f[3] << ", -1,\n";
    std::ostringstream points;
    for (int c = 0; c < 8; ++c)
        points << "            " << kCorners[c][0] << " " << kCorners[c][1] << " " << kCorners[c][2]
               << (c < 7 ? ",\n" : "\n");
    const std::string appearance = emptyMaterial ? "      appearance Appearance {\n        material Material {\n"
                                                   "        }\n      }\n"
                                                 : "      appearance Appearance {\n      }\n";
    return "#VRML V2.0 utf8\n\n# Produced by 3D modelling software, exported for the web\n\n"
           "WorldInfo {\n  title \"box\"\n  info [ \"exported\" ]\n}\n"
           "NavigationInfo {\n  headlight TRUE\n  type [ \"EXAMINE\", \"ANY\" ]\n}\n"
           "Viewpoint {\n  position 0 0 10\n  orientation 0 0 1 0\n  fieldOfView 0.785398\n"
           "  description \"Front\"\n}\n"
           "DEF Box01 Transform {\n  translation 0 0 0\n  children [\n    Shape {\n" + appearance +
           "      geometry IndexedFaceSet {\n        ccw TRUE\n        solid TRUE\n        convex TRUE\n"
           "        coord DEF Box01-COORD Coordinate {\n          point [\n" + points.str() +
           "          ]\n        }\n        coordIndex [\n" + index.str() + "        ]\n      }\n    }\n  ]\n}\n";
}

std::string X3dBoxWithoutMaterial() {
    std::ostringstream index, points;
    for (const auto& f : kFaces) index << f[0] << ' ' << f[1] << ' ' << f[2] << ' ' << f[3] << " -1 ";
    for (int c = 0; c < 8; ++c) points << (c ? ", " : "") << kCorners[c][0] << ' ' << kCorners[c][1] << ' ' << kCorners[c][2];
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<X3D profile=\"Interchange\" version=\"3.2\">\n<Scene>\n"
           "<Transform DEF=\"Box01\" translation=\"0 0 0\">\n<Shape>\n<Appearance/>\n"
           "<IndexedFaceSet solid=\"true\" coordIndex=\"" + index.str() + "\">\n<Coordinate point=\"" +
           points.str() + "\"/>\n</IndexedFaceSet>\n</Shape>\n</Transform>\n</Scene>\n</X3D>\n";
}

std::string MocapLibraryBvh(int frames) {
    std::ostringstream out;
    out << "HIERARCHY\nROOT Hips\n{\n\tOFFSET 0.00 0.00 0.00\n"
           "\tCHANNELS 6 Xposition Yposition Zposition Zrotation Xrotation Yrotation\n"
           "\tJOINT Chest\n\t{\n\t\tOFFSET 0.00 5.21 0.00\n\t\tCHANNELS 3 Zrotation Xrotation Yrotation\n"
           "\t\tJOINT LeftCollar\n\t\t{\n\t\t\tOFFSET 1.12 6.93 1.87\n"
           "\t\t\tCHANNELS 3 Zrotation Xrotation Yrotation\n"
           "\t\t\tJOINT LeftShoulder\n\t\t\t{\n\t\t\t\tOFFSET 5.33 0.00 0.00\n"
           "\t\t\t\tCHANNELS 3 Zrotation Xrotation Yrotation\n"
           "\t\t\t\tJOINT LeftElbow\n\t\t\t\t{\n\t\t\t\t\tOFFSET 10.77 0.00 0.00\n"
           "\t\t\t\t\tCHANNELS 3 Zrotation Xrotation Yrotation\n"
           "\t\t\t\t\tJOINT LeftWrist\n\t\t\t\t\t{\n\t\t\t\t\t\tOFFSET 9.91 0.00 0.00\n"
           "\t\t\t\t\t\tCHANNELS 3 Zrotation Xrotation Yrotation\n"
           "\t\t\t\t\t\tEnd Site\n\t\t\t\t\t\t{\n\t\t\t\t\t\t\tOFFSET 3.72 0.00 0.00\n\t\t\t\t\t\t}\n"
           "\t\t\t\t\t}\n\t\t\t\t}\n\t\t\t}\n\t\t}\n\t}\n"
           "\tJOINT LeftHip\n\t{\n\t\tOFFSET 3.91 0.00 0.00\n\t\tCHANNELS 3 Zrotation Xrotation Yrotation\n"
           "\t\tJOINT LeftKnee\n\t\t{\n\t\t\tOFFSET 0.00 -18.34 0.00\n"
           "\t\t\tCHANNELS 3 Zrotation Xrotation Yrotation\n"
           "\t\t\tJOINT LeftAnkle\n\t\t\t{\n\t\t\t\tOFFSET 0.00 -17.37 0.00\n"
           "\t\t\t\tCHANNELS 3 Zrotation Xrotation Yrotation\n"
           "\t\t\t\tEnd Site\n\t\t\t\t{\n\t\t\t\t\tOFFSET 0.00 -3.46 5.24\n\t\t\t\t}\n"
           "\t\t\t}\n\t\t}\n\t}\n}\nMOTION\n";
    out << "Frames:\t" << frames << "\nFrame Time:\t0.008333\n";
    const int channels = 6 + 8 * 3;
    for (int f = 0; f < frames; ++f) {
        const double t = f / 120.0;
        for (int c = 0; c < channels; ++c) {
            double v = 0;
            if (c == 1) v = 35.5 + 0.5 * std::sin(2 * 3.14159265 * t);
            else if (c == 2) v = 10 * t;
            else if (c >= 6) v = 20 * std::sin(2 * 3.14159265 * t + c);
            out << (c ? " " : "") << static_cast<float>(v);
        }
        out << "\n";
    }
    return out.str();
}

}  // namespace qemtest::exporters
