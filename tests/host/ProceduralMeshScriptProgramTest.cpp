// Procedural shapes through qem: the shape-code constructors of CVmNewMesh
// build their subsets, triangles and boxes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/MethodScript.h"
#include "support/ScratchFolder.h"
#include "support/ScriptRun.h"

using namespace qemtest;

TEST(ProceduralMeshScriptProgram, ShapeConstructorsBuildTheirSubsets) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ScratchFolder scratch;
    ScriptTranscript t;
    MethodScript& s = t.s;
    const Opnd cyl = s.New("CVMNEWMESH", {VInt(2), VInt(4), VReal(1), VReal(2), VReal(1)});
    t.Show("subsets", s.Call(cyl, "GETSUBSETNUMBER", {}));
    for (int k = 0; k < 3; ++k) t.Show("name", s.Call(cyl, "SUBSETGETDESCRIPTION", {VInt(k)}));
    t.Show("triangle 11", s.Call(cyl, "GETSUBSETFROMTRIINDEX", {VInt(11)}));
    t.Show("triangle 12", s.Call(cyl, "GETSUBSETFROMTRIINDEX", {VInt(12)}));
    t.Show("box", s.Call(cyl, "GETBOUNDINGBOX", {}));
    t.Show("frames", s.Call(cyl, "GETFRAMES", {}));
    const Opnd tube = s.New("CVMNEWMESH", {VInt(12), VInt(3), VReal(0.5f), VReal(1), VReal(1), VReal(1)});
    t.Show("tube", s.Call(tube, "GETSUBSETNUMBER", {}));
    t.Show("tube box", s.Call(tube, "GETBOUNDINGBOX", {}));
    const Opnd cone = s.New("CVMNEWMESH", {VInt(4), VInt(6), VReal(1), VReal(3), VReal(0)});
    t.Show("cone box", s.Call(cone, "GETBOUNDINGBOX", {}));
    t.Show("negative", s.Call(s.New("CVMNEWMESH", {VInt(5), VInt(-7), VReal(0.5f), VReal(1), VReal(1), VReal(1)}),
                              "GETSUBSETNUMBER", {}));
    t.Show("unknown", s.Call(s.New("CVMNEWMESH", {VInt(17), VInt(4)}), "GETFRAMES", {}));
    s.Print("DONE\n");
    EXPECT_EQ(AfterBegin(RunScript(QEM_PROGRAM, scratch, s, "procedural_shapes", "DONE\n"), "DONE\n"),
              "subsets 3\nname Side\nname Top\nname Bottom\ntriangle 11 1\ntriangle 12 2\n"
              "box [ -1 , 0 , -1 , 1 , 2 , 1 ]\nframes 1\n"
              "tube 2\ntube box [ -0.866025 , 0 , -0.5 , 0.866025 , 1 , 1 ]\n"
              "cone box [ -0.866025 , 0 , -1 , 0.866025 , 3 , 1 ]\n"
              "negative 3\nunknown 1\n");
}
