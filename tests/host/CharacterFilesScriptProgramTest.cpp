// Script characters made from model files, end to end: qem runs scripts
// that load AAM, VRML and ASF files the test wrote through CVmCharacter's
// file form and ask what the characters hold; the count and camera files
// the loads write are read back through the file and camera functions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "support/CharacterModelFiles.h"
#include "support/MethodScript.h"
#include "support/ScratchFolder.h"
#include "support/ScriptRun.h"

namespace {
namespace QEM_UNITY_ID {

using namespace qemtest;

namespace {

// The script's working folder, which the engine takes as its base folder
// when it finds it there: the models, and the files they name, are written
// into it, and the count and camera files the loads write are read from it.
// The files a script brings into its cache as it starts.
std::string WorkFolder(const ScratchFolder& scratch) { return scratch.Make("files/"); }

void WriteText(const ScratchFolder& scratch, const std::string& name, const std::string& text) {
    std::ofstream(WorkFolder(scratch) + name, std::ios::binary) << text;
}

Opnd Load(MethodScript& s, const std::string& name, int32_t flags) {
    return s.New("CVMCHARACTER", {VStr(name.c_str()), VInt(flags)});
}

// Components, vertices, triangles, materials and shaders of GETINFORMATION.
void ShowInformation(ScriptTranscript& t, const Opnd& c) {
    MethodScript& s = t.s;
    std::vector<Opnd> info;
    std::vector<std::pair<int, Opnd>> outs;
    for (int k = 1; k <= 5; ++k) {
        info.push_back(s.Local(VInt(-1)));
        outs.push_back({k, info.back()});
    }
    s.Call(c, "GETINFORMATION", info, outs);
    for (const Opnd& v : info) t.Show("info", v);
}

std::string RunCharacterFiles(const ScratchFolder& scratch, MethodScript& s, const std::string& name) {
    DownloadEachFile(s, WorkFolder(scratch));
    return AfterBegin(RunScript(QEM_PROGRAM, scratch, s, name, "DONE\n"), "DONE\n");
}

}  // namespace

// Three objects of a "Keyframe" file (flags 0x1004): their tree, places,
// axes, names, frames and counts; with 0x80 the pivots are minus the
// translations; "dae" in the middle of a name ending in ".aam" is AAM;
// parents 1 0 7 hang under the root where they would loop or name nothing.
TEST(CharacterFilesScriptProgram, KeyframeFilesBuildTheirComponents) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ScratchFolder scratch;
    WriteText(scratch, "figure.aam", AamKeyframeFile());
    WriteText(scratch, "model.dae.aam", AamKeyframeFile());
    WriteText(scratch, "loop.aam", AamKeyframeFile("1 0 7"));
    ScriptTranscript t;
    MethodScript& s = t.s;
    const Opnd c = Load(s, "figure.aam", 0x1004);
    t.Show("components", s.Call(c, "GETNCOMPONENTS", {}));
    t.Show("frames", s.Call(c, "GETFRAMES", {}));
    for (int i = 0; i < 3; ++i) {
        t.Show("name", s.Call(c, "COMPONENTGETDESCRIPTION", {VInt(i)}));
        t.Show("parent", s.Call(c, "COMPONENTGETPARENTID", {VInt(i)}));
    }
    const Opnd body = s.Call(c, "COMPONENTGET", {VInt(0)});
    t.Show("body at", s.Call(body, "GETPOSITION", {}));
    t.Show("body id", s.Call(body, "GETID", {}));
    const Opnd arm = s.Call(c, "COMPONENTGET", {VInt(1)});
    t.Show("arm axes", s.Call(arm, "GETROTATIONMATRIX", {}));
    t.Show("arm scale", s.Call(arm, "GETSCALE", {}));
    ShowInformation(t, c);
    const Opnd pivots = Load(s, "figure.aam", 0x1084);
    for (int i = 0; i < 3; ++i) t.Show("pivot", s.Call(pivots, "COMPONENTGETPIVOTPOINT", {VInt(i)}));
    t.Show("dae aam", s.Call(Load(s, "model.dae.aam", 0x1004), "GETNCOMPONENTS", {}));
    const Opnd loop = Load(s, "loop.aam", 0x1004);
    for (int i = 0; i < 3; ++i) t.Show("loop parent", s.Call(loop, "COMPONENTGETPARENTID", {VInt(i)}));
    s.Print("DONE\n");

    EXPECT_EQ(RunCharacterFiles(scratch, s, "character_aam"),
              "components 3\nframes 12\n"
              "name Body\nparent -1\nname Arm\nparent 0\nname NOT_AVAILABLE\nparent 0\n"
              "body at [ 5 , 6 , 7 ]\nbody id 0\n"
              "arm axes [ 0 , 1 , 0 , 0 , -1 , 0 , 0 , 0 , 0 , 0 , 1 , 0 , 0 , 0 , 0 , 1 ]\n"
              "arm scale [ 2 , 3 , 4 ]\n"
              "info 3\ninfo 8\ninfo 3\ninfo 2\ninfo 0\n"
              "pivot [ -5 , -6 , -7 ]\npivot [ -1 , -2 , -3 ]\npivot [ -0 , -0 , -1 ]\n"
              "dae aam 3\n"
              "loop parent -1\nloop parent 0\nloop parent -1\n");
}

// An assembly of two parts without a count file: its tree and places, the
// assembly without a mesh, two triangles from eight comma-ended indexes,
// the count file written; a count file large enough is kept, a stale one
// rewritten.
TEST(CharacterFilesScriptProgram, VrmlAssembliesAndTheirCountFile) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ScratchFolder scratch;
    WriteVrmlTwoParts(WorkFolder(scratch));
    const std::string model = VrmlAssembly({VrmlMember("part1.wrl", "translation 1 2 3")}) +
                              VrmlMember("part2.wrl", "translation -4 0 0");
    WriteText(scratch, "kept.wrl", model);
    WriteText(scratch, "kept.aai", "3 5\n");
    WriteText(scratch, "stale.wrl", model);
    WriteText(scratch, "stale.aai", "2 1\n");
    ScriptTranscript t;
    MethodScript& s = t.s;
    const Opnd c = Load(s, "asm.wrl", 0x1004);
    t.Show("components", s.Call(c, "GETNCOMPONENTS", {}));
    for (int i = 0; i < 3; ++i) {
        t.Show("parent", s.Call(c, "COMPONENTGETPARENTID", {VInt(i)}));
        t.Show("at", s.Call(c, "COMPONENTGETPOSITION", {VInt(i)}));
        t.Show("geometry", s.Call(c, "COMPONENTHASGEOMETRY", {VInt(i)}));
    }
    std::vector<Opnd> info;
    std::vector<std::pair<int, Opnd>> outs;
    for (int k = 1; k <= 5; ++k) {
        info.push_back(s.Local(VInt(-1)));
        outs.push_back({k, info.back()});
    }
    s.Call(s.Call(s.Call(c, "COMPONENTGET", {VInt(1)}), "GETMESH", {}), "GETINFORMATION", info, outs);
    t.Show("part1 triangles", info[2]);
    t.Show("count file", s.Global("FILEREAD", {VStr("asm.aai")}));
    for (const char* name : {"kept", "stale"}) {
        t.Show(name, s.Call(Load(s, std::string(name) + ".wrl", 0x1004), "GETNCOMPONENTS", {}));
        t.Show("count file", s.Global("FILEREAD", {VStr((std::string(name) + ".aai").c_str())}));
    }
    s.Print("DONE\n");

    EXPECT_EQ(RunCharacterFiles(scratch, s, "character_vrml"),
              "components 3\n"
              "parent -1\nat [ 0 , 0 , 0 ]\ngeometry False\n"
              "parent 0\nat [ 1 , 2 , 3 ]\ngeometry True\n"
              "parent 0\nat [ -4 , 0 , 0 ]\ngeometry True\n"
              "part1 triangles 2\n"
              "count file 3 2\n\n"
              "kept 3\ncount file 3 5\n\n"
              "stale 3\ncount file 3 2\n\n");
}

// A scene (".ASF") with a viewpoint and two nested objects: components,
// places and names; the camera file read back through the camera
// functions has 10 frames and the path's positions at frames 0 and 10, and
// a second load leaves it as it is.
TEST(CharacterFilesScriptProgram, AsfScenesAndTheirCameraFile) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ScratchFolder scratch;
    WriteText(scratch, "scene.ASF", kAsfScene);
    WriteAsfMeshes(WorkFolder(scratch));
    ScriptTranscript t;
    MethodScript& s = t.s;
    const Opnd c = Load(s, "scene.ASF", 0);
    t.Show("components", s.Call(c, "GETNCOMPONENTS", {}));
    for (int i = 0; i < 2; ++i) {
        t.Show("name", s.Call(c, "COMPONENTGETDESCRIPTION", {VInt(i)}));
        t.Show("parent", s.Call(c, "COMPONENTGETPARENTID", {VInt(i)}));
        t.Show("at", s.Call(c, "COMPONENTGETPOSITION", {VInt(i)}));
        t.Show("subsets", s.Call(c, "COMPONENTGETSUBSETNUMBER", {VInt(i)}));
        t.Show("subset", s.Call(c, "COMPONENTGETSUBSETDESCRIPTION", {VInt(i), VInt(0)}));
    }
    ShowInformation(t, c);
    t.Show("frames", s.Call(c, "GETFRAMES", {}));
    s.Global("CAMERAREADANIMATION", {VStr("scene.cam")});
    t.Show("camera frames", s.Global("CAMERAGETFRAMES", {VInt(0)}));
    for (int frame : {0, 10}) {
        const Opnd position = s.Local(VInt(0));
        s.Global("CAMERAGETANIMATION", {VInt(0), VInt(frame), position}, {{3, position}});
        t.Show("camera at", position);
    }
    Load(s, "scene.ASF", 0);
    t.Show("camera file", s.Global("FILEREAD", {VStr("scene.cam")}));
    s.Print("DONE\n");

    const std::string out = RunCharacterFiles(scratch, s, "character_asf");
    EXPECT_EQ(out.substr(0, out.find("camera file ")),
              "components 2\n"
              "name Body\nparent -1\nat [ 1 , 2 , 3 ]\nsubsets 1\nsubset PROVA\n"
              "name Arm\nparent 0\nat [ 4 , 5 , 6 ]\nsubsets 1\nsubset PROVA\n"
              "info 2\ninfo 15\ninfo 5\ninfo 0\ninfo 0\n"
              "frames 10\ncamera frames 10\n"
              "camera at [ 0 , -10 , 2 ]\ncamera at [ 5 , -10 , 2 ]\n");
    // The file as written (the program's output shows its tabs as '?').
    const std::string file = out.substr(out.find("camera file ") + 12);
    std::string camera = kAsfCamera;
    std::replace(camera.begin(), camera.end(), '\t', '?');
    EXPECT_EQ(file, "IDASF " + FirstCacheFolder(scratch) + "scene.cam\n" + camera + "\n");
}

// What a load reports, message by message, stops the script; OnError
// still runs.
TEST(CharacterFilesScriptProgram, BadFilesReportTheirError) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ScratchFolder scratch;
    WriteText(scratch, "full.aam", AamKeyframeFile("-1 0 0", "Full"));
    WriteText(scratch, "v3.wrl", "#VRML V3.0 utf8\nShape { }\n");
    WriteText(scratch, "generic.wrl",
              "#VRML V2.0 utf8\nShape { geometry IndexedFaceSet { coord Coordinate { point [ 0 0 0, 1 0 0, 0 1 0 ] }\n"
              "coordIndex [ 0, 1, 2, -1 ] } }\n");
    const std::string error = "\nVirtualMachine ERROR (line 0): ";
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"figure.Asf", error + "VRCharacter - Extension not valid:  Asf"},
        // Refused for its animation mode: the dispatcher's message only.
        {"full.aam", error + "VRCharacter - File not found:  full.aam"},
        {"none.aam", error + "VRCharacter - File not found: " + FirstCacheFolder(scratch) + "none.aam" + error +
                         "VRCharacter - File not found:  none.aam"},
        {"v3.wrl", "\nVirtualMachine WARNING (line 0): VRML version unknown " + error +
                       "VRCharacter - File not found:  v3.wrl"},
        {"generic.wrl", error + "VRCharacter - File not found:  generic.wrl"},
        {"none.asf", error + "VRCharacter - File not found:  none.asf"},
    };
    for (const auto& [name, expected] : cases) {
        MethodScript s("ONINIT");
        s.Print("BEGIN\n");
        Load(s, name, 0x1004);
        s.Print("DONE\n");
        s.Then("ONERROR");
        s.Print("went on\n");
        DownloadEachFile(s, WorkFolder(scratch));
        const std::string out = AfterBegin(RunScript(QEM_PROGRAM, scratch, s, "bad_character", "went on\n"));
        // The messages of the load, before what the machine adds when the
        // constructor stops.
        const size_t end = out.find(error + "Function '");
        EXPECT_EQ(out.substr(0, std::min(end, out.find("\n\n\nCall stack"))), expected) << out;
        EXPECT_EQ(out.find("DONE"), std::string::npos) << out;
        EXPECT_NE(out.find("went on"), std::string::npos) << out;
    }
}

}  // namespace QEM_UNITY_ID
}  // namespace
