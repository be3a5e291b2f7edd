// Script characters end to end: qem runs scripts that restore a character
// from a dump the test wrote, ask what it holds, place and normalise it, log
// its node tree, dump it to files and byte buffers, and misuse the class.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "characters/VRCharacter.h"
#include "support/CharacterDumps.h"
#include "support/MethodScript.h"
#include "support/ScratchFolder.h"
#include "support/ScriptRun.h"

namespace {
namespace QEM_UNITY_ID {

using namespace qemtest;

namespace {

// Reads the whole file in binary mode. A path that does not open gives an empty string, so a check
// against it fails on content rather than throwing.
std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Truncates or creates the file and writes the bytes exactly. The result is false when the path
// cannot be opened or the write fails, which lets callers put it under ASSERT_TRUE.
bool WriteFileBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    return bool(out << bytes);
}

// The sample character's dump in the scratch folder; its path.
std::string WriteSampleDump(const ScratchFolder& scratch, const std::string& name = "sample.dump") {
    // The name is appended straight to Path(), as every path in these tests is. EXPECT_TRUE is
    // used because gtest's ASSERT macros cannot stand in a function that returns a value.
    const std::string path = scratch.Path() + name;
    EXPECT_TRUE(WriteFileBytes(path, CharacterDump(*SampleCharacter())));
    return path;
}

// A new character restored from the dump file.
Opnd Restored(MethodScript& s, const std::string& path) {
    // Only script code is emitted here. The object is made and restored when qem runs the script,
    // and the returned operand names that object in later calls.
    const Opnd c = s.New("CVMCHARACTER");
    s.Call(c, "RESTORE", {VStr(path.c_str())});
    return c;
}

// Overwrites the local that held an object with the integer 0, so the script no longer refers to
// that object. The nodes taken from it are then read to show they still answer.
Opnd Drop(MethodScript& s, const Opnd& local) {
    s.Builder().Emit(OP_COPY, VInt(0), None(), local);
    return local;
}

// The expected strings below hold only what the script prints after its start and before its
// "DONE" line. That is why every test script ends with Print("DONE\n").
std::string RunCharacterScript(const ScratchFolder& scratch, MethodScript& s, const std::string& name) {
    return AfterBegin(RunScript(QEM_PROGRAM, scratch, s, name, "DONE\n"), "DONE\n");
}

// The prefix the machine prints before each warning. The message after it has no newline of its
// own, so the next printed text runs on directly, as the expected strings show.
const char* const kWarning = "\nVirtualMachine WARNING (line 0): ";


}  // namespace

// The sample restored: components under their parents at their tracks'
// rest positions, named "Unknown"; queries, conversions, the box (minimum
// first), a segment hit with its outputs and a miss without them.
TEST(CharacterScriptProgram, RestoredCharacterAnswersWhatItHolds) {
    // qem opens a window, so without an X display the test is skipped rather than failed.
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ScratchFolder scratch;
    // The dump must be on disk before qem runs, because the script only carries its path.
    const std::string dump = WriteSampleDump(scratch);
    ScriptTranscript t;
    MethodScript& s = t.s;
    const Opnd c = Restored(s, dump);
    t.Show("components", s.Call(c, "GETNCOMPONENTS", {}));
    t.Show("frames", s.Call(c, "GETFRAMES", {}));
    for (int i = 0; i < 3; ++i) {
        t.Show("name", s.Call(c, "COMPONENTGETDESCRIPTION", {VInt(i)}));
        t.Show("parent", s.Call(c, "COMPONENTGETPARENTID", {VInt(i)}));
        t.Show("at", s.Call(c, "COMPONENTGETPOSITION", {VInt(i)}));
    }
    // The world position adds up the chain 2 → 1 → 0. So (0, 0, 0.5) + (0, 1, 0) + (1, 2, 3) gives
    // [1, 3, 3.5].
    t.Show("world", s.Call(c, "COMPONENTGETPOSITIONABS", {VInt(2)}));
    t.Show("children", s.Call(c, "COMPONENTGETCHILDREN", {VInt(0)}));
    // The old name still answers ({ 0 }) but prints its deprecation warning first. In the output
    // that warning sits before the "root's" label.
    t.Show("root's", s.Call(c, "GETCHILDREN", {s.Call(c, "GETROOT", {})}));
    // The top component has parent -1, so asking for its parent object gives Void rather than an
    // error.
    t.Show("no parent", s.Call(c, "COMPONENTGETPARENT", {VInt(0)}));
    t.Show("parent's place", s.Call(s.Call(c, "GETPARENT", {VInt(2)}), "GETPOSITION", {}));
    t.Show("geometry", s.Call(c, "COMPONENTHASGEOMETRY", {VInt(2)}));
    // With the second argument true, the same component answers False where the plain call answers
    // True.
    t.Show("strict", s.Call(c, "COMPONENTHASGEOMETRY", {VInt(2), VBool(true)}));
    // Component 1 has a single subset, so subset index 1 is out of range and gives Void.
    t.Show("no subset", s.Call(c, "COMPONENTGETSUBSETDESCRIPTION", {VInt(1), VInt(1)}));
    t.Show("subsets", s.Call(c, "COMPONENTGETSUBSETNUMBER", {VInt(0)}));
    // All three components are named "Unknown". The exact form returns the first match (0); the
    // prefix form returns every match as an array.
    t.Show("by name", s.Call(c, "COMPONENTGETIDBYDESCRIPTION", {VStr("Unknown")}));
    t.Show("by prefix", s.Call(c, "COMPONENTGETIDBYDESCRIPTION", {VStr("Unk"), VBool(true)}));
    // A miss gives -1 in the exact form and an empty array in the prefix form.
    t.Show("no name", s.Call(c, "COMPONENTGETIDBYDESCRIPTION", {VStr("x")}));
    t.Show("no prefix", s.Call(c, "COMPONENTGETIDBYDESCRIPTION", {VStr("x"), VBool(true)}));
    std::vector<Opnd> info;
    std::vector<std::pair<int, Opnd>> outs;
    // Each local starts at -1 and is listed both as an argument and as an output slot (1 to 5), so
    // a value the method did not write would still show -1.
    for (int k = 1; k <= 5; ++k) {
        info.push_back(s.Local(VInt(-1)));
        outs.push_back({k, info.back()});
    }
    s.Call(c, "GETINFORMATION", info, outs);
    for (const Opnd& v : info) t.Show("info", v);
    // The box is printed as minimum then maximum: [1, 2, 3] to [3, 4, 4], that is, extents 2 × 2 ×
    // 1.
    t.Show("box", s.Call(c, "GETBOUNDINGBOX", {}));
    // Component 1 sits at world (1, 3, 3), so the world point (1.5, 3, 3) is (0.5, 0, 0) in its
    // frame.
    t.Show("to local", s.Call(c, "WORLDTOLOCAL", {VInt(1), VFloats({1.5f, 3, 3})}));
    // A one-element vector is taken as (0.5, 0, 0). Added to (1, 3, 3) it gives [1.5, 3, 3].
    t.Show("to world", s.Call(c, "LOCALTOWORLD", {VInt(1), VFloats({0.5f})}));
    // Setting a position answers 0 on success. Translating component 3, of which there is none,
    // answers -1 without stopping the script.
    t.Show("moved", s.Call(c, "COMPONENTSETPOSITION", {VInt(2), VInt(0), VInt(0), VInt(1)}));
    t.Show("moved 3", s.Call(c, "COMPONENTTRANSLATE", {VInt(3), VFloats({1, 1, 1})}));
    t.Show("now", s.Call(c, "COMPONENTGETPOSITION", {VInt(2)}));
    // The matrix is printed column by column, with the world translation (1, 3, 3) in the last
    // four values. Moving component 2 does not change it.
    t.Show("matrix", s.Call(c, "COMPONENTGETABSMATRIX", {VInt(1)}));
    // An index past the last component gives Void here, while COMPONENTGETPOSITION stops the
    // script on the same index (see the misuse test).
    t.Show("bad matrix", s.Call(c, "COMPONENTGETLOCALMATRIX", {VInt(3)}));

    // A segment through component 0's box from +z: the hit, the normal,
    // the triangle and the node; a miss leaves the outputs as they were.
    const Opnd hit = s.Local(VStr("-")), normal = s.Local(VStr("-")), face = s.Local(VStr("-")),
               id = s.Local(VStr("-"));
    // The indices are the argument positions written back: the hit point, normal, triangle and
    // node follow the two segment ends.
    const std::vector<std::pair<int, Opnd>> hitOuts = {{3, hit}, {4, normal}, {5, face}, {6, id}};
    // The segment runs down x = 2.5, y = 2.75 from z = 10 to z = -10. It meets the box top at z =
    // 4 with normal +z, on triangle 3 of node 0.
    t.Show("hit", s.Call(c, "ISCOLLIDING", {VFloats({2.5f, 2.75f, 10}), VFloats({2.5f, 2.75f, -10}), hit, normal, face, id},
                         hitOuts));
    for (const Opnd& v : {hit, normal, face, id}) t.Show("out", v);
    const Opnd miss = s.Local(VStr("-"));
    // This overload takes a single output position. At x = 20 the segment misses the box, so the
    // "-" in the output stays.
    t.Show("miss", s.Call(c, "ISCOLLIDING", {VFloats({20, 0, 10}), VFloats({20, 0, -10}), miss}, 3, miss));
    t.Show("kept", miss);
    // A character against its own box collides (True). A plain integer instead of a node gives
    // Void.
    t.Show("boxes", s.Call(c, "ISCOLLIDINGBBOX", {c}));
    t.Show("not a node", s.Call(c, "ISCOLLIDINGBBOX", {VInt(4)}));
    // A native function takes the character behind the object (type 24).
    const Opnd dll = s.New("CVMEXTERNDLL", {VStr(QEM_NATIVE_TEST_LIBRARY)});
    // Registers the library's "NotNull" as the script method "notnull", taking its argument as
    // type 24. The expected output reads 1 for the character.
    s.Call(dll, "__ADDFUNCTION", {VInt(1), VStr("notnull"), VStr("NotNull"), VInt(24)});
    t.Show("native", s.Call(dll, "NOTNULL", {c}));
    // The end marker RunCharacterScript cuts the output at.
    s.Print("DONE\n");

    EXPECT_EQ(RunCharacterScript(scratch, s, "character_queries"),
              "components 3\nframes 10\n"
              "name Unknown\nparent -1\nat [ 1 , 2 , 3 ]\n"
              "name Unknown\nparent 0\nat [ 0 , 1 , 0 ]\n"
              "name Unknown\nparent 1\nat [ 0 , 0 , 0.5 ]\n"
              "world [ 1 , 3 , 3.5 ]\n"
              "children { 1 }\n"
              "\nVirtualMachine WARNING (line 0): GETCHILDREN: GetChildren method is deprecated. Use "
              "ComponentGetChildren instead.root's { 0 }\nno parent Void\n"
              "parent's place [ 0 , 1 , 0 ]\n"
              "geometry True\nstrict False\nno subset Void\nsubsets 1\n"
              "by name 0\nby prefix { 0 , 1 , 2 }\nno name -1\nno prefix {  }\n"
              "info 3\ninfo 16\ninfo 24\ninfo 1\ninfo 0\n"
              "box [ 1 , 2 , 3 , 3 , 4 , 4 ]\n"
              "to local [ 0.5 , 0 , 0 ]\nto world [ 1.5 , 3 , 3 ]\n"
              "moved 0\nmoved 3 -1\nnow [ 0 , 0 , 1 ]\n"
              "matrix [ 1 , 0 , 0 , 0 , 0 , 1 , 0 , 0 , 0 , 0 , 1 , 0 , 1 , 3 , 3 , 1 ]\n"
              "bad matrix Void\n"
              "hit True\nout [ 2.5 , 2.75 , 4 ]\nout [ 0 , 0 , 1 ]\nout 3\nout 0\n"
              "miss False\nkept -\n"
              "boxes True\nnot a node Void\nnative 1\n");
}

// Normalize scales the root so that the largest extent of the 2 x 2 x 1
// box becomes the size and puts the pivot at the box centre over that
// extent (taking effect with the next rotation); the root's transform
// follows the setters.
TEST(CharacterScriptProgram, NormalizeAndTheRootTransform) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ScratchFolder scratch;
    const std::string dump = WriteSampleDump(scratch);
    ScriptTranscript t;
    MethodScript& s = t.s;
    const Opnd c = Restored(s, dump);
    const Opnd root = s.Call(c, "GETROOT", {});
    // The largest extent of the 2 × 2 × 1 box is 2, so size 4 gives scale 2. The pivot becomes the
    // box centre (2, 3, 3.5) divided by that extent: [1, 1.5, 1.75].
    t.Show("scale", s.Call(c, "NORMALIZE", {VInt(4)}));
    t.Show("root scale", s.Call(root, "GETSCALE", {}));
    t.Show("pivot", s.Call(c, "GETPIVOTPOINTABS", {}));
    // The box after normalising is the old one times 2: [2, 4, 6] to [6, 8, 8].
    t.Show("box", s.Call(c, "GETBOUNDINGBOX", {}));
    // SETSCALE accepts one number for all axes, a three-element vector, or three numbers. The
    // other shapes stop the script (see the misuse test).
    s.Call(c, "SETSCALE", {VInt(2)});
    t.Show("scale 2", s.Call(root, "GETSCALE", {}));
    s.Call(c, "SETSCALE", {VFloats({1, 2, 3})});
    t.Show("scale vector", s.Call(root, "GETSCALE", {}));
    s.Call(c, "SETSCALE", {VInt(1), VInt(1), VReal(0.5f)});
    t.Show("scale three", s.Call(root, "GETSCALE", {}));
    // Scale goes back to 1 so that the positions checked below are not scaled.
    s.Call(c, "SETSCALE", {VInt(1)});
    s.Call(c, "SETPOSITION", {VInt(1), VInt(1), VInt(1)});
    // Position (1, 1, 1) moved by (0, 0, 2) reads back as [1, 1, 3].
    s.Call(c, "TRANSLATE", {VFloats({0, 0, 2})});
    t.Show("position", s.Call(c, "GETPOSITION", {}));
    t.Show("pivot set", s.Call(c, "SETPIVOTPOINTABS", {VFloats({2, 1, 3})}));
    t.Show("pivot now", s.Call(c, "GETPIVOTPOINTABS", {}));
    // Component 0 is at world (2, 3, 6) before the turn. Around the pivot (2, 1, 3), its offset
    // (0, 2) in x and y turns 90 degrees about z to (-2, 0), which gives [0, 1, 6].
    s.Call(c, "SETROTATION", {VInt(90), VInt(0), VInt(0), VInt(1)});
    t.Show("turned", s.Call(c, "COMPONENTGETPOSITIONABS", {VInt(0)}));
    // The expected answer is 0.
    t.Show("lods", s.Call(c, "LINKBESTLODS", {}));
    s.Print("DONE\n");

    EXPECT_EQ(RunCharacterScript(scratch, s, "character_normalize"),
              "scale 2\nroot scale [ 2 , 2 , 2 ]\npivot [ 1 , 1.5 , 1.75 ]\n"
              "box [ 2 , 4 , 6 , 6 , 8 , 8 ]\n"
              "scale 2 [ 2 , 2 , 2 ]\nscale vector [ 1 , 2 , 3 ]\nscale three [ 1 , 1 , 0.5 ]\n"
              "position [ 1 , 1 , 3 ]\npivot set 0\npivot now [ 2 , 1 , 3 ]\n"
              "turned [ 0 , 1 , 6 ]\nlods 0\n");
}

// Dump right after Restore writes the bytes read; a byteBuffer round trip
// prints the sizes; an empty character dumps 332 bytes and restores; the
// node tree goes to the working folder as XML; a node object outlives the
// character variable and a Restore that replaces its character.
TEST(CharacterScriptProgram, DumpsLogsAndNodeObjects) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ScratchFolder scratch;
    const std::string dump = WriteSampleDump(scratch);
    const std::string again = scratch.Path() + "again.dump", empty = scratch.Path() + "empty.dump";
    ScriptTranscript t;
    MethodScript& s = t.s;
    const Opnd c = Restored(s, dump);
    // Dumping straight after a restore must reproduce the file byte for byte; this is checked
    // against "again.dump" after the run.
    s.Call(c, "DUMP", {VStr(again.c_str())});
    const Opnd buffer = s.New("BYTEBUFFER");
    // Dumping into a byteBuffer prints the "Original size" and compressed and uncompressed size
    // lines that the regex below captures.
    s.Call(c, "DUMP", {buffer});
    const Opnd back = s.New("CVMCHARACTER");
    s.Call(back, "RESTORE", {buffer});
    t.Show("back", s.Call(back, "GETNCOMPONENTS", {}));
    t.Show("its frames", s.Call(back, "GETFRAMES", {}));
    // A character made from the number 5 has no components. Its dump is still written and
    // restored, and is 332 bytes.
    const Opnd e = s.New("CVMCHARACTER", {VInt(5)});
    s.Call(e, "DUMP", {VStr(empty.c_str())});
    s.Call(e, "RESTORE", {VStr(empty.c_str())});
    t.Show("empty", s.Call(e, "GETNCOMPONENTS", {}));
    // Only the base name of the given path is kept, with ".xml" in place of its extension. The log
    // goes to the working folder as tree.xml.
    t.Show("tree", s.Call(c, "LOGTREE", {VInt(-1), VStr("C:\\data\\tree.txt")}));
    // A log from node 1 holds only that node's subtree; "sub" gets ".xml" added.
    t.Show("subtree", s.Call(c, "LOGTREE", {VInt(1), VStr("sub")}));
    // Without a name, the file is called CharacterLogTree followed by digits, which the regex
    // accepts whatever they are.
    t.Show("random", s.Call(c, "LOGTREE", {VInt(0)}));

    const Opnd node = s.Call(c, "COMPONENTGET", {VInt(1)});
    const Opnd other = s.Call(back, "COMPONENTGET", {VInt(2)});
    // Restoring the empty dump into `back` replaces its character with one of no components. The
    // node taken from it earlier still reads its old place [0, 0, 0.5].
    s.Call(back, "RESTORE", {VStr(empty.c_str())});
    t.Show("replaced", s.Call(back, "GETNCOMPONENTS", {}));
    t.Show("old node", s.Call(other, "GETPOSITION", {}));
    Drop(s, c);
    Drop(s, back);
    // Both character variables have been dropped, and the node object still answers [0, 1, 0].
    t.Show("node", s.Call(node, "GETPOSITION", {}));
    s.Print("DONE\n");

    const std::string out = RunCharacterScript(scratch, s, "character_dumps");
    // The script's working folder, where its logs are written, is this subfolder of the scratch
    // folder.
    const std::string folder = scratch.Path() + "Velm00001.tmp/";
    // Group 1 is the original size and group 2 the uncompressed size. Both must equal the size of
    // the dump file.
    const std::regex expected(
        "Original size: (\\d+)\nDimensione compressa: \\d+\nDimensione non compressa: (\\d+)\n"
        "back 3\nits frames 10\nempty 0\n"
        "tree " + folder + "tree.xml\nsubtree " + folder + "sub.xml\n"
        "random " + folder + "CharacterLogTree\\d+\\.xml\n"
        "replaced 0\nold node \\[ 0 , 0 , 0.5 \\]\nnode \\[ 0 , 1 , 0 \\]\n");
    std::smatch m;
    // ASSERT, because m's groups are read below and are only valid after a match.
    ASSERT_TRUE(std::regex_match(out, m, expected)) << out;
    const std::string bytes = ReadFileBytes(dump);
    EXPECT_EQ(std::to_string(bytes.size()), m[1]);
    EXPECT_EQ(m[1], m[2]);
    EXPECT_EQ(bytes, ReadFileBytes(again));
    EXPECT_EQ(332u, ReadFileBytes(empty).size());
    // Each level is indented by one more tab, and a node without children closes itself. The file
    // ends after "</tree>" with no newline.
    EXPECT_EQ(
        "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n<tree lang=\"en\">\n"
        "<item label=\"ROOT\" data=\"-1\">\n"
        "\t<item label=\"Unknown\" data=\"0\">\n"
        "\t\t<item label=\"Unknown\" data=\"1\">\n"
        "\t\t\t<item label=\"Unknown\" data=\"2\" />\n"
        "\t\t</item>\n"
        "\t</item>\n"
        "</item>\n"
        "</tree>",
        ReadFileBytes(folder + "tree.xml"));
    // The subtree log starts at node 1 with no ROOT item above it.
    EXPECT_EQ(
        "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n<tree lang=\"en\">\n"
        "<item label=\"Unknown\" data=\"1\">\n"
        "\t<item label=\"Unknown\" data=\"2\" />\n"
        "</item>\n"
        "</tree>",
        ReadFileBytes(folder + "sub.xml"));
}

// Damaged dumps and files that do not open are warned of and change
// nothing; the script goes on.
TEST(CharacterScriptProgram, DamagedDumpsAreWarnedOfAndChangeNothing) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ScratchFolder scratch;
    const std::string dump = WriteSampleDump(scratch);
    // The same bytes as the dump file, copied here so each damaged variant can be made from them.
    const std::string good = CharacterDump(*SampleCharacter());
    const size_t parents = ParentsOffset(good);
    // Half a dump: the reader runs out of bytes.
    std::vector<std::pair<std::string, std::string>> damaged = {{"short.dump", good.substr(0, good.size() / 2)}};
    // Each variant is a copy of the good dump with one 32-bit word set at a byte offset.
    auto with = [&](const char* name, size_t offset, int32_t value) {
        std::string bytes = good;
        SetWordAt(bytes, offset, value);
        damaged.push_back({name, bytes});
    };
    // Component 0's parent set to 2. Since 2 hangs under 1 and 1 under 0, the parents then form a
    // loop.
    with("cycle.dump", parents, 2);
    // Component 1's parent set to 3, a component the three-component dump does not have.
    with("parent.dump", parents + 4, 3);
    // A word at byte 8 set to the largest 32-bit value.
    with("huge.dump", 8, 0x7FFFFFFF);
    ScriptTranscript t;
    MethodScript& s = t.s;
    const Opnd c = Restored(s, dump);
    // A place set before the bad restores. Reading it back at the end shows that none of them
    // replaced the character.
    s.Call(c, "SETPOSITION", {VInt(4), VInt(5), VInt(6)});
    for (const auto& [name, bytes] : damaged) {
        ASSERT_TRUE(WriteFileBytes(scratch.Path() + name, bytes));
        // Each damaged file draws a warning and leaves the three components in place, so
        // "components 3" follows every warning.
        s.Call(c, "RESTORE", {VStr((scratch.Path() + name).c_str())});
        t.Show("components", s.Call(c, "GETNCOMPONENTS", {}));
    }
    // A relative name that does not exist is reported as given.
    s.Call(c, "RESTORE", {VStr("missing.dump")});
    // A folder that does not exist cannot take the dump.
    s.Call(c, "DUMP", {VStr((scratch.Path() + "no/such/folder.dump").c_str())});
    // A FIFO would hold the engine for ever: it is no file to read or write.
    const std::string pipe = scratch.Path() + "pipe.dump";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    // Reading refuses the FIFO as not a regular file, so the run does not block on it.
    s.Call(c, "RESTORE", {VStr(pipe.c_str())});
    s.Call(c, "DUMP", {VStr(pipe.c_str())});
    // A folder with a dump's name is refused as a folder.
    scratch.Make("folder.dump/");
    const std::string folder = scratch.Path() + "folder.dump";
    s.Call(c, "RESTORE", {VStr(folder.c_str())});
    t.Show("position", s.Call(c, "GETPOSITION", {}));
    s.Print("DONE\n");

    std::string expected;
    // One warning and one component count per damaged file, in the order the vector lists them.
    for (const auto& [name, bytes] : damaged)
        expected += kWarning + std::string("RESTORE: Damaged character dump: ") + scratch.Path() + name + "components 3\n";
    expected += kWarning + std::string("RESTORE: Cannot open the file: missing.dump") + kWarning +
                "DUMP: Cannot create the file: " + scratch.Path() + "no/such/folder.dump" + kWarning +
                "RESTORE: Cannot open the file: '" + pipe + "' is not a regular file" + kWarning +
                "DUMP: Cannot create the file: " + pipe + kWarning + "RESTORE: Cannot open the file: '" + folder +
                "' is a folder, not a file" + "position [ 4 , 5 , 6 ]\n";
    EXPECT_EQ(RunCharacterScript(scratch, s, "character_damaged"), expected);
}

// Each run ends OnInit with its error; OnError still runs, so the engine
// went on.
TEST(CharacterScriptProgram, MisuseStopsTheScriptNotTheEngine) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ScratchFolder scratch;
    const std::string dump = WriteSampleDump(scratch);
    // Each entry builds its own script around one bad call. The text must appear in the error that
    // ends OnInit, and OnError must still run.
    ExpectEachStopsTheScript(QEM_PROGRAM, scratch, {
        {[&](MethodScript& s) { s.Call(Restored(s, dump), "COMPONENTGETPOSITION", {VInt(3)}); },
         "COMPONENTGETPOSITION: Invalid Obj Index"},
        {[&](MethodScript& s) { s.Call(Restored(s, dump), "LOGTREE", {VInt(3)}); },
         "LOGTREE: This numeric value must be between -1 and 2."},
        {[&](MethodScript& s) { s.Call(Restored(s, dump), "SETSCALE", {VInt(0)}); }, "SETSCALE: Wrong parameters"},
        {[&](MethodScript& s) { s.Call(Restored(s, dump), "SETSCALE", {VFloats({1, 2, 3, 4})}); },
         "SETSCALE: Wrong parameters"},
        {[&](MethodScript& s) { s.Call(Restored(s, dump), "SETSCALE", {VInt(1), VInt(2)}); },
         "SETSCALE: Wrong parameters"},
        {[&](MethodScript& s) {
             // A buffer that holds plain text, not a dump, fails in zlib with error -3.
             const Opnd b = s.New("BYTEBUFFER");
             s.Call(b, "SETBUFFER", {VStr("not a compressed dump")});
             s.Call(s.New("CVMCHARACTER"), "RESTORE", {b});
         },
         "RESTORE: Buffer uncompression failed while restoring a character with error -3: data error"},
        {[&](MethodScript& s) { s.Call(s.New("CVMCHARACTER"), "NORMALIZE", {VInt(2)}); },
         "VirtualMachine ERROR (line 0): Cannot normalize character "},
        {[&](MethodScript& s) { s.Call(Restored(s, dump), "ISCOLLIDING", {VFloats({0, 0, 1}), VInt(2)}); },
         "ISCOLLIDING: param n. 1 and 2 may be a 3 dim vector."},
        {[&](MethodScript& s) { s.Call(Restored(s, dump), "WORLDTOLOCAL", {VInt(0), VInt(2)}); },
         "WORLDTOLOCAL: Param n. 2 must be a vector."},
        {[&](MethodScript& s) { s.Call(Restored(s, dump), "COMPONENTGET", {VInt(3)}); },
         "VirtualMachine ERROR (line 0): COMPONENTGET: "},
        {[&](MethodScript& s) { s.Call(Restored(s, dump), "GETCHILDREN", {VInt(-1)}); },
         "GETCHILDREN: Invalid Obj Index"},
        {[&](MethodScript& s) { s.Call(s.New("CVMCHARACTER"), "COMPONENTGETIDBYDESCRIPTION", {VInt(1)}); },
         "COMPONENTGETIDBYDESCRIPTION: The param n. 1 must be a string."},
        {[&](MethodScript& s) {
             // Called with two arguments where the working calls in the shader test pass six.
             s.Call(Restored(s, dump), "SHADERSETPARAMETER", {VInt(0), VStr("x")});
         },
         "VirtualMachine ERROR (line 0): SHADERSETPARAMETER: "},
        {[&](MethodScript& s) {
             // Here the third argument, which the working calls pass as the uniform name, is a
             // number.
             s.Call(Restored(s, dump), "SHADERSETSUBSETPARAMETER", {VInt(0), VInt(0), VInt(5), VInt(0), VInt(1)});
         },
         "VirtualMachine ERROR (line 0): SHADERSETSUBSETPARAMETER: "},
        // An old name outside a method call: its new method's bare error,
        // then the warning.
        {[&](MethodScript& s) { s.MemberRead(Restored(s, dump), "ACTIVESHADER"); },
         "VirtualMachine ERROR (line 0): \nVirtualMachine WARNING (line 0): ACTIVESHADER: ActiveShader method is deprecated. Use "
         "ShaderActivate instead."},
        {[&](MethodScript& s) { s.Call(Restored(s, dump), "COMPONENTHIDE", {VInt(3)}); },
         "COMPONENTHIDE: Invalid Obj Index"},
        {[&](MethodScript& s) { s.Call(Restored(s, dump), "COMPONENTUNHIDEALL", {VInt(7)}); },
         "COMPONENTUNHIDEALL: Invalid Obj Index"},
        // The frame count is 10: frame 10 is the last one a frame may name.
        {[&](MethodScript& s) { s.Call(Restored(s, dump), "SETFRAME", {VInt(11)}); },
         "VirtualMachine ERROR (line 0): The specified frame number is greater than the total number of frames "},
        {[&](MethodScript& s) { s.Call(Restored(s, dump), "SETFRAMEREL", {VInt(-5)}); },
         "VirtualMachine ERROR (line 0): The specified frame number is greater than the total number of frames "},
    });
}

// A byteBuffer that is too short, declares a size over the limit, or holds
// more or fewer bytes than it declares is zlib's data error; the empty
// character's dump is 332 bytes, its size word 4C 01 00 00.
TEST(CharacterScriptProgram, ByteBuffersThatDoNotHoldTheirSizeAreDataErrors) {
    // Every case below ends with the same zlib data error.
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ScratchFolder scratch;
    // The same message as for a buffer of plain text.
    const std::string error = "RESTORE: Buffer uncompression failed while restoring a character with error -3: data error";
    // An empty character's dump fills the buffer; SETBUFFER then overwrites its leading bytes.
    // With "\x7f\x01", the size word 4C 01 00 00 becomes 7F 01 00 00, that is, 383. None of these
    // strings holds a zero byte, so the zeros come from the dump.
    auto restoreWithSize = [](const char* sizeBytes) {
        return [sizeBytes](MethodScript& s) {
            const Opnd b = s.New("BYTEBUFFER");
            s.Call(s.New("CVMCHARACTER"), "DUMP", {b});
            s.Call(b, "SETBUFFER", {VStr(sizeBytes)});
            s.Call(s.New("CVMCHARACTER"), "RESTORE", {b});
        };
    };
    ExpectEachStopsTheScript(QEM_PROGRAM, scratch, {
        {[](MethodScript& s) { s.Call(s.New("CVMCHARACTER"), "RESTORE", {s.New("BYTEBUFFER", {VInt(4)})}); }, error},
        {restoreWithSize("\x01\x01\x01\x7f"), error},  // over 256 MB
        {restoreWithSize("\x7f\x01"), error},          // 383: more than the data
        {restoreWithSize("\x01"), error},              // 257: less than the data
    });
}

namespace {

// What the script's `hidden` lines print: the label, then each state on a
// line of its own.
std::string HiddenLine(const std::string& label, const std::string& states) {
    // For example, HiddenLine("pass", "False True") gives "pass False\n True\n", matching the
    // label followed by a space and one recorded value per line.
    std::string line = label;
    size_t at = 0;
    while (at < states.size()) {
        // When no space is left, find gives npos, so min runs the last piece to the end of the
        // string.
        const size_t next = std::min(states.find(' ', at), states.size());
        line += " " + states.substr(at, next - at) + "\n";
        // Steps over the space. After the last piece, `at` passes the size and the loop ends;
        // empty states give the label alone.
        at = next + 1;
    }
    return line;
}

// The animated character's dump in the scratch folder; its path.
std::string WriteAnimatedDump(const ScratchFolder& scratch) {
    const std::string path = scratch.Path() + "animated.dump";
    EXPECT_TRUE(WriteFileBytes(path, CharacterDump(*AnimatedCharacter())));
    return path;
}

}  // namespace

// Sampled keys give the stored position in the file's axes, the negated
// angle and scale values 4 to 6, and keep the pose past their last key;
// Bezier positions run from the rest position through the keys and stay
// after the last; Euler keys turn half-way.
TEST(CharacterScriptProgram, FramesPoseTheComponentsFromTheirKeys) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ScratchFolder scratch;
    const std::string dump = WriteAnimatedDump(scratch);
    ScriptTranscript t;
    MethodScript& s = t.s;
    const Opnd c = Restored(s, dump);
    const Opnd body = s.Call(c, "COMPONENTGET", {VInt(0)});
    // At frame 5, component 0 stands at [25, -5, 0] with scale (6, 2, 3).
    s.Call(c, "SETFRAME", {VInt(5)});
    t.Show("at 5", s.Call(c, "COMPONENTGETPOSITION", {VInt(0)}));
    t.Show("turned", s.Call(c, "COMPONENTGETLOCALMATRIX", {VInt(0)}));
    t.Show("scale", s.Call(body, "GETSCALE", {}));
    // Frame 10 is past the last key, and the pose stays the same as at frame 5.
    s.Call(c, "SETFRAME", {VInt(10)});
    t.Show("at 10", s.Call(c, "COMPONENTGETPOSITION", {VInt(0)}));
    // Frame 3 is asked again after 5, to show the position depends only on the frame named.
    for (int f : {1, 2, 3, 4, 5, 3, 7}) {
        s.Call(c, "SETFRAME", {VInt(f)});
        t.Show(("bezier " + std::to_string(f)).c_str(), s.Call(c, "COMPONENTGETPOSITION", {VInt(1)}));
    }
    s.Call(c, "SETFRAME", {VInt(2)});
    // At frame 2 the Euler keys give a half turn: cosine and sine of 45 degrees (0.707107) in the
    // local matrix.
    t.Show("euler", s.Call(c, "COMPONENTGETLOCALMATRIX", {VInt(1)}));
    // RESETALL sets component 0 back to the origin and component 1 to an identity turn with
    // translation (5, 0, -1).
    s.Call(c, "RESETALL", {});
    t.Show("reset 0", s.Call(c, "COMPONENTGETPOSITION", {VInt(0)}));
    t.Show("reset 1", s.Call(c, "COMPONENTGETLOCALMATRIX", {VInt(1)}));
    s.Call(c, "SETFRAME", {VInt(4)});
    // Resetting only component 0, after frame 4 posed it, puts it back at [0, 0, 0].
    s.Call(c, "COMPONENTRESET", {VInt(0)});
    t.Show("one reset", s.Call(c, "COMPONENTGETPOSITION", {VInt(0)}));
    s.Print("DONE\n");

    // Not const: TakeVectorLine removes the "turned" line from `out`, which is why the full
    // comparison below has no such line.
    std::string out = RunCharacterScript(scratch, s, "character_frames");
    // T R S of component 0: -90 degrees about y, then the scale (6, 2, 3).
    const std::vector<float> turned = TakeVectorLine(out, "turned");
    // Column by column: x turned -90 degrees about y goes to (0, 0, 1), times 6; y stays (0, 2,
    // 0); z goes to (-1, 0, 0), times 3. The last column is the translation (25, -5, 0).
    const float expected[16] = {0, 0, 6, 0, 0, 2, 0, 0, -3, 0, 0, 0, 25, -5, 0, 1};
    ASSERT_EQ(16u, turned.size());
    // Compared within 1e-5, because the turn leaves rounding in the values that are zero.
    for (size_t k = 0; k < 16; ++k) EXPECT_NEAR(expected[k], turned[k], 1e-5f) << k;
    EXPECT_EQ(out,
              "at 5 [ 25 , -5 , 0 ]\n"
              "scale [ 6 , 2 , 3 ]\n"
              "at 10 [ 25 , -5 , 0 ]\n"
              "bezier 1 [ 5 , 1 , 0 ]\nbezier 2 [ 0 , 1 , 0 ]\nbezier 3 [ 0.777778 , 1 , 0 ]\n"
              "bezier 4 [ 2.22222 , 1 , 0 ]\nbezier 5 [ 3 , 1 , 0 ]\nbezier 3 [ 0.777778 , 1 , 0 ]\n"
              "bezier 7 [ 0.777778 , 1 , 0 ]\n"
              "euler [ 0.707107 , 0 , -0.707107 , 0 , 0 , 1 , 0 , 0 , 0.707107 , 0 , 0.707107 , 0 , 0 , 1 , 0 , 1 ]\n"
              "reset 0 [ 0 , 0 , 0 ]\n"
              "reset 1 [ 1 , 0 , 0 , 0 , 0 , 1 , 0 , 0 , 0 , 0 , 1 , 0 , 5 , 0 , -1 , 1 ]\n"
              "one reset [ 0 , 0 , 0 ]\n");
}

// The animated draw takes the frame modulo the count and hides a
// component whose visibility key is 0 with its subtree; without a frame it
// poses nothing, and without the transparency flag it leaves the marks
// alone. Relative frames move the root once per frame; the marks and mesh
// hiding keep to their own states.
TEST(CharacterScriptProgram, DrawsAnimateAndMarkTheComponents) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ScratchFolder scratch;
    const std::string dump = WriteAnimatedDump(scratch);
    ScriptTranscript t;
    MethodScript& s = t.s;
    const Opnd c = Restored(s, dump);
    // Prints the label, then for each of the four components a space and its hidden state, which
    // HiddenLine reproduces.
    auto hidden = [&](const char* label) {
        s.Print(label);
        for (int i = 0; i < 4; ++i) {
            s.Print(" ");
            s.Record(s.Call(c, "COMPONENTISHIDDEN", {VInt(i)}));
        }
    };
    s.Global("SCENEBEGIN");
    // Frame 25 gives the frame-5 pose [25, -5, 0]. It hides components 1 and 2, whose keys hide
    // them at that frame.
    s.Call(c, "DRAWABS", {VInt(25)});
    t.Show("drawn at", s.Call(c, "COMPONENTGETPOSITION", {VInt(0)}));
    hidden("frame 5");
    s.Call(c, "SETFRAME", {VInt(2)});
    // A draw without a frame leaves the pose set by SETFRAME 2 ([4, -2, 0]) and clears the hidden
    // marks.
    s.Call(c, "DRAWABS", {});
    t.Show("no frame", s.Call(c, "COMPONENTGETPOSITION", {VInt(0)}));
    hidden("shown again");
    s.Call(c, "COMPONENTHIDE", {VInt(3)});
    // With transparency on, the draw's pass clears the mark set just before it.
    s.Call(c, "DRAWABS", {});
    hidden("pass");
    s.Call(c, "COMPONENTHIDE", {VInt(3)});
    s.Call(c, "ENABLETRANSPARENCY", {VBool(false)});
    // With transparency off, the mark on component 3 survives the draw.
    s.Call(c, "DRAWABS", {VInt(-1), VInt(0)});
    hidden("no pass");
    s.Call(c, "DRAW", {VInt(0)});
    s.Call(c, "COMPONENTDRAW", {VInt(1)});
    // Drawing component 0 at frame 5 poses it as the full draw at 25 did.
    s.Call(c, "COMPONENTDRAW", {VInt(0), VInt(5), VInt(0)});
    t.Show("component drawn at", s.Call(c, "COMPONENTGETPOSITION", {VInt(0)}));
    s.Global("SCENEEND");

    // The root turned 90 degrees about z before the relative frames. The second SETFRAMEREL 4
    // leaves the place at [2, 12, 0].
    s.Call(c, "SETROTATION", {VInt(90), VInt(0), VInt(0), VInt(1)});
    for (int f : {3, 4, 4}) {
        s.Call(c, "SETFRAMEREL", {VInt(f)});
        t.Show(("rel " + std::to_string(f)).c_str(), s.Call(c, "GETPOSITION", {}));
    }
    s.Call(c, "COMPONENTUNHIDEALL", {VInt(0)});
    // Hiding the branch of 1 also hides 2; the call answers 0.
    t.Show("branch", s.Call(c, "COMPONENTHIDEBRANCH", {VInt(1)}));
    hidden("hidden branch");
    // Unhiding upward from 2 shows 2 and leaves 1 hidden.
    t.Show("upper", s.Call(c, "COMPONENTUNHIDEUPPER", {VInt(2)}));
    hidden("unhidden upper");
    s.Call(c, "COMPONENTUNHIDEBRANCH", {VInt(1)});
    // Mesh hiding answers 0 for mesh 0 and -1 for mesh 9. Mesh hiding is not read through
    // COMPONENTISHIDDEN, which stays all False.
    t.Show("mesh hidden", s.Call(c, "HIDE", {VInt(0)}));
    t.Show("no such mesh", s.Call(c, "UNHIDE", {VInt(9)}));
    s.Call(c, "HIDEALL", {});
    s.Call(c, "UNHIDEALL", {});
    hidden("meshes hidden");
    // Hiding every component marks all four True.
    s.Call(c, "COMPONENTHIDEALL", {});
    hidden("all");

    // A character of one frame: warned of, drawn without frames.
    s.Global("SCENEBEGIN");
    // A new character has no frames. Drawing it at frame 3 warns and goes on, as the "went on"
    // line shows.
    s.Call(s.New("CVMCHARACTER"), "DRAWABS", {VInt(3)});
    s.Global("SCENEEND");
    s.Print("went on\n");
    s.Print("DONE\n");

    EXPECT_EQ(RunCharacterScript(scratch, s, "character_draws"),
              "drawn at [ 25 , -5 , 0 ]\n" + HiddenLine("frame 5", "False True True False") +
              "no frame [ 4 , -2 , 0 ]\n" + HiddenLine("shown again", "False False False False") +
              HiddenLine("pass", "False False False False") + HiddenLine("no pass", "False False False True") +
              "component drawn at [ 25 , -5 , 0 ]\n"
              "rel 3 [ 1 , 5 , 0 ]\nrel 4 [ 2 , 12 , 0 ]\nrel 4 [ 2 , 12 , 0 ]\n"
              "branch 0\n" + HiddenLine("hidden branch", "False True True False") + "upper 0\n" +
              HiddenLine("unhidden upper", "False True False False") + "mesh hidden 0\nno such mesh -1\n" +
              HiddenLine("meshes hidden", "False False False False") + HiddenLine("all", "True True True True") +
                  std::string(kWarning) + "The character has no animation frames went on\n");
}

// A keyframe AAM file: components named after its objects under their
// parents at their "TM:" translations; its "PsSam:" keys played; the log
// labels the components by name.
TEST(CharacterScriptProgram, AamCharactersPlayTheirKeys) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ScratchFolder scratch;
    // Each "TM:" line has nine axis values, then the translation, then the scale. Body is at (5,
    // 6, 7) and Arm at (0, 0, 2). Each "PsSam:" row gives a frame and its position.
    ASSERT_TRUE(WriteFileBytes(scratch.Path() + "figure.aam",
                               "Animation_mode: Keyframe\n"
                               "MatCount: 1\nName: Red\nClass: Standard\nAm: 0.1 0.2 0.3\nDi: 1 0 0\n"
                               "Sp: 0.5 0.5 0.5\nTr: 0\nSh: 0.5\nTx: N\nTS: N\n}\n"
                               "GEOMETRY SmGEnabled\nNObj: 2\nNFrames: 3\n"
                               "Obj: 0 Body\nPar: -1\nTM: 1 0 0 0 1 0 0 0 1 5 6 7 1 1 1\nMatID: 0\n"
                               "V_List: 3\n0 0 0\n1 0 0\n0 1 0\nTV_List: 0\n"
                               "I_List: 1 1\nNEWGROUP: 0\nI: 0 1 2 1\nENDGROUP\n"
                               "Anim_Ctrl: Y\nPsSam: 3\n0 1 2 3\n1 4 5 6\n2 7 8 9\n}\n}\n"
                               "Obj: 1 Arm\nPar: 0\nTM: 1 0 0 0 1 0 0 0 1 0 0 2 1 1 1\nMatID: 0\n"
                               "V_List: 3\n0 0 0\n1 0 0\n0 1 0\nTV_List: 0\n"
                               "I_List: 1 1\nNEWGROUP: 0\nI: 0 1 2 1\nENDGROUP\n}\n"
                               "ENDGEOMETRY\n"));
    ScriptTranscript t;
    MethodScript& s = t.s;
    // The file sits in the scratch folder, one level above the working folder, hence "../".
    const Opnd c = s.New("CVMCHARACTER", {VStr("../figure.aam"), VInt(0x1004)});
    t.Show("components", s.Call(c, "GETNCOMPONENTS", {}));
    t.Show("frames", s.Call(c, "GETFRAMES", {}));
    for (int i = 0; i < 2; ++i) {
        t.Show("name", s.Call(c, "COMPONENTGETDESCRIPTION", {VInt(i)}));
        t.Show("parent", s.Call(c, "COMPONENTGETPARENTID", {VInt(i)}));
        t.Show("at", s.Call(c, "COMPONENTGETPOSITION", {VInt(i)}));
    }
    t.Show("arm", s.Call(c, "COMPONENTGETIDBYDESCRIPTION", {VStr("Arm")}));
    for (int f : {0, 2}) {
        // Frames 0 and 2 take their rows: [1, 2, 3] and [7, 8, 9].
        s.Call(c, "SETFRAME", {VInt(f)});
        t.Show(("frame " + std::to_string(f)).c_str(), s.Call(c, "COMPONENTGETPOSITION", {VInt(0)}));
    }
    s.Global("SCENEBEGIN");
    // Frame 4 of 3 frames is drawn as 4 modulo 3 = 1, the row [4, 5, 6].
    s.Call(c, "DRAWABS", {VInt(4)});
    s.Global("SCENEEND");
    t.Show("drawn at 4", s.Call(c, "COMPONENTGETPOSITION", {VInt(0)}));
    // The log labels components by their object names and lands in the working folder as
    // figure.xml.
    s.Call(c, "LOGTREE", {VInt(-1), VStr("figure")});
    s.Print("DONE\n");

    EXPECT_EQ(RunCharacterScript(scratch, s, "character_aam"),
              "components 2\nframes 3\n"
              "name Body\nparent -1\nat [ 5 , 6 , 7 ]\n"
              "name Arm\nparent 0\nat [ 0 , 0 , 2 ]\n"
              "arm 1\n"
              "frame 0 [ 1 , 2 , 3 ]\nframe 2 [ 7 , 8 , 9 ]\ndrawn at 4 [ 4 , 5 , 6 ]\n");
    EXPECT_EQ(
        "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n<tree lang=\"en\">\n"
        "<item label=\"ROOT\" data=\"-1\">\n"
        "\t<item label=\"Body\" data=\"0\">\n"
        "\t\t<item label=\"Arm\" data=\"1\" />\n"
        "\t</item>\n"
        "</item>\n"
        "</tree>",
        ReadFileBytes(scratch.Path() + "Velm00001.tmp/figure.xml"));
}

namespace {

// A one-file program whose only uniform of its own is the colour "col".
const char* const kColourShader =
    "[VERTEX SHADER]\nvoid main() { gl_Position = ftransform(); }\n"
    "[FRAGMENT SHADER]\nuniform vec4 col;\nvoid main() { gl_FragColor = col; }\n";
// Written to the scratch folder and named from the working folder. SHADERGETNAME reports the
// working folder followed by this name as given.
const char* const kShaderFile = "../col.glsl";

// The colour uniform of (c, s, pass 0) read into a Vector of `length` nines.
Opnd Colour(MethodScript& s, const Opnd& c, int component, int length = 4) {
    // Filled with nines, so any element the method does not write shows 9. Output position 5
    // writes the values back, and only as many as the vector holds are read.
    const Opnd values = s.Local(VFloats(std::vector<float>(size_t(length), 9)));
    s.Call(c, "SHADERGETUNIFORMVALUE", {VInt(component), VInt(0), VInt(0), VStr("col"), values}, {{5, values}});
    return values;
}

}  // namespace

// Passes added, appended, read, parameterised and removed through the
// character on a restored dump (meshes without texture coordinates, drawn
// with their shaders on); old names do the work and warn, aliases do not.
TEST(CharacterScriptProgram, ShaderPassesOfTheComponents) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ScratchFolder scratch;
    const std::string dump = WriteSampleDump(scratch);
    ASSERT_TRUE(WriteFileBytes(scratch.Path() + "col.glsl", kColourShader));
    ScriptTranscript t;
    MethodScript& s = t.s;
    const Opnd c = Restored(s, dump);
    auto passes = [&](const char* label, int component, int subset) {
        // The pass count is -1 where there is no such component or subset, or no shader.
        t.Show(label, s.Call(c, "SHADERGETPASSNUMBER", {VInt(component), VInt(subset)}));
    };
    // The fifth GETINFORMATION value is the shader count.
    auto shaders = [&](const char* label) {
        std::vector<Opnd> out;
        std::vector<std::pair<int, Opnd>> outs;
        for (int k = 1; k <= 5; ++k) {
            out.push_back(s.Local(VInt(-1)));
            outs.push_back({k, out.back()});
        }
        s.Call(c, "GETINFORMATION", out, outs);
        t.Show(label, out[4]);
    };
    auto text = [&](const char* label, const char* method, int pass) {
        // The local at argument position 4 receives the text; an unwritten one keeps 0.
        const Opnd out = s.Local(VInt(0));
        s.Call(c, method, {VInt(0), VInt(0), VInt(pass), out}, 4, out);
        t.Show(label, out);
    };

    // Component 0, subset 0 gets its first pass.
    s.Call(c, "SHADERADD", {VStr(kShaderFile), VInt(0), VInt(0)});
    passes("added", 0, 0);
    shaders("shaders");
    // The count is printed but not fixed by the test; it is read back from the output below.
    const Opnd count = s.Call(c, "SHADERGETUNIFORMCOUNT", {VInt(0), VInt(0), VInt(0)});
    t.Show("uniforms", count);
    // The colour is the last active uniform.
    const Opnd last = s.Plus(count, -1);
    std::vector<Opnd> uniform;
    std::vector<std::pair<int, Opnd>> uniformOuts;
    // Output positions 5 to 8, the four arguments after the uniform index. Only the first three
    // (name, 1, type) are checked.
    for (int k = 5; k <= 8; ++k) {
        uniform.push_back(s.Local(VStr("-")));
        uniformOuts.push_back({k, uniform.back()});
    }
    s.Call(c, "SHADERGETUNIFORM", {VInt(0), VInt(0), VInt(0), last, uniform[0], uniform[1], uniform[2], uniform[3]},
           uniformOuts);
    for (size_t k = 0; k < 3; ++k) t.Show("uniform", uniform[k]);
    text("name", "SHADERGETNAME", 0);
    t.Show("zero", Colour(s, c, 0));
    // The uniform starts all zero; a four-element vector sets it to [1, 0, 0, 1].
    s.Call(c, "SHADERSETSUBSETPARAMETER", {VInt(0), VInt(0), VStr("col"), VInt(0), VFloats({1, 0, 0, 1})});
    t.Show("vector", Colour(s, c, 0));
    // Two numbers set only the first two elements, so the last two keep 0 and 1 from the vector
    // before: [0.5, 0, 0, 1].
    s.Call(c, "SHADERSETSUBSETPARAMETER", {VInt(0), VInt(0), VStr("col"), VInt(0), VReal(0.5f), VInt(0)});
    t.Show("numbers", Colour(s, c, 0));
    // Component -1 with an empty prefix reaches every subset. A two-element vector again sets only
    // the first two elements.
    s.Call(c, "SHADERSETPARAMETER", {VInt(-1), VStr(""), VBool(true), VStr("col"), VInt(0), VFloats({0.25f, 0.75f})});
    t.Show("two of four", Colour(s, c, 0));
    // A two-element Vector reads back only [0.25, 0.75].
    t.Show("short vector", Colour(s, c, 0, 2));
    // A string value leaves the colour as it was.
    s.Call(c, "SHADERSETPARAMETER", {VInt(0), VStr("x"), VBool(false), VStr("col"), VInt(0), VStr("not a value")});
    t.Show("not a value", Colour(s, c, 0));
    // -1 appends a second pass. Pass 5 does not exist, so that add leaves the count at 2.
    s.Call(c, "SHADERADD", {VStr(kShaderFile), VInt(0), VInt(0), VInt(-1)});
    passes("appended", 0, 0);
    s.Call(c, "SHADERADD", {VStr(kShaderFile), VInt(0), VInt(0), VInt(5)});
    passes("no pass 5", 0, 0);
    passes("subset count", 0, 1);
    passes("no shader", 1, 0);
    passes("no component", 3, 0);
    text("no states", "SHADERGETGLPARAMETER", 0);
    s.Call(c, "SHADERSETGLPARAMETER", {VInt(0), VInt(0), VStr("glEnable"), VInt(0), VInt(3042)});
    // The pass-7 setting adds nothing: the list read from pass 0 shows one entry.
    s.Call(c, "SHADERSETGLPARAMETER", {VInt(0), VInt(0), VStr("glEnable"), VInt(7), VInt(3042)});
    // Each state is printed as its name and values followed by "\r\n".
    text("states", "SHADERGETGLPARAMETER", 0);
    s.Call(c, "SHADERREMOVEGLPARAMETER", {VInt(0), VInt(0), VInt(0)});
    text("removed states", "SHADERGETGLPARAMETER", 0);
    // After removal the pass count reads -1, while GETINFORMATION still counts one shader.
    s.Call(c, "SHADERREMOVE", {VInt(0), VInt(0)});
    passes("removed", 0, 0);
    shaders("slots kept");
    text("no name", "SHADERGETNAME", 0);

    // No texture coordinates: drawn with the passes on all the same.
    s.Call(c, "SHADERADD", {VStr(kShaderFile), VInt(1), VInt(0)});
    s.Call(c, "SHADERACTIVATE", {VBool(true)});
    s.Global("SCENEBEGIN");
    s.Call(c, "DRAWABS", {});
    s.Global("SCENEEND");
    s.Print("drawn\n");

    // Each old name does the work of its new one and warns first. ADDSHADER answers Void.
    t.Show("add", s.Call(c, "ADDSHADER", {VStr(kShaderFile), VInt(0), VInt(0)}));
    t.Show("passes", s.Call(c, "GETPASSNUMBER", {VInt(0), VInt(0)}));
    t.Show("geometry", s.Call(c, "HASGEOMETRY", {VInt(0)}));
    t.Show("subsets", s.Call(c, "GETSUBSETNUMBER", {VInt(0)}));
    t.Show("parent", s.Call(c, "GETPARENTID", {VInt(1)}));
    t.Show("description", s.Call(c, "GETDESCRIPTION", {VInt(0)}));
    // Reading the old name as a member gives Void after the warning.
    t.Show("member read", s.MemberRead(c, "REMOVEOGLPARAMETER"));
    s.Print("DONE\n");

    std::string out = RunCharacterScript(scratch, s, "character_shaders");
    const std::string folder = scratch.Path() + "Velm00001.tmp/";
    // Builds the warning text each old name prints.
    auto deprecated = [](const char* method, const char* old, const char* now) {
        return std::string(kWarning) + method + ": " + old + " method is deprecated. Use " + now + " instead.";
    };
    const size_t uniforms = out.find("uniforms ");
    ASSERT_NE(std::string::npos, uniforms) << out;
    // The 9 is the length of "uniforms ". The count runs from there up to the end of its line.
    const std::string uniformCount = out.substr(uniforms + 9, out.find('\n', uniforms) - uniforms - 9);
    EXPECT_EQ(out,
              "added 1\nshaders 1\nuniforms " + uniformCount +
                  "\nuniform col\nuniform 1\nuniform vec4f\n"
                  "name " + folder + kShaderFile + "\n"
                  "zero [ 0 , 0 , 0 , 0 ]\nvector [ 1 , 0 , 0 , 1 ]\nnumbers [ 0.5 , 0 , 0 , 1 ]\n"
                  "two of four [ 0.25 , 0.75 , 0 , 1 ]\nshort vector [ 0.25 , 0.75 ]\n"
                  "not a value [ 0.25 , 0.75 , 0 , 1 ]\n"
                  "appended 2\nno pass 5 2\nsubset count -1\nno shader -1\nno component -1\n"
                  "no states \nstates glEnable 3042 \r\n\nremoved states \n"
                  "removed -1\nslots kept 1\nno name \n"
                  "drawn\n" +
                  deprecated("ADDSHADER", "AddShader", "ShaderAdd") + "add Void\n" +
                  deprecated("GETPASSNUMBER", "GetPassNumber", "ShaderGetPassNumber") + "passes 1\n" +
                  deprecated("HASGEOMETRY", "HasGeometry", "ComponentHasGeometry") + "geometry True\n" +
                  deprecated("GETSUBSETNUMBER", "GetSubsetNumber", "ComponentGetSubsetNumber") + "subsets 1\n" +
                  "parent 0\ndescription Unknown\n" +
                  deprecated("REMOVEOGLPARAMETER", "RemoveOGLParameter", "ShaderRemoveGLParameter") + "member read Void\n");
}

// Subsets reached by name across the components of an AAM character: by
// prefix "B" the subset "Body" and not "Arm"; by the exact name "Arm" that
// one.
TEST(CharacterScriptProgram, ShaderParametersReachSubsetsByName) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ScratchFolder scratch;
    ASSERT_TRUE(WriteFileBytes(scratch.Path() + "col.glsl", kColourShader));
    // Both objects have parent -1 and texture coordinates. Each one's subset takes the object's
    // name, as the first two printed lines show.
    std::string objects;
    for (const char* name : {"Body", "Arm"})
        objects += std::string("Obj: 0 ") + name + "\nPar: -1\nTM: 1 0 0 0 1 0 0 0 1 0 0 0 1 1 1\nMatID: 0\n"
                   "V_List: 3\n0 0 0\n1 0 0\n0 1 0\nTV_List: 3\n0 0 1 0 0 1\n"
                   "I_List: 1 1\nNEWGROUP: 0\nI: 0 1 2 1\nTI: 0 1 2\nENDGROUP\n}\n";
    ASSERT_TRUE(WriteFileBytes(scratch.Path() + "two.aam",
                               "Animation_mode: Keyframe\nMatCount: 1\nName: Red\nClass: Standard\nAm: 0 0 0\n"
                               "Di: 1 0 0\nSp: 0 0 0\nTr: 0\nSh: 0\nTx: N\nTS: N\n}\n"
                               "GEOMETRY SmGEnabled\nNObj: 2\nNFrames: 1\n" +
                                   objects + "ENDGEOMETRY\n"));
    ScriptTranscript t;
    MethodScript& s = t.s;
    const Opnd c = s.New("CVMCHARACTER", {VStr("../two.aam"), VInt(0x1004)});
    for (int i = 0; i < 2; ++i) {
        t.Show("subset", s.Call(c, "COMPONENTGETSUBSETDESCRIPTION", {VInt(i), VInt(0)}));
        s.Call(c, "SHADERADD", {VStr(kShaderFile), VInt(i), VInt(0)});
    }
    // Prefix "B" reaches only Body. Two numbers set the first two elements, and Arm keeps its
    // zeros.
    s.Call(c, "SHADERSETPARAMETER", {VInt(-1), VStr("B"), VBool(true), VStr("col"), VInt(0), VReal(0.5f), VReal(0.5f)});
    t.Show("body", Colour(s, c, 0));
    t.Show("arm", Colour(s, c, 1));
    // The exact name "Arm" reaches only Arm; Body keeps [0.5, 0.5, 0, 0].
    s.Call(c, "SHADERSETPARAMETER", {VInt(-1), VStr("Arm"), VBool(false), VStr("col"), VInt(0), VFloats({1, 1, 1, 1})});
    t.Show("body", Colour(s, c, 0));
    t.Show("arm", Colour(s, c, 1));
    s.Print("DONE\n");

    EXPECT_EQ(RunCharacterScript(scratch, s, "character_shader_names"),
              "subset Body\nsubset Arm\n"
              "body [ 0.5 , 0.5 , 0 , 0 ]\narm [ 0 , 0 , 0 , 0 ]\n"
              "body [ 0.5 , 0.5 , 0 , 0 ]\narm [ 1 , 1 , 1 , 1 ]\n");
}

}  // namespace QEM_UNITY_ID
}  // namespace
