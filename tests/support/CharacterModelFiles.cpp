/*
 * Writes the text of the character model files the tests load. These are an AAM keyframe file
 * built from three parent values, VRML assemblies made of member and part strings, and an ASF
 * scene with its mesh files, plus the camera text expected from that scene. The string builders
 * only concatenate. The Write functions save their results under a folder path that must end in a
 * separator, since file names are appended directly.
 */
#include "support/CharacterModelFiles.h"

#include <fstream>

namespace qemtest {

namespace {

// Binary mode keeps each "\n" as one byte on every platform. A path that cannot be opened writes
// nothing and reports nothing.
void WriteText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

}  // namespace

std::string AamKeyframeFile(const std::string& parents, const std::string& mode) {
    std::string p[3];
    size_t at = 0;
    for (auto& one : p) {
        // Reads three space-separated values in order: "-1 0 0" gives "-1", "0" and "0", with the
        // last value read up to the end. The input is expected to hold exactly three values.
        const size_t next = parents.find(' ', at);
        one = parents.substr(at, next - at);
        at = next + 1;
    }
    // Each object's "Par:" line takes the matching value. Only Body carries an Anim_Ctrl block,
    // with two sampled position keys. Arm has MatID -1 and two groups, and Tip has one vertex and
    // no faces.
    return "Animation_mode: " + mode +
           "\nMatCount: 1\nName: Red\nClass: Standard\nAm: 0.1 0.2 0.3\nDi: 1 0 0\nSp: 0.5 0.5 0.5\n"
           "Tr: 0.25\nSh: 0.5\nTx: N\nTS: N\nDifKeys: 2 0 1 0 0 10 0 1 0\nOpKeys: 1 5 0.5\n}\n"
           "GEOMETRY SmGEnabled\nNObj: 3\nNFrames: 12\n"
           "Obj: 0 Body\nPar: " +
           p[0] +
           "\nTM: 1 0 0 0 1 0 0 0 1 5 6 7 1 1 1\nMatID: 0\n"
           "V_List: 3\n1 2 3\n4 5 6\n7 8 9\nTV_List: 3\n0 0 1 0 1 1\n"
           "I_List: 1 1\nNEWGROUP: 0\nI: 0 1 2 1\nTI: 0 1 2\nENDGROUP\n"
           "Anim_Ctrl: Y\nPsSam: 2\n0 1 2 3\n1 4 5 6\n}\n}\n"
           "Obj: 1 Arm\nPar: " +
           p[1] +
           "\nTM: 0 1 0 -1 0 0 0 0 1 1 2 3 2 3 4\nMatID: -1\n"
           "V_List: 4\n0 0 0 1 0 0 1 1 0 0 1 0\nTV_List: 0\n"
           "I_List: 3 2\nNEWGROUP: 0\nI: 0 1 2 1\nI: 2 2 3 1\nENDGROUP\nNEWGROUP: 0\nI: 0 2 3 1\nENDGROUP\n}\n"
           "Obj: 2 Tip\nPar: " +
           p[2] +
           "\nTM: 1 0 0 0 1 0 0 0 1 0 0 1 1 1 1\nMatID: 0\nV_List: 1\n0 0 0\nTV_List: 0\nI_List: 0 0\n}\n"
           "ENDGEOMETRY\n";
}

std::string VrmlAssembly(const std::vector<std::string>& members) {
    // The "asm__A" word marks the file as an assembly. Members follow in the order given, and an
    // empty list leaves only the header.
    std::string text = "#VRML V2.0 utf8\nWorldInfo { info [ \"Model_Info\" \"proe_type_s\" \"asm__A\" ] }\n";
    for (const std::string& member : members) text += member;
    return text;
}

std::string VrmlMember(const std::string& file, const std::string& transform) {
    // The file name appears twice: as the Member_Info name and as the Inline url that links the
    // member to its part file.
    return "WorldInfo { info [ \"Member_Info\" \"name " + file + "\" ] }\nTransform {\n" + transform +
           "\n  children [ Inline { url \"" + file + "\" } ]\n}\n";
}

std::string VrmlPart(const std::string& points, const std::string& indexes, const std::string& colour) {
    return "#VRML V2.0 utf8\nWorldInfo { info [ \"Model_Info\" \"proe_type_s\" \"prt__P\" ] }\nShape {\n"
           "  appearance Appearance { material Material { diffuseColor " +
           colour +
           " } }\n  geometry IndexedFaceSet {\n    coord Coordinate { point [ " + points +
           " ] }\n    normal Normal { vector [ 0 0 1, ] }\n    coordIndex [ " + indexes + " ]\n  }\n}\n";
}

// Each point ends with a comma, the way the exporter writes them.
const char* const kVrmlSquare = "0 0 0, 1 0 0, 1 1 0, 0 1 0,";
// Two faces over the square's corners, (0, 1, 2) and (0, 2, 3), each closed by -1.
const char* const kVrmlTwoFaces = "0, 1, 2, -1, 0, 2, 3, -1,";

void WriteVrmlTwoParts(const std::string& folder) {
    // 1.5707963 radians is a quarter turn, here about the z axis (0 0 1).
    WriteText(folder + "asm.wrl", VrmlAssembly({VrmlMember("part1.wrl", "  translation 1 2 3\n  rotation 0 0 1 1.5707963"),
                                                VrmlMember("part2.wrl", "  translation -4 0 0\n  scale 2 2 2")}));
    WriteText(folder + "part1.wrl", VrmlPart(kVrmlSquare, kVrmlTwoFaces));
    // The part2 call passes "0 0 1" as the diffuse colour (blue) instead of the default red.
    WriteText(folder + "part2.wrl", VrmlPart("0 0 0, 1 0 0, 0 1 0,", "0, 1, 2, -1,", "0 0 1"));
}

std::string AsfMeshFile(const std::string& vertices, const std::string& normals, const std::string& blocks) {
    // The header line gives the nine tokens and three numbers that come before the vertex count.
    return "MESH a b c d e f g h 1 1 1\n" + vertices + "\n" + normals + "\n" + blocks;
}

// The object ids are 99 for the viewpoint, 5 for Body and 6 for Arm, and the path ids are 7 and 8.
// The ANIMATIONLIST puts the viewpoint on path 7 and Arm on path 8 with -1. A third entry names id
// 42, which no object in the scene has.
const char* const kAsfScene =
    "SCENE\n"
    "VIEWPOINT = \"cam\" ; FOV = 45 ; 99 ;\n"
    "LOCATION = 0 -10 2 ;\nORIENTATION = 90 0 0 ;\n"
    "OBJECT\nNAME = \"Body\" ;\nID = : 5 ;\nVISIBLE = 1 ;\nFILE = \"body.msh\" ;\nCOLOR = -1 0 0 ;\n"
    "LOCATION = 1 2 3 ;\nORIENTATION = 0 0 90 ;\n"
    "  OBJECT\n  NAME = \"Arm\" ;\n  ID = : 6 ;\n  VISIBLE = 1 ;\n  FILE = \"arm.msh\" ;\n  COLOR = 0 1 0 ;\n"
    "  LOCATION = 4 5 6 ;\n  ; Arm\n"
    "; Body\n"
    "PATHDEF ( KEYFRAME PATH_ID = 7 ; PATH_STEPS = 2 10 ;\n"
    "  ( ( FRAME_POS = 0 -10 2 ; FRAME_ORIENT = 90 0 0 ; ) ( FRAME_POS = 5 -10 2 ; ) ) )\n"
    "PATHDEF ( KEYFRAME PATH_ID = 8 ; PATH_STEPS = 3 5 ;\n"
    "  ( ( FRAME_POS = 1 0 0 ; FRAME_TRANSP = 0.5 ; ) ( FRAME_POS = 2 0 0 ; ) ( FRAME_POS = 3 0 0 ; ) ) )\n"
    "ANIMATIONLIST ( ( 99 7 0 1 ) ( 6 8 0 -1 ) ( 42 7 0 1 ) )\n";

void WriteAsfMeshes(const std::string& folder) {
    // body.msh holds the four corners of a 2 by 2 square in z = 0 and one normal. arm.msh holds
    // five vertices and two normals under a strip block.
    WriteText(folder + "body.msh", AsfMeshFile("4\n0 0 0\n2 0 0\n2 2 0\n0 2 0", "1\n0 0 1",
                                               "TRIANGLES 1 0 0 6\n0 0 1 0 2 0 0 0 2 0 3 0\n"));
    WriteText(folder + "arm.msh", AsfMeshFile("5\n0 0 0\n1 0 0\n2 0 0\n3 0 0\n4 1 0", "2\n0 0 1\n0 1 0",
                                              "TRIANGLE_STRIP 0 0 1 5\n0 0 1 0 2 1 3 0 4 0\n"));
}

// The key positions (0, -2, -10) and (5, -2, -10) are the viewpoint path's (0, -10, 2) and (5,
// -10, 2), written as (x, -z, y). The keys sit at frames 0 and 10, the path's step.
const char* const kAsfCamera =
    "CAMERA\nCamCount: 1\nCam# 0\n{\n\tName: Camera01\n\tType: Free\n"
    "\tPosCam: 0.000000 -2.000000 -10.000000\n"
    "\tRotCam: -90.000000 -0.000000 -0.000000\n"
    "\tAnimation: Str: 0 End: 10\n"
    "\tAnimCam:\n\t{\n\t\tAnim_Ctrl: Y\n"
    "\t\tPsBez: 2\n"
    "\t\t 0.000000 0.000000 -2.000000 -10.000000 0.0 0.0 0.0 0.0 0.0 0.0 6915\n"
    "\t\t 10.000000 5.000000 -2.000000 -10.000000 0.0 0.0 0.0 0.0 0.0 0.0 6915\n"
    "\t\tRtIPA: 2\n"
    "\t\t 0.000000 -90.000000 -0.000000 -0.000000\n"
    "\t\t 10.000000 -90.000000 -0.000000 -0.000000\n"
    "\t}\n\t}\n}\nENDCAMERA\n";

}  // namespace qemtest
