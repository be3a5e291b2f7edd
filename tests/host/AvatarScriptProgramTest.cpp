// Script avatars end to end: qem runs scripts that make avatars from
// skeleton character files the test wrote (and from none), ask for their
// bones, pose, animate and breathe them, move IK goals, export their data,
// and misuse the class.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "characters/VRBone.h"
#include "characters/VRIKChain.h"
#include "characters/VRVarnCharacter.h"
#include "support/BvhFiles.h"
#include "support/MethodScript.h"
#include "support/ScratchFolder.h"
#include "support/ScriptRun.h"
#include "support/SkeletonFiles.h"

namespace {
namespace QEM_UNITY_ID {

using namespace qemtest;

namespace {

// The script's working folder, which the engine takes as its base folder:
// the character files go there.
// The files a script brings into its cache as it starts.
std::string WorkFolder(const ScratchFolder& scratch) { return scratch.Make("files/"); }

void WriteSkeleton(const ScratchFolder& scratch, const std::string& name, const SkelFile& f) {
    std::ofstream(WorkFolder(scratch) + name, std::ios::binary) << SkeletonFileText(f);
}

// Hips at (0, 1, 0) under the root, moving along x over four frames; Spine
// at (0, 2, 0) under Hips. No skin.
SkelFile TwoBones() {
    SkelFile f;
    f.frames = 4;
    f.materials = "MatCount: 0\nENDMATERIALS\n";
    SkelObject hips = SegmentObject("Hips", -1, 0, 1, 0);
    hips.controller = "Y\nPsSam: 4\n0 10 1 0\n1 20 1 0\n2 30 1 0\n3 40 1 0\n}";
    f.objects = {hips, SegmentObject("Spine", 0, 0, 2, 0)};
    return f;
}

Opnd Avatar(MethodScript& s, const char* file) { return s.New("CVMAVATAR", {VStr(file), VInt(0x1000)}); }

// GETAVATARDATA into seven locals that start as "-".
std::vector<Opnd> AvatarData(MethodScript& s, const Opnd& a) {
    std::vector<Opnd> out;
    std::vector<std::pair<int, Opnd>> outs;
    for (int k = 1; k <= 7; ++k) {
        out.push_back(s.Local(VStr("-")));
        outs.push_back({k, out.back()});
    }
    s.Call(a, "GETAVATARDATA", out, outs);
    return out;
}

std::string RunAvatarScript(const ScratchFolder& scratch, MethodScript& s, const std::string& name) {
    DownloadEachFile(s, WorkFolder(scratch));
    return AfterBegin(RunScript(QEM_PROGRAM, scratch, s, name, "DONE\n"), "DONE\n");
}

const std::string kWarning = "\nVirtualMachine WARNING (line 0): ";
const std::string kChainWarning = kWarning + "The required IK chain in uninitialized. ";

}  // namespace

// The empty avatar and one whose file is missing: no bones, one frame, the
// origin; goal moves warn once per move (three for a translation), reads and
// sets are quiet; only position 7 of the data is written, empty.
TEST(AvatarScriptProgram, EmptyAndMissingAvatarsHaveNoBones) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ScratchFolder scratch;
    WorkFolder(scratch);
    ScriptTranscript t;
    MethodScript& s = t.s;
    const Opnd empty = s.New("CVMAVATAR");
    t.Show("bones", s.Call(empty, "GETNBONES", {}));
    t.Show("frames", s.Call(empty, "GETFRAMES", {}));
    t.Show("at", s.Call(empty, "GETPOSITION", {}));
    t.Show("goal", s.Call(empty, "IKGOALGETPOSITION", {VInt(0)}));
    for (const Opnd& v : AvatarData(s, empty)) t.Show("data", v);
    t.Show("translate", s.Call(empty, "IKGOALTRANSLATE", {VInt(0), VReal(1.7f), VReal(-2.9f), VReal(0.4f)}));
    t.Show("rotate", s.Call(empty, "IKGOALROTATE", {VInt(0), VInt(1), VInt(30)}));
    t.Show("animate",
           s.Call(empty, "IKGOALANIMATE", {VInt(1), VFloats({0, 0, 0}), VFloats({1, 1, 1}), VInt(1), VInt(2)}));
    t.Show("set", s.Call(empty, "IKGOALSETPOSITION", {VInt(0), VFloats({1, 2, 3})}));
    t.Show("chain 4", s.Call(empty, "IKGOALROTATE", {VInt(4), VInt(0), VInt(30)}));
    s.Call(empty, "IKSTART", {VInt(0), VInt(1)});
    s.Call(empty, "IKAPPLY", {VInt(0)});
    s.Call(empty, "IKUPPERREINIT", {});
    s.Call(empty, "IKSETAUTOAPPLY", {VBool(false)});
    s.Call(empty, "SETPOSITION", {VInt(1), VInt(2), VInt(3)});
    s.Call(empty, "ROTATE", {VInt(90), VInt(0), VInt(1), VInt(0)});
    t.Show("still at", s.Call(empty, "GETPOSITION", {}));
    t.Show("no bone", s.Call(empty, "FINDBYNAME", {VStr("Hips")}));
    t.Show("no name", s.Call(empty, "FINDBYNAME", {VInt(3)}));
    t.Show("hide", s.Call(empty, "HIDESKINSUBSET", {VStr("arm"), VBool(true)}));
    t.Show("force", s.Call(empty, "FORCESKINSUBSETMATERIAL", {VInt(0), s.New("CVMMATERIAL")}));
    s.Global("SCENEBEGIN");
    s.Call(empty, "DRAW", {VInt(0), VInt(0)});
    s.Call(empty, "ANIMATEAVATAR", {VInt(0)});
    s.Global("SCENEEND");

    const Opnd missing = Avatar(s, "missing.txt");
    t.Show("missing", s.Call(missing, "GETNBONES", {}));
    s.Print("DONE\n");

    EXPECT_EQ(RunAvatarScript(scratch, s, "avatar_empty"),
              "bones 0\nframes 1\nat [ 0 , 0 , 0 ]\ngoal [ 0 , 0 , 0 ]\n"
              "data -\ndata -\ndata -\ndata -\ndata -\ndata -\ndata [  ]\n" +
                  kChainWarning + kChainWarning + kChainWarning + "translate Void\n" + kChainWarning + "rotate Void\n" +
                  kChainWarning + "animate Void\nset Void\n" + kChainWarning + "chain 4 Void\n" +
                  // IKAPPLY: the empty avatar has no chains.
                  kWarning + "The requested IK chain does not exist. " + "still at [ 0 , 0 , 0 ]\n" + kWarning +
                  "findByName, cannot find bone:  Hips" + "no bone -2\nno name -2\nhide 0\nforce 0\n" + kWarning +
                  "Cannot load the avatar: missing.txt" + "missing 0\n");
}

// A two-bone file: counts, names with and without the map, parents and
// places; five frame steps pose frames 0 to 3 and 0 again; joint scales,
// the first breath, the look-at and the data of the bones.
TEST(AvatarScriptProgram, SkeletonJointsFramesAndData) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ScratchFolder scratch;
    WriteSkeleton(scratch, "two.txt", TwoBones());
    ScriptTranscript t;
    MethodScript& s = t.s;
    const Opnd a = Avatar(s, "two.txt");
    t.Show("bones", s.Call(a, "GETNBONES", {}));
    t.Show("frames", s.Call(a, "GETFRAMES", {}));
    t.Show("chest", s.Call(a, "FINDBYNAME", {VStr("Chest")}));
    t.Show("root mapped", s.Call(a, "FINDBYNAME", {VStr("HumanoidRoot"), VBool(false)}));
    t.Show("root unmapped", s.Call(a, "FINDBYNAME", {VStr("HumanoidRoot")}));
    for (int j = 0; j < 2; ++j) {
        t.Show("parent", s.Call(a, "JOINTGETPARENT", {VInt(j)}));
        t.Show("at", s.Call(a, "JOINTGETPOSITION", {VInt(j)}));
    }
    s.Call(a, "SETSCALE", {VInt(2)});
    t.Show("world", s.Call(a, "JOINTGETPOSITIONABS", {VInt(1)}));
    t.Show("matrix", s.Call(a, "JOINTGETMATRIXABS", {VInt(1)}));
    s.Call(a, "SETSCALE", {VFloats({1, 1, 1})});

    s.Global("SCENEBEGIN");
    for (int k = 0; k < 5; ++k) {
        s.Call(a, "ANIMATEAVATAR", {VInt(0)});
        t.Show("frame", s.Call(a, "JOINTGETPOSITION", {VInt(0)}));
    }
    s.Call(a, "DRAW", {VInt(2), VInt(0)});
    t.Show("drawn", s.Call(a, "JOINTGETPOSITION", {VInt(0)}));
    // The joint, now at (30, 3, 0), looks at a point ahead of it: its z
    // axis there; 45 degrees to the side is too far round.
    t.Show("look", s.Call(a, "LOOKAT", {VInt(1), VFloats({30, 3, 5})}));
    t.Show("looking", s.Call(a, "JOINTGETROTATIONMATRIX", {VInt(1)}));
    t.Show("too far round", s.Call(a, "LOOKAT", {VInt(1), VFloats({35, 3, 5})}));
    s.Global("SCENEEND");

    s.Call(a, "JOINTSETSCALE", {VInt(1), VInt(2), VInt(1), VInt(1)});
    t.Show("scale", s.Call(a, "JOINTGETSCALE", {VInt(1)}));
    s.Call(a, "BREATHING", {VInt(0), VInt(1), VInt(1)});
    t.Show("breath", s.Call(a, "JOINTGETSCALE", {VInt(0)}));
    s.Call(a, "JOINTSETDIRECTIONBYVECTOR", {VInt(0), VInt(1), VInt(1), VInt(0)});
    t.Show("direction", s.Call(a, "JOINTGETROTATIONMATRIX", {VInt(0)}));
    s.Call(a, "JOINTSETROTATIONBYVECTOR", {VInt(1), VInt(1), VInt(1), VInt(0)});
    t.Show("by vector", s.Call(a, "JOINTGETROTATIONMATRIX", {VInt(1)}));
    const Opnd fresh = Avatar(s, "two.txt");
    for (const Opnd& v : AvatarData(s, fresh)) t.Show("data", v);
    // A segment through Hips' triangle: the outputs present, on a hit only.
    const Opnd hit = s.Local(VStr("-")), normal = s.Local(VStr("-")), triangle = s.Local(VStr("-")),
               id = s.Local(VStr("-"));
    t.Show("hit", s.Call(fresh, "ISCOLLIDING",
                         {VFloats({0.2f, 1.2f, 5}), VFloats({0.2f, 1.2f, -5}), hit, normal, triangle, id},
                         {{3, hit}, {4, normal}, {5, triangle}, {6, id}}));
    for (const Opnd& v : {hit, normal, triangle, id}) t.Show("out", v);
    const Opnd miss = s.Local(VStr("-"));
    t.Show("miss", s.Call(fresh, "ISCOLLIDING", {VFloats({9, 9, 5}), VFloats({9, 9, -5}), miss}, 3, miss));
    t.Show("kept", miss);
    t.Show("goal", s.Call(a, "IKGOALGETPOSITION", {VInt(0)}));
    s.Call(a, "IKGOALTRANSLATE", {VInt(0), VReal(1.7f), VReal(-2.9f), VReal(0.4f)});
    s.Print("DONE\n");

    EXPECT_EQ(
        RunAvatarScript(scratch, s, "avatar_skeleton"),
        "bones 2\nframes 4\nchest 1\nroot mapped 0\n" + kWarning + "findByName, cannot find bone:  HumanoidRoot" +
            "root unmapped -2\n"
            "parent -1\nat [ 0 , 1 , 0 ]\nparent 0\nat [ 0 , 2 , 0 ]\n"
            "world [ 0 , 6 , 0 ]\n"
            "matrix [ 2 , 0 , 0 , 0 , 0 , 2 , 0 , 0 , 0 , 0 , 2 , 0 , 0 , 6 , 0 , 1 ]\n"
            "frame [ 10 , 1 , 0 ]\nframe [ 20 , 1 , 0 ]\nframe [ 30 , 1 , 0 ]\nframe [ 40 , 1 , 0 ]\n"
            "frame [ 10 , 1 , 0 ]\ndrawn [ 30 , 1 , 0 ]\n"
            "look 1\nlooking [ 1 , 0 , 0 , 0 , 0 , 1 , 0 , 0 , 0 , 0 , 1 , 0 , 0 , 0 , 0 , 1 ]\n"
            "too far round 0\n"
            "scale [ 2 , 1 , 1 ]\nbreath [ 1 , 1.00052 , 1.00052 ]\n"
            "direction [ 0.707107 , 0.707107 , 0 , 0 , -0.707107 , 0.707107 , 0 , 0 , 0 , 0 , 1 , 0 , 0 , 0 , 0 , 1 ]\n"
            "by vector [ 0.707107 , 0.707107 , 0 , 0 , -0.707107 , 0.707107 , 0 , 0 , 0 , 0 , 1 , 0 , 0 , 0 , 0 , 1 ]\n"
            "data -\ndata -\ndata -\ndata -\ndata -\ndata -\n"
            "data [ 0 , -1 , 0 , 1 , 0 , 1 , 0 , 0 , 0 , 1 , 0 , 0 , 0 , 1 , 1 , 1 , 1 , "
            "1 , 0 , 0 , 2 , 0 , 1 , 0 , 0 , 0 , 1 , 0 , 0 , 0 , 1 , 1 , 1 , 1 ]\n"
            "hit True\nout [ 0.2 , 1.2 , 0 ]\nout [ 0 , 0 , 1 ]\nout 0\nout 0\nmiss False\nkept -\n"
            "goal [ 0 , 0 , 0 ]\n" +
            kChainWarning + kChainWarning + kChainWarning);
}

// Each run ends OnInit with its error; OnError still runs, so the engine
// went on.
TEST(AvatarScriptProgram, MisuseStopsTheScriptNotTheEngine) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ScratchFolder scratch;
    WriteSkeleton(scratch, "two.txt", TwoBones());
    auto two = [](MethodScript& s) { return Avatar(s, "two.txt"); };
    ExpectEachStopsTheScript(
        QEM_PROGRAM, scratch,
        {
            {[&](MethodScript& s) { s.Call(two(s), "SETSCALE", {VInt(0)}); }, "SETSCALE: Wrong parameters"},
            {[&](MethodScript& s) {
                 s.Call(two(s), "SETSCALE", {VInt(1), VInt(2)});
             },
             "SETSCALE: Wrong parameters"},
            {[&](MethodScript& s) {
                 s.Call(two(s), "LOOKAT", {VInt(0), VInt(5)});
             },
             "LOOKAT: Param n. 2 must be a vector."},
            // The parameter error comes before the index's.
            {[&](MethodScript& s) { s.Call(two(s), "LOOKAT", {VInt(9)}); }, "LOOKAT: Param n. 2 must be a vector."},
            {[&](MethodScript& s) { s.Call(two(s), "LOADANIMATION", {VInt(5)}); },
             "LOADANIMATION: Param n. 1 must be a string."},
            {[&](MethodScript& s) { s.Call(two(s), "CHARACTERSETUP", {}); },
             "CHARACTERSETUP: Param n. 1 must be a string."},
            {[&](MethodScript& s) { s.Call(two(s), "JOINTGETPOSITION", {VInt(7)}); },
             "JOINTGETPOSITION: Invalid Obj Index"},
            {[&](MethodScript& s) { s.Call(two(s), "JOINTGETPARENT", {VInt(-1)}); },
             "JOINTGETPARENT: Invalid Obj Index"},
            {[&](MethodScript& s) {
                 s.Call(two(s), "BREATHING", {VInt(0), VInt(1), VInt(2)});
             },
             "BREATHING: Invalid Obj Index"},
            {[&](MethodScript& s) {
                 s.Call(two(s), "MUSCLEBULGING", {VInt(0), VInt(2)});
             },
             "MUSCLEBULGING: Invalid Obj Index"},
            {[&](MethodScript& s) { s.Call(two(s), "SKINSPHERIFY", {VInt(2)}); }, "SKINSPHERIFY: Invalid Obj Index"},
            {[&](MethodScript& s) {
                 s.Call(s.New("CVMAVATAR"), "JOINTSETSCALE", {VInt(0), VInt(2), VInt(2), VInt(2)});
             },
             "JOINTSETSCALE: Invalid Obj Index"},
            {[&](MethodScript& s) {
                 s.Call(two(s), "IKGOALSETPOSITION", {VInt(0), VInt(1)});
             },
             "IKGOALSETPOSITION: Param n. 2 must be a vector."},
            {[&](MethodScript& s) {
                 s.Call(two(s), "IKGOALANIMATE", {VInt(0), VFloats({1}), VInt(2)});
             },
             "IKGOALANIMATE: Param n. 3 must be a vector."},
            {[&](MethodScript& s) {
                 s.Call(two(s), "ISCOLLIDING", {VFloats({0, 0, 1}), VInt(2)});
             },
             "ISCOLLIDING: param n. 1 and 2 may be a 3 dim vector."},
            {[&](MethodScript& s) {
                 s.Call(two(s), "DRAW", {VInt(5), VInt(0)});
             },
             "VirtualMachine ERROR (line 0): N. di frame maggiore del massimo "},
            {[&](MethodScript& s) { s.MemberRead(two(s), "GETNBONES"); }, "VirtualMachine ERROR (line 0): "},
        });
}

namespace {

// The test character of the skeleton files (alternative names, a skin of
// three vertices) with its third bone named "Spine-c" and Spine's second
// key a turn of 45 degrees: Hips 0, Spine 1, Spine-c 2, the skin Body 3.
SkelFile SpineSkeleton() {
    SkelFile f = SkeletonFixture();
    f.objects[2].name = "Spine-c";
    f.objects[1].controller = "Y\nRtSam: 2\n0 0 0 1 0\n1 0 0 1 0.7853982\n}";
    return f;
}

}  // namespace

// Skeleton files read as written: bones, parents, places and turns, names in
// both schemes, the skin's data with its influences (six pairs keep the four
// heaviest, normalised, heaviest first; three stay as read); frames play the
// sampled keys; Normalize halves a character 4 wide.
TEST(AvatarScriptProgram, SkeletonFilesAsScriptsSeeThem) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ScratchFolder scratch;
    WriteSkeleton(scratch, "skel.txt", SpineSkeleton());
    WriteSkeleton(scratch, "hanim.txt", HAnimFixture());
    ScriptTranscript t;
    MethodScript& s = t.s;
    const Opnd a = Avatar(s, "skel.txt");
    t.Show("bones", s.Call(a, "GETNBONES", {}));
    t.Show("frames", s.Call(a, "GETFRAMES", {}));
    for (int j = 0; j < 3; ++j) {
        t.Show("parent", s.Call(a, "JOINTGETPARENT", {VInt(j)}));
        t.Show("at", s.Call(a, "JOINTGETPOSITION", {VInt(j)}));
    }
    t.Show("turned", s.Call(a, "JOINTGETROTATIONMATRIX", {VInt(1)}));
    const std::vector<std::pair<const char*, bool>> names = {
        {"Hips", true}, {"Chest", true}, {"HumanoidRoot", false}, {"vt1", false}, {"Body", true}};
    for (const auto& [name, map] : names) t.Show(name, s.Call(a, "FINDBYNAME", {VStr(name), VBool(map)}));
    const Opnd h = Avatar(s, "hanim.txt");
    for (const auto& [name, map] : std::vector<std::pair<const char*, bool>>{
             {"Hips", true}, {"LeftElbow", true}, {"vt1", false}, {"Hips", false}})
        t.Show(name, s.Call(h, "FINDBYNAME", {VStr(name), VBool(map)}));

    const std::vector<Opnd> data = AvatarData(s, a);
    t.Show("positions", data[0]);
    t.Show("triangles", s.Global("UNPACKVECTOR", {VStr("<6i"), data[1]}));
    t.Show("coordinates", data[2]);
    t.Show("coordinate triangles", s.Global("UNPACKVECTOR", {VStr("<3i"), data[3]}));
    t.Show("normals", data[4]);
    t.Show("influences", data[5]);

    // Materials forced onto the skin outlive the script's own references
    // while the skin draws with them.
    const Opnd red = s.New("CVMMATERIAL"), green = s.New("CVMMATERIAL");
    s.Call(a, "FORCESKINMATERIAL", {red});
    t.Show("subset forced", s.Call(a, "FORCESKINSUBSETMATERIAL", {VStr("Body"), VBool(true), green}));
    t.Show("hidden", s.Call(a, "HIDESKINSUBSET", {VInt(1)}));
    t.Show("shown", s.Call(a, "UNHIDESKINSUBSET", {VStr("Body"), VBool(true)}));
    for (const Opnd& m : {red, green}) s.Builder().Emit(OP_COPY, VInt(0), None(), m);
    s.Global("SCENEBEGIN");
    for (int f : {1, 0}) {
        s.Call(a, "DRAW", {VInt(f), VInt(0)});
        t.Show("hips", s.Call(a, "JOINTGETPOSITION", {VInt(0)}));
        t.Show("spine", s.Call(a, "JOINTGETROTATIONMATRIX", {VInt(1)}));
    }
    s.Global("SCENEEND");
    t.Show("world", s.Call(a, "JOINTGETPOSITIONABS", {VInt(2)}));
    s.Call(a, "NORMALIZE", {VInt(2)});
    t.Show("normalized", s.Call(a, "JOINTGETPOSITIONABS", {VInt(2)}));
    s.Print("DONE\n");

    EXPECT_EQ(
        RunAvatarScript(scratch, s, "avatar_files"),
        "bones 4\nframes 2\n"
        "parent -1\nat [ 0 , 1 , 0 ]\nparent 0\nat [ 0 , 1 , 0 ]\nparent 1\nat [ 1 , 0 , 0 ]\n"
        "turned [ 0 , 1 , 0 , 0 , -1 , 0 , 0 , 0 , 0 , 0 , 1 , 0 , 0 , 0 , 0 , 1 ]\n"
        "Hips 0\nChest 1\nHumanoidRoot 0\nvt1 2\n" +
            kWarning + "findByName, cannot find bone:  Body" + "Body -2\n" + "Hips 0\nLeftElbow 2\nvt1 1\n" + kWarning +
            "findByName, cannot find bone:  Hips" + "Hips -2\n" +
            "positions [ 0 , 0 , 0 , 1 , 0 , 0 , 0 , 1 , 0 ]\n"
            "triangles [ 0 , 1 , 2 , 2 , 1 , 0 ]\n"
            "coordinates [ 0 , 0 , 1 , 0 , 0 , 1 ]\n"
            "coordinate triangles [ 0 , 1 , 2 ]\n"
            "normals [ 0 , 0 , 0 , 0 , 0 , 0 , 0 , 0 , 0 ]\n"
            "influences [ 0.470588 , 1 , 0.235294 , 0 , 0.176471 , 1 , 0.117647 , 0 , "
            "0.5 , 0 , 0.25 , 1 , 0.5 , 2 , 0 , 0 , 1 , 2 , 0 , 0 , 0 , 0 , 0 , 0 ]\n"
            "subset forced 0\nhidden 0\nshown 0\n"
            "hips [ 4 , 5 , 6 ]\n"
            "spine [ 0.707107 , -0.707107 , 0 , 0 , 0.707107 , 0.707107 , 0 , 0 , 0 , 0 , 1 , 0 , 0 , 0 , 0 , 1 ]\n"
            "hips [ 1 , 2 , 3 ]\n"
            "spine [ 1 , 0 , 0 , 0 , 0 , 1 , 0 , 0 , 0 , 0 , 1 , 0 , 0 , 0 , 0 , 1 ]\n"
            "world [ 2 , 3 , 3 ]\nnormalized [ 1 , 1.5 , 1.5 ]\n");
}

// Bad data in a file: an object numbered out of order stops the script
// with the reader's error; a parent that names nothing and a triangle past
// the vertices are warned of, and the rest loads.
TEST(AvatarScriptProgram, BadSkeletonFilesWarnOrStop) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ScratchFolder scratch;
    SkelFile order = TwoBones();
    order.objects[1].number = 5;
    WriteSkeleton(scratch, "order.txt", order);
    // One bone whose triangle is a point: a box without extent.
    SkelFile flat = TwoBones();
    flat.objects.resize(1);
    flat.objects[0].vertices = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    WriteSkeleton(scratch, "flat.txt", flat);
    ExpectEachStopsTheScript(
        QEM_PROGRAM, scratch,
        {
            {[&](MethodScript& s) { Avatar(s, "order.txt"); }, "VirtualMachine ERROR (line 0): Oggetto errato "},
            {[&](MethodScript& s) { s.Call(Avatar(s, "flat.txt"), "NORMALIZE", {VInt(2)}); },
             "VirtualMachine ERROR (line 0): Cannot normalize character "},
        },
        WorkFolder(scratch));

    SkelFile bad = TwoBones();
    bad.objects[1].parent = 7;
    bad.objects[0].groups[0].triangles.push_back({0, 1, 9});
    WriteSkeleton(scratch, "bad.txt", bad);
    ScriptTranscript t;
    MethodScript& s = t.s;
    const Opnd a = Avatar(s, "bad.txt");
    t.Show("bones", s.Call(a, "GETNBONES", {}));
    t.Show("parent", s.Call(a, "JOINTGETPARENT", {VInt(1)}));
    t.Show("at", s.Call(a, "JOINTGETPOSITION", {VInt(1)}));
    s.Print("DONE\n");
    EXPECT_EQ(RunAvatarScript(scratch, s, "avatar_bad"), kWarning + "Bad data in object: Hips" + kWarning +
                                                             "Bad data in object: Spine" +
                                                             "bones 2\nparent -1\nat [ 0 , 2 , 0 ]\n");
}

namespace {

enum LimbBone { kHips, kSpine, kCollar, kShoulder, kElbow, kWrist, kHip, kKnee, kAnkle, kFoot };

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The limb motion naming LeftCollar too, and a joint no bone has; two
// frames of zeros.
BvhMotion MotionWithCollar() {
    BvhMotion m;
    m.joints = {{"Hips", -1, {0, 1, 0}, {}},          {"Chest", 0, {0, 1, 0}, {}},
                {"LeftCollar", 1, {0.5f, 0, 0}, {}},  {"LeftShoulder", 2, {0.5f, 0, 0}, {}},
                {"LeftElbow", 3, {2, 0, 0}, {}},      {"LeftWrist", 4, {2, 0, 0}, {0.5f, 0, 0}},
                {"LeftHip", 0, {0.5f, -0.5f, 0}, {}}, {"LeftKnee", 6, {0, -2, 0}, {}},
                {"LeftAnkle", 7, {0, -2, 0}, {}},     {"LeftFoot", 8, {0, -0.5f, 0}, {0, 0, 0.3f}},
                {"Tail", 0, {0, -1, 0}, {0, -1, 0}}};
    const std::vector<float> zeros(3 + 3 * m.joints.size(), 0.0f);
    m.frames = {zeros, zeros};
    return m;
}

// Hips and Chest along x (no alignment on either side); one frame turning
// Chest by 90 degrees in Z alone.
BvhMotion TurnInZ() {
    BvhMotion m;
    m.joints = {{"Hips", -1, {0, 0, 0}, {}}, {"Chest", 0, {1, 0, 0}, {1, 0, 0}}};
    m.frames = {{0, 0, 0, 0, 0, 0, 90, 0, 0}};
    return m;
}

std::string Replaced(std::string text, const std::string& what, const std::string& with) {
    text.replace(text.find(what), what.size(), with);
    return text;
}

}  // namespace

// Motion files through the avatar: the frame count, the root at the frame's
// (x, -z, y) and a joint turned by its Z channel; the collar the motion does
// not name leaves the tree with its child kept in place, and the ankle's
// child hangs from the knee; a second motion naming the collar brings it
// back and traces its lines.
TEST(AvatarScriptProgram, MotionFilesReshapeAndPlay) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ScratchFolder scratch;
    WriteSkeleton(scratch, "limb.txt", LimbSkeletonFixture());
    std::ofstream(WorkFolder(scratch) + "walk.bvh", std::ios::binary) << BvhText(LimbMotion());
    std::ofstream(WorkFolder(scratch) + "collar.bvh", std::ios::binary) << BvhText(MotionWithCollar());
    std::ofstream(WorkFolder(scratch) + "turn.bvh", std::ios::binary) << BvhText(TurnInZ());
    ScriptTranscript t;
    MethodScript& s = t.s;
    const Opnd a = Avatar(s, "limb.txt");
    auto tree = [&](const char* label) {
        t.Show(label, s.Call(a, "GETFRAMES", {}));
        t.Show("shoulder's parent", s.Call(a, "JOINTGETPARENT", {VInt(kShoulder)}));
        t.Show("shoulder", s.Call(a, "JOINTGETPOSITION", {VInt(kShoulder)}));
        t.Show("shoulder in the world", s.Call(a, "JOINTGETPOSITIONABS", {VInt(kShoulder)}));
        t.Show("foot's parent", s.Call(a, "JOINTGETPARENT", {VInt(kFoot)}));
    };
    tree("loaded");
    s.Call(a, "LOADANIMATION", {VStr("walk.bvh")});
    tree("walk");
    s.Global("SCENEBEGIN");
    s.Call(a, "DRAW", {VInt(1), VInt(0)});
    t.Show("root", s.Call(a, "JOINTGETPOSITION", {VInt(kHips)}));
    s.Call(a, "LOADANIMATION", {VStr("turn.bvh")});
    s.Call(a, "DRAW", {VInt(0), VInt(0)});
    t.Show("turned z", s.Call(a, "JOINTGETROTATIONMATRIX", {VInt(kSpine)}));
    s.Global("SCENEEND");
    // The empty avatar reads a motion too, and has nothing to move.
    const Opnd empty = s.New("CVMAVATAR");
    s.Call(empty, "LOADANIMATION", {VStr("turn.bvh")});
    t.Show("empty", s.Call(empty, "GETFRAMES", {}));
    s.Call(a, "LOADANIMATION", {VStr("collar.bvh")});
    tree("collar");
    s.Print("DONE\n");

    // The warnings of the ankle and the trace's file: once per load.
    std::string out = RunAvatarScript(scratch, s, "avatar_motion");
    EXPECT_EQ(StripWarnings(out, "findByName, cannot find bone:  RightAnkle"), 4) << out;
    const std::vector<float> turned = TakeVectorLine(out, "turned z");
    const std::vector<float> rz = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    ASSERT_EQ(turned.size(), rz.size()) << out;
    for (size_t k = 0; k < rz.size(); ++k) EXPECT_NEAR(turned[k], rz[k], 1e-6f) << k;
    EXPECT_EQ(out,
              "loaded 1\nshoulder's parent 2\nshoulder [ 0.5 , 0 , 0 ]\nshoulder in the world [ 1 , 2 , 0 ]\n"
              "foot's parent 8\n"
              "walk 2\nshoulder's parent 1\nshoulder [ 1 , 0 , 0 ]\nshoulder in the world [ 1 , 2 , 0 ]\n"
              "foot's parent 7\n"
              "root [ 4 , -6 , 5 ]\n" +
                  kWarning + "findByName, cannot find bone:  Hips" + kWarning + "findByName, cannot find bone:  Spine" +
                  kWarning + "findByName, cannot find bone:  LeftAnkle" + "empty 1\n" + kWarning +
                  "findByName, cannot find bone:  Tail" +
                  "collar 2\nshoulder's parent 2\nshoulder [ 0.5 , 0 , 0 ]\nshoulder in the world [ 1 , 2 , 0 ]\n"
                  "foot's parent 7\n");
    const std::string trace = ReadText(FirstCacheFolder(scratch) + "BVH_out.txt");
    for (const char* line :
         {"LeftCollar corrisponde al nodo con ID:2\n", "Tail non \xE8 presente nel VRCharacter\n", "MOTION DATA:\n",
          "Frames: 2 , Frame Time: 0.033333\n", "JOINT: 10 Tail            zR:0.00 xR:0.00 yR:0.00\n",
          "JOINT: 10 Tail             OFFSET: xP:0.00 yP:-1.00 zP:0.00\t"})
        EXPECT_NE(trace.find(line), std::string::npos) << line << "\n" << trace;
}

// A "}" too many ends the reading with the stack error in the trace and the
// frame count as it was; a frame count no file can hold is refused; a count
// above the frames there, but not above the bytes left, is taken.
TEST(AvatarScriptProgram, BadMotionFilesChangeNoFrames) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ScratchFolder scratch;
    WriteSkeleton(scratch, "limb.txt", LimbSkeletonFixture());
    const std::string walk = BvhText(LimbMotion());
    std::ofstream(WorkFolder(scratch) + "walk.bvh", std::ios::binary) << walk;
    std::ofstream(WorkFolder(scratch) + "huge.bvh", std::ios::binary)
        << Replaced(walk, "Frames: 2", "Frames: 2000000000");
    std::ofstream(WorkFolder(scratch) + "brace.bvh", std::ios::binary) << Replaced(walk, "MOTION", "}\nMOTION");
    // Eight frames promised and one there: the count is taken, with no
    // message, and the missing frames play as zero.
    BvhMotion shortWalk = LimbMotion();
    shortWalk.frameCount = 8;
    shortWalk.frames.resize(1);
    std::ofstream(WorkFolder(scratch) + "short.bvh", std::ios::binary) << BvhText(shortWalk);
    ScriptTranscript t;
    MethodScript& s = t.s;
    const Opnd a = Avatar(s, "limb.txt");
    s.Call(a, "LOADANIMATION", {VStr("walk.bvh")});
    s.Call(a, "LOADANIMATION", {VStr("huge.bvh")});
    t.Show("huge", s.Call(a, "GETFRAMES", {}));
    s.Call(a, "LOADANIMATION", {VStr("short.bvh")});
    t.Show("short", s.Call(a, "GETFRAMES", {}));
    s.Call(a, "LOADANIMATION", {VStr("brace.bvh")});
    t.Show("brace", s.Call(a, "GETFRAMES", {}));
    s.Print("DONE\n");
    std::string out = RunAvatarScript(scratch, s, "avatar_bad_motion");
    EXPECT_EQ(StripWarnings(out, "findByName, cannot find bone:  RightAnkle"), 2) << out;  // the good and short loads'
    EXPECT_EQ(out, kWarning + "Bad count in motion file: Frames:huge 2\nshort 8\nbrace 8\n");
    const std::string trace = ReadText(FirstCacheFolder(scratch) + "BVH_out.txt");
    const std::string end = "Errore STACK empty!!!\n\n";
    EXPECT_EQ(trace.substr(trace.size() - std::min(trace.size(), end.size())), end);
}

namespace {

const std::vector<float> kArmRest = {0, -0.5f, 0, 0, 0.5f, 0, 1, -0.5f, 0, 1, 0.5f, 0,
                                     2, -0.5f, 0, 2, 0.5f, 0, 4, -0.5f, 0, 4, 0.5f, 0};

// The arm's rest shape with vertices 4 to 7 (1.118 from the middle of the
// elbow, `centre` along x) moved a tenth of the way toward radius 3.
std::vector<float> Bulged(float centre) {
    std::vector<float> p = kArmRest;
    for (int v = 4; v < 8; ++v) {
        const float x = p[size_t(v) * 3] - centre, y = p[size_t(v) * 3 + 1];
        const float k = 0.9f + 0.3f / std::sqrt(x * x + y * y);
        p[size_t(v) * 3] = centre + x * k;
        p[size_t(v) * 3 + 1] = y * k;
    }
    return p;
}

// The points the script showed under `label`, in order; each line is taken
// out of the output.
std::vector<std::vector<float>> TakePoints(std::string& out, const std::string& label) {
    std::vector<std::vector<float>> points;
    for (std::vector<float> p = TakeVectorLine(out, label); !p.empty(); p = TakeVectorLine(out, label))
        points.push_back(p);
    return points;
}

void ExpectPoint(const std::vector<float>& actual, const std::vector<float>& expected, float tolerance,
                 const std::string& what) {
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (size_t k = 0; k < expected.size(); ++k) EXPECT_NEAR(actual[k], expected[k], tolerance) << what << " " << k;
}

// The arm's skin positions (8 vertices of 3) expected in a Vector line,
// which is taken out of the output.
void ExpectPositions(std::string& out, const std::string& label, const std::vector<float>& expected) {
    ExpectPoint(TakeVectorLine(out, label), expected, 1e-4f, label + "\n" + out);
}

float Distance(const std::vector<float>& a, const std::vector<float>& b) {
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

}  // namespace

// The skin of an arm follows its elbow: after a quarter turn and a draw the
// data holds the blended positions (the vertex half on shoulder and elbow
// half-way), after the turn back the rest shape again. SkinSpherify bulges
// the vertices near the elbow's middle into the rest shape and leaves the
// others; on the skin's own index it warns and changes nothing.
TEST(AvatarScriptProgram, TheSkinFollowsTheBonesAndBulges) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ScratchFolder scratch;
    WriteSkeleton(scratch, "arm.txt", ArmSkinFixture());
    ScriptTranscript t;
    MethodScript& s = t.s;
    const Opnd a = Avatar(s, "arm.txt");
    s.Global("SCENEDISABLE", {VInt(8)});
    s.Global("SCENEBEGIN");
    s.Call(a, "JOINTSETROTATION", {VInt(2), VInt(90), VInt(0), VInt(0), VInt(1)});
    s.Call(a, "DRAW", {VInt(-1), VInt(0)});
    t.Show("turned", AvatarData(s, a)[0]);
    s.Call(a, "JOINTSETROTATION", {VInt(2), VInt(0), VInt(0), VInt(0), VInt(1)});
    s.Call(a, "DRAW", {VInt(-1), VInt(0)});
    t.Show("back", AvatarData(s, a)[0]);
    s.Global("SCENEEND");
    s.Call(a, "SKINSPHERIFY", {VInt(3), VReal(0.5f), VReal(1.5f), VInt(3)});
    t.Show("refused", AvatarData(s, a)[0]);
    s.Call(a, "SKINSPHERIFY", {VInt(2), VReal(0.5f), VReal(1.5f), VInt(3)});
    t.Show("bulged", AvatarData(s, a)[0]);
    s.Print("DONE\n");

    std::string out = RunAvatarScript(scratch, s, "avatar_skin");
    ExpectPositions(out, "turned",
                    {0, -0.5f, 0, 0, 0.5f, 0, 1, -0.5f, 0, 1, 0.5f, 0, 2.25f, -0.25f, 0, 1.75f, 0.25f, 0, 2.5f, 2, 0,
                     1.5f, 2, 0});
    ExpectPositions(out, "back", kArmRest);
    ExpectPositions(out, "refused", kArmRest);
    ExpectPositions(out, "bulged", Bulged(3));
    EXPECT_EQ(out, kWarning + "VRVarnCharacter::InitialSpherifySetting. indexBone cannot refer Skin. ");
}

// CharacterSetUp: "Scaling:" sets the elbow's node scale and the skin's rest
// shape follows, and the echo file traces the entries, comments, a missing
// bone and the missing section; "Spherify:" (in an H-Anim settings file)
// bakes the bulge; a missing file warns.
TEST(AvatarScriptProgram, CharacterSetUpScalesAndBulgesTheSkin) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ScratchFolder scratch;
    WriteSkeleton(scratch, "arm.txt", ArmSkinFixture());
    std::ofstream(WorkFolder(scratch) + "bulge.txt", std::ios::binary)
        << "SkelType:H-AnimLOA3\nScaling:\nEnd_Scaling:\nSpherify:\nl_elbow 0.5 1.5 3\nEnd_Spherify:\n";
    std::ofstream(WorkFolder(scratch) + "scale.txt", std::ios::binary)
        << "Scaling:\n; a longer forearm\nl_elbow 1.5 1 1\nLeftWrist 2 2 2\nEnd_Scaling:\n";
    ScriptTranscript t;
    MethodScript& s = t.s;
    const Opnd b = Avatar(s, "arm.txt");
    s.Call(b, "CHARACTERSETUP", {VStr("bulge.txt")});
    t.Show("bulged", AvatarData(s, b)[0]);
    const Opnd a = Avatar(s, "arm.txt");
    s.Call(a, "CHARACTERSETUP", {VStr("scale.txt")});
    t.Show("scale", s.Call(a, "JOINTGETSCALE", {VInt(2)}));
    t.Show("scaled", AvatarData(s, a)[0]);
    s.Call(a, "CHARACTERSETUP", {VStr("nothere.txt")});
    s.Print("DONE\n");

    std::string out = RunAvatarScript(scratch, s, "avatar_setup");
    ExpectPositions(out, "bulged", Bulged(3));
    std::vector<float> scaled = kArmRest;
    scaled[6 * 3] = scaled[7 * 3] = 5;  // the forearm 3 long
    ExpectPositions(out, "scaled", scaled);
    EXPECT_EQ(out, kWarning + "findByName, cannot find bone:  l_wrist" + "scale [ 1.5 , 1 , 1 ]\n" + kWarning +
                       "Cannot read the file: nothere.txt");
    // The echo of the last settings file read, in the base folder.
    const std::string echo = ReadText(FirstCacheFolder(scratch) + "CharacterSettings_Out.txt");
    const std::string first = "Debug del Parsing del file ";
    ASSERT_EQ(echo.compare(0, first.size(), first), 0) << echo;
    EXPECT_EQ(echo.substr(echo.find('\n') + 1),
              "\nScaling:\nTrovato un commento ;a longer forearm\nbone:l_elbow\t\tscaleBone(2,1.50,1.00,1.00);\n"
              "---la bone LeftWrist non \xE8 presente nel VRCharacter\nEnd_Scaling:\n"
              "il tag Spherify: non \xE8 presente!\n");
}

// The left arm (shoulder at (1, 2, 0), 2 + 2, the elbow bent at rest) and
// the left leg through scripts: set-up leaves the wrist; goals move by
// whole units, are reached, pulled in from beyond reach, or left when the
// arm cannot take them; the current chain is solved at every draw until
// auto-apply goes off; the leg and an H-Anim arm reach theirs.
TEST(AvatarScriptProgram, IKChainsReachTheirGoals) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ScratchFolder scratch;
    WriteSkeleton(scratch, "limb.txt", LimbSkeletonFixture());
    WriteSkeleton(scratch, "hanim.txt", LimbSkeletonFixture(true));
    ScriptTranscript t;
    MethodScript& s = t.s;
    const Opnd a = Avatar(s, "limb.txt");
    auto arm = [&](const char* label) {
        t.Show((std::string(label) + " elbow").c_str(), s.Call(a, "JOINTGETPOSITIONABS", {VInt(kElbow)}));
        t.Show((std::string(label) + " wrist").c_str(), s.Call(a, "JOINTGETPOSITIONABS", {VInt(kWrist)}));
    };
    auto reach = [&](const std::vector<float>& goal, const char* label) {
        s.Call(a, "IKGOALSETPOSITION", {VInt(0), VFloats(goal)});
        s.Call(a, "IKAPPLY", {VInt(0)});
        arm(label);
    };
    arm("rest");
    s.Call(a, "IKAPPLY", {VInt(0)});
    arm("set up");
    t.Show("goal", s.Call(a, "IKGOALGETPOSITION", {VInt(0)}));
    s.Call(a, "IKGOALTRANSLATE", {VInt(0), VReal(1.7f), VReal(-2.9f), VReal(0.4f)});
    t.Show("goal", s.Call(a, "IKGOALGETPOSITION", {VInt(0)}));
    // Amounts past the integers stop at their ends; NaN moves nothing.
    s.Call(a, "IKGOALTRANSLATE", {VInt(0), VReal(3e9f), VReal(-3e9f), VReal(std::nanf(""))});
    t.Show("goal", s.Call(a, "IKGOALGETPOSITION", {VInt(0)}));
    reach({3, 3, 1}, "reached");
    reach({1, 12, 0}, "beyond");
    reach({1.22f, 2, 0}, "folded");
    reach({1, 2, 0}, "shoulder");
    s.Call(a, "IKGOALANIMATE", {VInt(0), VFloats({1, 2, 3}), VFloats({5, 6, 7}), VInt(1), VInt(4)});
    t.Show("goal", s.Call(a, "IKGOALGETPOSITION", {VInt(0)}));
    s.Call(a, "IKGOALANIMATE", {VInt(0), VFloats({1, 2, 3}), VFloats({5, 6, 7}), VInt(1), VInt(0)});
    t.Show("goal", s.Call(a, "IKGOALGETPOSITION", {VInt(0)}));

    s.Call(a, "IKGOALSETPOSITION", {VInt(0), VFloats({2.5f, 1, 2})});
    s.Call(a, "IKSTART", {VInt(0), VInt(0)});
    s.Call(a, "IKSTART", {VInt(5), VInt(0)});
    s.Call(a, "IKSTART", {VInt(4), VInt(0)});
    s.Global("SCENEBEGIN");
    s.Call(a, "DRAW", {VInt(0), VInt(0)});
    arm("drawn");
    s.Call(a, "IKSETAUTOAPPLY", {VBool(false)});
    s.Call(a, "IKGOALSETPOSITION", {VInt(0), VFloats({3, 3, 1})});
    s.Call(a, "DRAW", {VInt(0), VInt(0)});
    arm("no auto");
    s.Global("SCENEEND");

    // A pose within the leg's ranges put the ankle here: hip (200, 180, 20)
    // degrees, knee 60.
    s.Call(a, "IKAPPLY", {VInt(2)});
    s.Call(a, "IKGOALSETPOSITION", {VInt(2), VFloats({-2.741463f, -0.526060f, -0.663414f})});
    s.Call(a, "IKAPPLY", {VInt(2)});
    t.Show("ankle", s.Call(a, "JOINTGETPOSITIONABS", {VInt(kAnkle)}));
    const Opnd h = Avatar(s, "hanim.txt");
    s.Call(h, "IKAPPLY", {VInt(0)});
    s.Call(h, "IKGOALSETPOSITION", {VInt(0), VFloats({3, 3, 1})});
    s.Call(h, "IKAPPLY", {VInt(0)});
    t.Show("h-anim wrist", s.Call(h, "JOINTGETPOSITIONABS", {VInt(kWrist)}));
    // The right arm's bones are missing: warned at every use.
    s.Call(s.New("CVMAVATAR", {VStr("hanim.txt")}), "IKAPPLY", {VInt(1)});
    s.Call(a, "IKAPPLY", {VInt(1)});
    s.Call(a, "IKAPPLY", {VInt(1)});
    s.Print("DONE\n");

    std::string out = RunAvatarScript(scratch, s, "avatar_ik");
    const std::vector<float> shoulder = {1, 2, 0};
    const float tolerance = 1e-3f;
    const auto goals = TakePoints(out, "goal");
    ASSERT_EQ(goals.size(), 5u) << out;
    const auto wrists = [&](const char* label) { return TakePoints(out, std::string(label) + " wrist"); };
    const auto elbows = [&](const char* label) { return TakePoints(out, std::string(label) + " elbow"); };
    const std::vector<float> restWrist = wrists("rest").at(0), restElbow = elbows("rest").at(0);
    ExpectPoint(restWrist, {4, 2, 2 * 0.8660254f}, 1e-5f, "rest");
    ExpectPoint(wrists("set up").at(0), restWrist, 1e-4f, "set up");
    ExpectPoint(elbows("set up").at(0), restElbow, 1e-4f, "set up");
    ExpectPoint(goals[0], restWrist, 1e-5f, "the goal at the wrist");
    ExpectPoint(goals[1], {restWrist[0] + 1, restWrist[1] - 2, restWrist[2]}, 1e-5f, "moved by whole units");
    ExpectPoint(goals[2], {restWrist[0] + 1 + 2147483647.0f, restWrist[1] - 2 - 2147483648.0f, restWrist[2]}, 1e4f,
                "saturated (printed to 6 digits)");
    ExpectPoint(wrists("reached").at(0), {3, 3, 1}, tolerance, "reached");
    EXPECT_NEAR(Distance(elbows("reached").at(0), shoulder), 2, 1e-4f);
    const std::vector<float> beyond = wrists("beyond").at(0);
    ExpectPoint(beyond, {1, 2 + 4 / 1.01f, 0}, tolerance, "beyond reach");
    const std::vector<float> beyondElbow = elbows("beyond").at(0);
    for (const char* kept : {"folded", "shoulder"}) {
        ExpectPoint(wrists(kept).at(0), beyond, 1e-4f, kept);
        ExpectPoint(elbows(kept).at(0), beyondElbow, 1e-4f, kept);
    }
    ExpectPoint(goals[3], {2, 3, 4}, 1e-5f, "a quarter of the way");
    ExpectPoint(goals[4], {5, 6, 7}, 1e-5f, "no steps: the end");
    ExpectPoint(wrists("drawn").at(0), {2.5f, 1, 2}, tolerance, "solved at the draw");
    ExpectPoint(wrists("no auto").at(0), {2.5f, 1, 2}, tolerance, "not solved");
    ExpectPoint(elbows("no auto").at(0), elbows("drawn").at(0), 0, "not solved");
    ExpectPoint(TakeVectorLine(out, "ankle"), {-2.741463f, -0.526060f, -0.663414f}, tolerance, "leg");
    ExpectPoint(TakeVectorLine(out, "h-anim wrist"), {3, 3, 1}, tolerance, "H-Anim arm");
    const std::string missing = kWarning + "findByName, cannot find bone:  r_shoulder" + kWarning +
                                "findByName, cannot find bone:  r_elbow" + kWarning +
                                "findByName, cannot find bone:  r_wrist" + kWarning +
                                "Not all the bones of the requested IK chain are present. ";
    const std::string missingAlternative = kWarning + "findByName, cannot find bone:  RightShoulder" + kWarning +
                                           "findByName, cannot find bone:  RightElbow" + kWarning +
                                           "findByName, cannot find bone:  RightWrist" + kWarning +
                                           "Not all the bones of the requested IK chain are present. ";
    EXPECT_EQ(out, kWarning + "The requested IK chain does not exist. " + kWarning +
                       "The requested IK chain does not exist. " + missing + missingAlternative + missingAlternative);
}

namespace {

enum ArmBone { kArmHips, kArmSpine, kArmShoulder, kArmElbow, kArmWrist };

// Hips - Spine - LeftShoulder - LeftElbow - LeftWrist, every turn the
// identity: the shoulder at (1, 2, 0), the elbow 2 along x from it, the
// wrist 2 from the elbow; each bone's mesh the triangle (0, 0, 0)
// (1, 0, 0) (0, 1, 0) of its frame. The wrist's file gives it the object
// scale (1, 2, 1).
SkelFile StraightArm() {
    SkelFile f;
    f.frames = 1;
    f.materials = "MatCount: 0\nENDMATERIALS\n";
    f.objects = {SegmentObject("Hips", -1, 0, 1, 0), SegmentObject("Spine", kArmHips, 0, 1, 0),
                 SegmentObject("LeftShoulder", kArmSpine, 1, 0, 0), SegmentObject("LeftElbow", kArmShoulder, 2, 0, 0),
                 SegmentObject("LeftWrist", kArmElbow, 2, 0, 0)};
    f.objects[kArmWrist].tm[13] = 2;
    return f;
}

// ISCOLLIDING along z through (x, y): "<label>" with the answer, then the
// hit point and hit id when there was a hit ("-" when not written).
void ShowZSegment(ScriptTranscript& t, const Opnd& a, float x, float y, const std::string& label) {
    MethodScript& s = t.s;
    const Opnd hit = s.Local(VStr("-")), normal = s.Local(VStr("-")), triangle = s.Local(VStr("-")),
               id = s.Local(VStr("-"));
    t.Show(label, s.Call(a, "ISCOLLIDING", {VFloats({x, y, 5}), VFloats({x, y, -5}), hit, normal, triangle, id},
                         {{3, hit}, {4, normal}, {5, triangle}, {6, id}}));
    t.Show(label + " at", hit);
    t.Show(label + " id", id);
}

}  // namespace

// Scaling the shoulder by 2 puts the elbow twice as far from it while the
// wrist stays 2 from the elbow, and leaves the elbow's own shape as it was,
// for drawing and for hits alike; a segment through a bone's triangle gives
// the point and the bone's index; a zero factor warns and changes nothing.
TEST(AvatarScriptProgram, JointScalesMoveChildJointsAndKeepTheirShapes) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ScratchFolder scratch;
    WriteSkeleton(scratch, "arm.txt", StraightArm());
    ScriptTranscript t;
    MethodScript& s = t.s;
    const Opnd a = Avatar(s, "arm.txt");
    ShowZSegment(t, a, 3.2f, 2.2f, "elbow hit");
    s.Call(a, "JOINTSETSCALE", {VInt(kArmShoulder), VInt(2), VInt(2), VInt(2)});
    t.Show("shoulder scale", s.Call(a, "JOINTGETSCALE", {VInt(kArmShoulder)}));
    t.Show("elbow scale", s.Call(a, "JOINTGETSCALE", {VInt(kArmElbow)}));
    t.Show("elbow", s.Call(a, "JOINTGETPOSITIONABS", {VInt(kArmElbow)}));
    t.Show("wrist", s.Call(a, "JOINTGETPOSITIONABS", {VInt(kArmWrist)}));
    // The elbow's triangle is still 1 wide: (0.6, 0.6) of its frame lies
    // outside it.
    ShowZSegment(t, a, 5.2f, 2.2f, "scaled elbow hit");
    ShowZSegment(t, a, 5.6f, 2.6f, "past the elbow");
    s.Call(a, "JOINTSETSCALE", {VInt(kArmShoulder), VInt(0), VInt(1), VInt(1)});
    t.Show("refused", s.Call(a, "JOINTGETSCALE", {VInt(kArmShoulder)}));
    t.Show("elbow kept", s.Call(a, "JOINTGETPOSITIONABS", {VInt(kArmElbow)}));
    s.Print("DONE\n");

    EXPECT_EQ(RunAvatarScript(scratch, s, "avatar_joint_scale"),
              "elbow hit True\nelbow hit at [ 3.2 , 2.2 , 0 ]\nelbow hit id 3\n"
              "shoulder scale [ 2 , 2 , 2 ]\nelbow scale [ 1 , 1 , 1 ]\nelbow [ 5 , 2 , 0 ]\nwrist [ 7 , 2 , 0 ]\n"
              "scaled elbow hit True\nscaled elbow hit at [ 5.2 , 2.2 , 0 ]\nscaled elbow hit id 3\n"
              "past the elbow False\npast the elbow at -\npast the elbow id -\n" +
                  kWarning + "Zero scale refused for joint: LeftShoulder" +
                  "refused [ 2 , 2 , 2 ]\nelbow kept [ 5 , 2 , 0 ]\n");
}

// The elbow's x axis turned onto a direction: up gives Rz(90) with the
// wrist above the elbow, backwards a half turn about y, the zero vector
// nothing. A turn of the wrist takes in its object scale. With the body
// turned a quarter turn about y, a joint put at a world point reads back
// there, its children following.
TEST(AvatarScriptProgram, JointTurnsAndWorldPlacesOfAnArm) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ScratchFolder scratch;
    WriteSkeleton(scratch, "arm.txt", StraightArm());
    ScriptTranscript t;
    MethodScript& s = t.s;
    const Opnd a = Avatar(s, "arm.txt");
    for (const std::vector<float>& direction : std::vector<std::vector<float>>{{0, 1, 0}, {-1, 0, 0}, {0, 0, 0}}) {
        s.Call(a, "JOINTSETDIRECTIONBYVECTOR",
               {VInt(kArmElbow), VReal(direction[0]), VReal(direction[1]), VReal(direction[2])});
        t.Show("elbow turn", s.Call(a, "JOINTGETROTATIONMATRIX", {VInt(kArmElbow)}));
        t.Show("turned wrist", s.Call(a, "JOINTGETPOSITIONABS", {VInt(kArmWrist)}));
    }
    s.Call(a, "JOINTSETROTATION", {VInt(kArmWrist), VInt(90), VInt(0), VInt(0), VInt(1)});
    t.Show("wrist turn", s.Call(a, "JOINTGETROTATIONMATRIX", {VInt(kArmWrist)}));

    const Opnd b = Avatar(s, "arm.txt");
    s.Call(b, "SETROTATION", {VInt(90), VInt(0), VInt(1), VInt(0)});
    s.Call(b, "JOINTSETPOSITIONABS", {VInt(kArmElbow), VFloats({1, 2, 3})});
    t.Show("placed", s.Call(b, "JOINTGETPOSITIONABS", {VInt(kArmElbow)}));
    t.Show("in the shoulder", s.Call(b, "JOINTGETPOSITION", {VInt(kArmElbow)}));
    t.Show("placed wrist", s.Call(b, "JOINTGETPOSITIONABS", {VInt(kArmWrist)}));
    s.Print("DONE\n");

    std::string out = RunAvatarScript(scratch, s, "avatar_joint_turns");
    const std::vector<float> halfTurnAboutY = {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1};
    const auto turns = TakePoints(out, "elbow turn"), wrists = TakePoints(out, "turned wrist");
    ASSERT_EQ(turns.size(), 3u) << out;
    ASSERT_EQ(wrists.size(), 3u) << out;
    ExpectPoint(turns[0], {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, 1e-6f, "up: Rz(90)");
    ExpectPoint(wrists[0], {3, 4, 0}, 1e-5f, "the wrist above the elbow");
    ExpectPoint(turns[1], halfTurnAboutY, 1e-6f, "backwards");
    ExpectPoint(wrists[1], {1, 2, 0}, 1e-5f, "the wrist behind the elbow");
    ExpectPoint(turns[2], turns[1], 0, "the zero vector turns nothing");
    ExpectPoint(wrists[2], wrists[1], 0, "the zero vector turns nothing");
    // Rz(90) S(1, 2, 1).
    ExpectPoint(TakeVectorLine(out, "wrist turn"), {0, 1, 0, 0, -2, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, 1e-6f,
                "the object scale taken in");
    ExpectPoint(TakeVectorLine(out, "placed"), {1, 2, 3}, 1e-5f, "read back");
    // The shoulder, turned with the body, sits at (0, 2, -1); the point
    // lies (-4, 0, 1) from it in its own frame.
    ExpectPoint(TakeVectorLine(out, "in the shoulder"), {-4, 0, 1}, 1e-5f, "in the shoulder's frame");
    ExpectPoint(TakeVectorLine(out, "placed wrist"), {1, 2, 1}, 1e-5f, "the wrist 2 along the turned x");
    EXPECT_EQ(out, "");
}

namespace {

constexpr float kTwoPi = 6.2831853f;

// The distance round the circle between two angles.
float AngleGap(float a, float b) {
    const float d = std::fabs(std::fmod(a - b, kTwoPi));
    return std::min(d, kTwoPi - d);
}

// A range of swivel angles, wrapping through 0 when lo > hi.
struct SwivelRange {
    float lo, hi;
    bool Wraps() const { return lo > hi; }
    float Width() const { return Wraps() ? hi + kTwoPi - lo : hi - lo; }
    float Middle() const { return std::fmod(lo + Width() / 2, kTwoPi); }
};

// The left arm's chain of LimbSkeletonFixture() as the engine sets it up,
// for working out in the test what the solver must choose: the limb posed
// for a goal, and the swivel angles it allows found by sampling.
struct ArmLimb {
    ArmLimb() {
        std::string text = SkeletonFileText(LimbSkeletonFixture());
        if (FILE* file = fmemopen(text.data(), text.size(), "rb")) character->Load(file, "limb.txt", 0x1000);
        character->drawOptions = 0;
        character->ApplyIKChain(0);
        chain = character->ikChains[0].get();
        const float origin[3] = {0, 0, 0};
        character->GetBone(kShoulder)->LocalToWorld(origin, shoulder);
    }
    Limb& limb() { return chain->limb; }
    // The limb aimed at a world goal, with the joint limits; false when
    // the goal cannot be taken at all (reach, middle angle).
    bool Aim(const std::vector<float>& goal) {
        chain->SetGoalPosition(goal.data());
        if (!chain->ComputeLocalGoal()) return false;
        // The arm's base has the world's axes: the solver's goal is the
        // goal seen from the shoulder.
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(chain->localGoal[12 + k], goal[size_t(k)] - shoulder[k], 1e-5f);
        return limb().SetGoalPos(chain->localGoal + 12, VRMatrix4::Identity(), 1) != 0;
    }
    // The swivel angles at which the shoulder's three angles lie within
    // their ranges, sampled every 0.001; ranges less than 0.05 apart count
    // as one, as the solver joins them.
    std::vector<SwivelRange> Feasible() {
        const int n = 6284;
        const float step = kTwoPi / float(n);
        const int joinGap = int(0.05f / step);  // closed samples
        std::vector<char> ok(static_cast<size_t>(n));
        float x[3];
        for (int i = 0; i < n; ++i) ok[size_t(i)] = char(limb().CheckRootAngles(float(i) * step, x));
        const auto closed = std::find(ok.begin(), ok.end(), 0);
        if (closed == ok.end()) return {{0, kTwoPi}};
        // Runs of samples as [first, last] from a closed sample on, once
        // round the circle.
        std::vector<std::pair<int, int>> runs;
        const int from = int(closed - ok.begin());
        for (int i = from + 1; i < from + n; ++i) {
            if (!ok[size_t(i % n)]) continue;
            if (!runs.empty() && runs.back().second >= i - 1 - joinGap) {
                runs.back().second = i;
            } else {
                runs.push_back({i, i});
            }
        }
        if (runs.size() > 1 && runs.front().first + n - runs.back().second <= joinGap + 1) {
            runs.front().first = runs.back().first - n;
            runs.pop_back();
        }
        std::vector<SwivelRange> ranges;
        for (const auto& [first, last] : runs)
            ranges.push_back({float((first % n + n) % n) * step, float(last % n) * step});
        return ranges;
    }
    // The swivel angle whose elbow point lies nearest to the elbow given in
    // world terms, and how far it lies.
    std::pair<float, float> SwivelOf(const std::vector<float>& elbow) {
        std::pair<float, float> best = {0, 1e9f};
        for (int i = 0; i < 62832; ++i) {
            const float psi = float(i) * 1e-4f;
            float p[3];
            limb().ElbowPoint(psi, p);
            float d = 0;
            for (int k = 0; k < 3; ++k) {
                const float e = p[k] + shoulder[k] - elbow[size_t(k)];
                d += e * e;
            }
            if (d < best.second) best = {psi, d};
        }
        best.second = std::sqrt(best.second);
        return best;
    }

    std::unique_ptr<VRVarnCharacter> character = std::make_unique<VRVarnCharacter>();
    VRIKChain* chain = nullptr;
    float shoulder[3] = {0, 0, 0};
};

}  // namespace

// With the arm's joint limits, the solved elbow sits at the middle of the
// widest range of swivel angles that keep the shoulder within its limits:
// one range, one through 0, two of either order, the wider through 0, and
// ranges of the two Euler families meeting. A goal the shoulder's limits
// forbid everywhere leaves the arm as it was.
TEST(AvatarScriptProgram, LimitedArmsTakeTheMiddleOfTheWidestSwivelRange) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ScratchFolder scratch;
    WriteSkeleton(scratch, "limb.txt", LimbSkeletonFixture());
    struct Case {
        const char* what;
        std::vector<float> goal;
        size_t ranges;
        bool widestWraps;
        bool bothFamilies;
    };
    const Case cases[] = {
        {"one range", {-0.5f, 1.5f, -0.5f}, 1, false, false},
        {"one range through 0", {-2, 1, 1}, 1, true, false},
        {"the second of two wider", {-2, 2.5f, -0.5f}, 2, false, false},
        {"the first of two wider", {-2, 1, -0.5f}, 2, false, false},
        {"the wider of two through 0", {-2, 1, 0.5f}, 2, true, false},
        {"the families' ranges meeting", {1.5f, 0.5f, 0.5f}, 1, true, true},
    };
    // Within reach (2.9 from the shoulder), across the body, below and
    // behind the shoulder.
    const std::vector<float> forbidden = {-0.5f, 0.5f, -2};

    ScriptTranscript t;
    MethodScript& s = t.s;
    const Opnd a = Avatar(s, "limb.txt");
    auto aim = [&](const std::vector<float>& goal, const std::string& label) {
        s.Call(a, "IKGOALSETPOSITION", {VInt(0), VFloats(goal)});
        s.Call(a, "IKAPPLY", {VInt(0)});
        t.Show(label + " elbow", s.Call(a, "JOINTGETPOSITIONABS", {VInt(kElbow)}));
        t.Show(label + " wrist", s.Call(a, "JOINTGETPOSITIONABS", {VInt(kWrist)}));
    };
    s.Call(a, "IKAPPLY", {VInt(0)});
    for (size_t k = 0; k < std::size(cases); ++k) aim(cases[k].goal, "case " + std::to_string(k));
    aim(forbidden, "forbidden");
    s.Print("DONE\n");
    std::string out = RunAvatarScript(scratch, s, "avatar_swivel");

    ArmLimb arm;
    ASSERT_TRUE(arm.chain && arm.chain->initialised);
    std::vector<float> lastElbow, lastWrist;
    for (size_t k = 0; k < std::size(cases); ++k) {
        const Case& c = cases[k];
        SCOPED_TRACE(c.what);
        const std::string label = "case " + std::to_string(k);
        lastElbow = TakeVectorLine(out, label + " elbow");
        lastWrist = TakeVectorLine(out, label + " wrist");
        ASSERT_EQ(lastElbow.size(), 3u) << out;
        ASSERT_EQ(lastWrist.size(), 3u) << out;
        ExpectPoint(lastWrist, c.goal, 1e-3f, "the goal reached");
        ASSERT_TRUE(arm.Aim(c.goal));
        const std::vector<SwivelRange> ranges = arm.Feasible();
        ASSERT_EQ(ranges.size(), c.ranges);
        const SwivelRange widest =
            *std::max_element(ranges.begin(), ranges.end(),
                              [](const SwivelRange& x, const SwivelRange& y) { return x.Width() < y.Width(); });
        EXPECT_EQ(widest.Wraps(), c.widestWraps);
        EXPECT_EQ(!arm.limb().RootList(1).IsEmpty() && !arm.limb().RootList(2).IsEmpty(), c.bothFamilies);
        const auto [psi, offCircle] = arm.SwivelOf(lastElbow);
        EXPECT_LT(offCircle, 1e-3f) << "the elbow on the swivel circle";
        // The sampled ranges' ends are good to about 0.01.
        EXPECT_LT(AngleGap(psi, widest.Middle()), 0.015f)
            << "elbow at swivel " << psi << ", widest range " << widest.lo << " .. " << widest.hi;
    }
    ASSERT_TRUE(arm.Aim(forbidden));
    EXPECT_TRUE(arm.Feasible().empty());
    float x[4];
    EXPECT_EQ(arm.limb().SolveBestPsi(x, nullptr, nullptr), 0) << "no singular swivel angle passes either";
    ExpectPoint(TakeVectorLine(out, "forbidden elbow"), lastElbow, 0, "the elbow kept");
    ExpectPoint(TakeVectorLine(out, "forbidden wrist"), lastWrist, 0, "the wrist kept");
    EXPECT_EQ(out, "");
}

// During OnDownload the base folder is the shared temporary folder, where
// another user may have put links under the echo files' names: the files
// behind them keep their bytes, and each echo is refused with its warning
// (the settings and the motion then change nothing).
TEST(AvatarScriptProgram, EchoFilesInTheTemporaryFolderAreNeverWrittenThroughLinks) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ScratchFolder scratch;
    const std::string temp = scratch.Path();  // the program's temporary folder
    std::ofstream(temp + "limb.txt", std::ios::binary) << SkeletonFileText(LimbSkeletonFixture());
    std::ofstream(temp + "walk.bvh", std::ios::binary) << BvhText(LimbMotion());
    std::ofstream(temp + "scale.txt", std::ios::binary) << "Scaling:\nHips 2 2 2\nEnd_Scaling:\n";
    const std::string mine = scratch.Make("mine/");
    for (const char* echo : {"CharacterSettings_Out.txt", "BVH_out.txt"}) {
        std::ofstream(mine + echo, std::ios::binary) << "the user's own";
        ASSERT_EQ(symlink((mine + echo).c_str(), (temp + echo).c_str()), 0);
        // Another user's link where the test may make one.
        if (geteuid() == 0) {
            ASSERT_EQ(lchown((temp + echo).c_str(), 4242, 4242), 0);
        }
    }
    MethodScript s("ONDOWNLOAD");
    const Opnd a = Avatar(s, "limb.txt");
    s.Call(a, "CHARACTERSETUP", {VStr("scale.txt")});
    s.Call(a, "LOADANIMATION", {VStr("walk.bvh")});
    s.Print("DONE\n");

    const std::string out = RunScript(QEM_PROGRAM, scratch, s, "echo_links", "DONE\n");
    for (const char* echo : {"CharacterSettings_Out.txt", "BVH_out.txt"}) {
        EXPECT_NE(out.find(kWarning + "Cannot write the file: " + temp + echo), std::string::npos) << out;
        EXPECT_EQ(ReadText(mine + echo), "the user's own");
        struct stat st;
        ASSERT_EQ(lstat((temp + echo).c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << echo;
    }
}

}  // namespace QEM_UNITY_ID
}  // namespace
