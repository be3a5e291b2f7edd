/*
 * Tests for the virtual machine's bytecode loader: generated and hand-built files are loaded,
 * their tables are checked, and their code is run. Most tests use a fixture whose machine reads
 * named byte vectors from memory and writes every warning and error to a string stream, so each
 * message can be compared as exact text. Refused loads are followed by a call into the program
 * loaded before, to show it is kept. Other tests cover imports read from disk under a confined
 * folder, cyclic and oversized import sets, reloading, seeded damage, the debugger seam and the
 * byte-exact output of the file writer.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <random>
#include <sstream>

#include "platform/ScriptFile.h"
#include "support/ProgramBuilder.h"
#include "support/SamplePrograms.h"
#include "support/ScratchFolder.h"
#include "vm/VmBytecodeFile.h"

namespace {
namespace QEM_UNITY_ID {

using namespace qemtest;

namespace {

// Expected warnings from loading the sample program, in this order. Each begins with a newline, so
// the whole output can be compared as one concatenated string.
const char kMemberWarning[] =
    "\nVirtualMachine WARNING (line 0): Member 'POS' doesn't belong to any built in class (it might be referred to "
    "an external module).";
const char kNoSuchWarning[] = "\nVirtualMachine WARNING (line 0): 'NOSUCH' is an unknown function.";

// Ends a start-up run that a damaged file turned into an endless loop.
int g_stepBudget = 0;
// Step hook that counts down the global budget and sets the stop flag once it drops below zero.
// With a budget of 10000 the run stops at the 10001st step. Callers reset the budget before each
// load; the first argument is ignored.
void CountStep(int32_t, CVirtualMachine* vm) {
    if (--g_stepBudget < 0) vm->SetStopFlag(true);
}

// Each test gets a fresh machine that holds the sample program and its module in memory and writes
// to out. No file is loaded until a test calls Load.
class LoaderTest : public ::testing::Test {
protected:
    LoaderTest() {
        vm.SetOutputStream(&out, false);
        vm.files["main.bin"] = SampleProgramFile();
        vm.files["module.bin"] = SampleModuleFile();
    }

    // Always stores the bytes under other.bin and replaces any earlier bytes there, so loader
    // messages name 'other.bin'.
    bool LoadBytes(const std::vector<uint8_t>& bytes) {
        vm.files["other.bin"] = bytes;
        return vm.Load("other.bin");
    }

    // Pushes the integer arguments in order, then calls the function by name. The result is the
    // returned value, or null when the call fails.
    CVmValue* Call(const char* name, std::initializer_list<int32_t> args = {}) {
        for (int32_t a : args) vm.AddArgInteger(a);
        return vm.CallFunctionByName(name);
    }

    std::ostringstream out;
    MemoryFileMachine vm;
};

}  // namespace

TEST_F(LoaderTest, GeneratedProgramLoadsBindsAndRuns) {
    ASSERT_TRUE(vm.Load("main.bin")) << out.str();
    // XY is a swizzle and gives no warning; POS and NOSUCH only warn.
    EXPECT_EQ(out.str(), std::string(kMemberWarning) + kNoSuchWarning);
    const VmProgram* p = vm.Program();
    ASSERT_TRUE(p);
    ASSERT_EQ(p->methodNames, (std::vector<std::string>{"XY", "POS"}));
    // Only XY gets a swizzle code; POS, which is not a swizzle, is marked -1.
    EXPECT_EQ(vm.Swizzles()[0], static_cast<int32_t>(0xFFFF0201u));
    EXPECT_EQ(vm.Swizzles()[1], -1);

    // The start-up code filled the globals, from constants too.
    ASSERT_EQ(vm.GlobalCount(), 3);
    EXPECT_EQ(vm.Globals()[0].asInt, 2);
    EXPECT_STREQ(vm.Globals()[1].asString->CStr(), "hello");
    EXPECT_EQ(vm.Globals()[2].asVector->count, 3);
    int32_t n = 0;
    float f = 0;
    EXPECT_TRUE(vm.GetNamedInt("count", n));
    EXPECT_EQ(n, 3);
    EXPECT_TRUE(vm.GetNamedFloat("scene_fov", f));
    EXPECT_EQ(f, 45.0f);

    // Cleared so that only what main prints is compared below.
    out.str("");
    CVmValue* r = Call("main");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->type, VmValueType::Integer);
    EXPECT_EQ(r->asInt, 14);  // TWICE of the imported module
    EXPECT_EQ(out.str(), "sum=7");
    r = Call("VEC");
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->type, VmValueType::Vector);
    ASSERT_EQ(r->asVector->count, 2);
    EXPECT_EQ(r->asVector->data[0], 1.0f);
    EXPECT_EQ(r->asVector->data[1], 2.0f);

    // The host reaches the module's function by name as well.
    ASSERT_EQ(vm.ImportedMachines().size(), 1u);
    // The lowercase name still finds the module's TWICE, just as "main" finds MAIN; 21 doubled
    // gives 42.
    vm.AddArgInteger(21);
    r = vm.CallNativeFunction("twice");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->asInt, 42);

    // Line table with its third column, class declarations with their
    // little-endian bases and the fallback words.
    ASSERT_EQ(p->lines.size(), 4u);
    EXPECT_EQ(p->lines[2].line, 4);
    EXPECT_EQ(p->lines[2].third, 9);
    ASSERT_EQ(p->classes.size(), 2u);
    EXPECT_EQ(p->classes[0].fallback, -1);
    // Class 1 names class 0 as its only base; class 0 has no fallback, so it is -1.
    EXPECT_EQ(p->classes[1].bases, std::vector<int32_t>{0});
    EXPECT_EQ(p->classes[1].fallback, 0);
}

TEST_F(LoaderTest, FileWithoutMarkerHasNoImportsNorFallbackWords) {
    // Version 2.0.7; the line table and code follow the class declarations.
    ASSERT_TRUE(LoadBytes(SampleOldFormatFile())) << out.str();
    EXPECT_TRUE(vm.Program()->imports.empty());
    EXPECT_TRUE(vm.ImportedMachines().empty());
    // Without the marker no fallback word is read, so even class 1 keeps the default -1. The
    // module is never imported, so its TWICE is reported unknown.
    EXPECT_EQ(vm.Program()->classes[1].fallback, -1);
    EXPECT_NE(out.str().find("\nVirtualMachine WARNING (line 0): 'TWICE' is an unknown function."), std::string::npos);
}

TEST_F(LoaderTest, HeaderChecksKeepTheEarlierProgram) {
    // Loaded first so that every refused file can be checked against a program that still runs.
    ASSERT_TRUE(vm.Load("module.bin"));
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> damage;
        const char* message;  // null: the file loads
    };
    // From the case names, the version is read as three int16 values at offsets 14, 16 and 18
    // (major, minor, patch). Only 2.0.x is accepted, so a patch of 7 loads while 2.1.0 and 3.0.0
    // are refused. The file is recognised by its magic bytes and a NUL at byte 8; a file cut to 60
    // bytes passes that test but lacks the rest of the header.
    const Case cases[] = {
        {"magic", [](std::vector<uint8_t>& b) { b[3] = 'X'; },
         "\nVirtualMachine ERROR (line 0): This file is not a bytecode for the Virtual Machine."},
        {"magic NUL", [](std::vector<uint8_t>& b) { b[8] = ' '; },
         "\nVirtualMachine ERROR (line 0): This file is not a bytecode for the Virtual Machine."},
        {"short", [](std::vector<uint8_t>& b) { b.resize(5); },
         "\nVirtualMachine ERROR (line 0): This file is not a bytecode for the Virtual Machine."},
        {"2.1.0", [](std::vector<uint8_t>& b) { PatchInt16(b, 16, 1); },
         "\nVirtualMachine ERROR (line 0): Invalid version of bytecode."},
        {"3.0.0", [](std::vector<uint8_t>& b) { PatchInt16(b, 14, 3); },
         "\nVirtualMachine ERROR (line 0): Invalid version of bytecode."},
        {"truncated header", [](std::vector<uint8_t>& b) { b.resize(60); },
         "\nVirtualMachine ERROR (line 0): Invalid bytecode in 'other.bin': the header is truncated."},
        {"2.0.7", [](std::vector<uint8_t>& b) { PatchInt16(b, 18, 7); }, nullptr},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = SampleModuleFile();
        c.damage(bytes);
        out.str("");
        const bool loaded = LoadBytes(bytes);
        // A file that loads replaces the module, so the check on the earlier program is skipped
        // for it.
        if (!c.message) {
            EXPECT_TRUE(loaded) << c.name << out.str();
            continue;
        }
        EXPECT_FALSE(loaded) << c.name;
        EXPECT_EQ(out.str(), c.message) << c.name;
        // The earlier program still runs.
        CVmValue* r = Call("TWICE", {4});
        ASSERT_NE(r, nullptr) << c.name;
        EXPECT_EQ(r->asInt, 8) << c.name;
    }
}

TEST_F(LoaderTest, LineTableDeltasGiveInstructionIndexes) {
    ProgramBuilder b;
    b.Line(10);
    b.Return();
    b.Function("F", 0);
    b.Emit(OP_RESERVE, I(1));
    b.Emit(OP_COPY, I(1), None(), L(1));
    b.Line(20);
    b.Emit(OP_COPY, I(2), None(), L(1));
    b.Emit(OP_COPY, I(3), None(), L(1));
    b.Line(30);
    b.Emit(OP_INC, VStr("x"));
    b.Return();
    const std::vector<uint8_t> bytes = b.WriteFile();
    // The file holds deltas 0, 3 and 2.
    ByteReader table(bytes.data() + b.Layout().lines, bytes.size() - b.Layout().lines);
    int32_t hasThird, count;
    int16_t pairs[6];
    ASSERT_TRUE(table.GetInt32(hasThird) && table.GetInt32(count));
    for (int16_t& v : pairs) ASSERT_TRUE(table.GetInt16(v));
    EXPECT_EQ(count, 3);
    EXPECT_EQ(std::vector<int16_t>(pairs, pairs + 6), (std::vector<int16_t>{0, 10, 3, 20, 2, 30}));

    // The loader adds the deltas back up: 0, 0+3=3 and 3+2=5.
    ASSERT_TRUE(LoadBytes(bytes)) << out.str();
    const std::vector<VmLineEntry>& lines = vm.Program()->lines;
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].instruction, 0);
    EXPECT_EQ(lines[1].instruction, 3);
    EXPECT_EQ(lines[2].instruction, 5);
    Call("F");
    EXPECT_EQ(out.str().find("\nVirtualMachine ERROR (line 30): "), 0u) << out.str();
}

TEST_F(LoaderTest, ImportedModulesFromDiskAndMissingFiles) {
    ScratchFolder dir;
    const std::string module = dir.Make("module.bin"), missing = dir.Make("missing.bin");
    auto write = [](const std::string& path, const std::vector<uint8_t>& bytes) {
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    };
    write(module, SampleModuleFile());
    ProgramBuilder b;
    // The missing import comes first, to show that a failed import does not stop the ones after
    // it.
    b.Import(missing);
    b.Import(module);
    b.Return();
    b.Function("MAIN", 0);
    b.Emit(OP_RESERVE, I(1));
    b.CallNative("TWICE", {I(21)}, L(1));
    b.Return(L(1));
    const std::string main = dir.Make("main.bin");
    write(main, b.WriteFile());
    {
        CVirtualMachine disk;
        disk.SetOutputStream(&out, false);
        // A module that does not load stays listed and adds nothing.
        ASSERT_TRUE(disk.Load(main)) << out.str();
        EXPECT_EQ(out.str(), "\nVirtualMachine ERROR (line 0): cannot open file '" + missing + "'.");
        // Both imports stay listed, but only the module that loaded gets a machine.
        EXPECT_EQ(disk.Program()->imports.size(), 2u);
        EXPECT_EQ(disk.ImportedMachines().size(), 1u);
        CVmValue* r = disk.CallFunctionByName("MAIN");
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->asInt, 42);

        out.str("");
        // Loading the missing file directly fails and gives the same message.
        EXPECT_FALSE(disk.Load(missing));
        EXPECT_EQ(out.str(), "\nVirtualMachine ERROR (line 0): cannot open file '" + missing + "'.");
    }
    // While script files are kept to a folder (a script from the web), an
    // import outside it is not read, nor one of the files the engine keeps
    // there; a name's control bytes show escaped.
    ProgramBuilder confined;
    // A name that begins with the prefix reserved below, inside the confined folder.
    const std::string own = dir.Make("cache/__Velmar__.dat.3.part");
    write(own, SampleModuleFile());
    confined.Import(module);
    confined.Import(own);
    // Contains an escape control byte; the expected message shows it as the text \x1B.
    confined.Import("gone\x1B[2J.bin");
    confined.Return();
    const std::string inside = dir.Make("cache/main.bin");
    write(inside, confined.WriteFile());
    // Script files are confined to cache/, so the module written one level up is outside the
    // folder.
    ConfineScriptFiles(dir.Path() + "cache/");
    // The folder handle that ReserveScriptFileNames takes, together with the reserved name prefix.
    const int cache = open((dir.Path() + "cache").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ReserveScriptFileNames(cache, "__Velmar__.dat");
    {
        CVirtualMachine disk;
        std::ostringstream log;
        disk.SetOutputStream(&log, false);
        ASSERT_TRUE(disk.Load(inside)) << log.str();
        // The three imports are refused in order: the first lies outside the folder, the second is
        // a reserved name and the third is shown escaped. The program itself still loads.
        EXPECT_EQ(log.str(), "\nVirtualMachine ERROR (line 0): cannot open file '" + module +
                                 "'.\nVirtualMachine ERROR (line 0): cannot open file '" + own +
                                 "'.\nVirtualMachine ERROR (line 0): cannot open file 'gone\\x1B[2J.bin'.");
        EXPECT_TRUE(disk.ImportedMachines().empty());
    }
    // The steps are undone in reverse order, and an empty path lifts the confinement, so later
    // tests can read any path again.
    FreeScriptFileNames(cache);
    close(cache);
    ConfineScriptFiles(std::string());
}

TEST_F(LoaderTest, CyclicImportsAreRefused) {
    // Builds a program that imports the given paths and defines one function that returns 1.
    auto importing = [](std::vector<std::string> paths, const char* function) {
        ProgramBuilder b;
        for (const std::string& p : paths) b.Import(p);
        b.Return();
        b.Function(function, 0);
        b.Return(VInt(1));
        return b.WriteFile();
    };
    // a.bin imports b.bin and itself, and b.bin imports a.bin again under the spelling ./a.bin. A
    // cycle is caught even when the path is written another way.
    vm.files["a.bin"] = importing({"b.bin", "a.bin"}, "A");
    vm.files["b.bin"] = importing({"./a.bin"}, "B");
    ASSERT_TRUE(vm.Load("a.bin")) << out.str();
    EXPECT_NE(out.str().find("\nVirtualMachine ERROR (line 0): Cyclic import of './a.bin' refused."),
              std::string::npos)
        << out.str();
    EXPECT_NE(out.str().find("\nVirtualMachine ERROR (line 0): Cyclic import of 'a.bin' refused."),
              std::string::npos);
    // Only b.bin became a module. Its import back to a.bin was refused, so it has no modules of
    // its own.
    ASSERT_EQ(vm.ImportedMachines().size(), 1u);
    EXPECT_TRUE(vm.ImportedMachines()[0]->ImportedMachines().empty());
    ASSERT_NE(vm.CallNativeFunction("B"), nullptr);

    // However wide, one load makes a bounded number of modules.
    out.str("");
    // A hundred imports of the same file. The count reaching the limit shows that repeated imports
    // are not merged, and each one past the limit is reported.
    vm.files["wide.bin"] = importing(std::vector<std::string>(100, "module.bin"), "W");
    ASSERT_TRUE(vm.Load("wide.bin"));
    EXPECT_EQ(vm.ImportedMachines().size(), static_cast<size_t>(CVirtualMachine::kMaxImportedModules));
    EXPECT_NE(out.str().find("Too many imported modules: 'module.bin' is not loaded."), std::string::npos);
}

TEST_F(LoaderTest, ReloadingReplacesProgramAndModules) {
    ASSERT_TRUE(vm.Load("main.bin"));
    ProgramBuilder b;
    b.Return();
    b.Function("OTHER", 0);
    b.Emit(OP_RESERVE, I(1));
    b.CallNative("TWICE", {I(1)}, L(1));
    b.Return(L(1));
    out.str("");
    // The new program has no imports, so TWICE is unknown and the old module is dropped along with
    // the old MAIN.
    ASSERT_TRUE(LoadBytes(b.WriteFile()));
    // The old module's functions went with the old program.
    EXPECT_EQ(out.str(), "\nVirtualMachine WARNING (line 0): 'TWICE' is an unknown function.");
    EXPECT_TRUE(vm.ImportedMachines().empty());
    EXPECT_EQ(vm.FindFunction("MAIN"), -1);
    ASSERT_TRUE(vm.Load("main.bin"));
    EXPECT_EQ(Call("MAIN")->asInt, 14);

    // A declared class of the same name in the next program is the new one.
    auto declaring = [](int32_t value) {
        ProgramBuilder k;
        k.Return();
        k.Function("MAIN", 0);
        k.Emit(OP_RESERVE, I(2));
        k.CallNative("K", {}, L(1));
        k.CallMethod(L(1), "V", {}, L(2));
        k.Return(L(2));
        const int v = k.Here();
        k.Return(VInt(value));
        k.DeclareClass("K").methods = {{"V", v, 1}};
        return k.WriteFile();
    };
    ASSERT_TRUE(LoadBytes(declaring(1)));
    EXPECT_EQ(Call("MAIN")->asInt, 1);
    // The second load returns 2, so K's methods come from the new declaration and not from the one
    // loaded before.
    ASSERT_TRUE(LoadBytes(declaring(2)));
    EXPECT_EQ(Call("MAIN")->asInt, 2);
}

TEST_F(LoaderTest, DamagedFilesAreRefusedWithTheirFault) {
    // The module is loaded first; after each refusal its TWICE(3) must still return 6.
    ASSERT_TRUE(vm.Load("module.bin"));
    const std::vector<uint8_t> sample = SampleProgramFile();
    ProgramBuilder layout;
    // Faults in the sections of the sample file.
    struct FileCase {
        const char* fault;
        std::function<void(std::vector<uint8_t>&)> damage;
    };
    // Each case overwrites one int32 of the sample file at a fixed offset. These are the function
    // table count (56), the constant section offset (36), the first function table word, the code
    // entry count (32), the global count (68) and a word at 40 that ends up making instruction 10
    // name constant 2. A global count of 2 fails because the code uses global index 2, and the
    // sample has three globals, 0 to 2.
    const FileCase fileCases[] = {
        {"the function table section claims 100000 entries, more than the file holds.",
         [](std::vector<uint8_t>& b) { PatchInt32(b, 56, 100000); }},
        {"the constant section starts outside the file (offset 9999999).",
         [](std::vector<uint8_t>& b) { PatchInt32(b, 36, 9999999); }},
        {"the function table section ends early or holds a malformed entry.",
         [](std::vector<uint8_t>& b) { PatchInt32(b, kVmExtendedHeaderSize, -5); }},
        {"the code section claims 1000000 entries", [](std::vector<uint8_t>& b) { PatchInt32(b, 32, 1000000); }},
        {"the program has no code.", [](std::vector<uint8_t>& b) { PatchInt32(b, 32, 0); }},
        {"the program declares 40000 globals", [](std::vector<uint8_t>& b) { PatchInt32(b, 68, 40000); }},
        {"uses global 2 of 2.", [](std::vector<uint8_t>& b) { PatchInt32(b, 68, 2); }},
        {"instruction 10 refers to constant 2, which is not a string constant", [](std::vector<uint8_t>& b) { PatchInt32(b, 40, 2); }},
    };
    for (const FileCase& c : fileCases) {
        std::vector<uint8_t> bytes = sample;
        c.damage(bytes);
        out.str("");
        EXPECT_FALSE(LoadBytes(bytes)) << c.fault;
        // Every fault report starts at position 0 with the same prefix naming the file.
        EXPECT_EQ(out.str().find("\nVirtualMachine ERROR (line 0): Invalid bytecode in 'other.bin': "), 0u);
        EXPECT_NE(out.str().find(c.fault), std::string::npos) << out.str();
    }

    // Faults in what the instructions and declarations name.
    struct ProgramCase {
        const char* fault;
        std::function<void(ProgramBuilder&)> build;
        bool sorted;
    };
    // Each program holds only what its case adds, then a Return. sorted is false only for the case
    // that must keep B before A in the function table.
    const ProgramCase programCases[] = {
        {"refers to constant 5, which is not a string constant",
         [](ProgramBuilder& b) { b.Emit(OP_OUTPUT, VRifStr(5)); }, true},
        {"refers to constant 0, which is not a vector constant",
         [](ProgramBuilder& b) {
             b.Constant(VStr("text").value);
             b.Emit(OP_OUTPUT, VRifVec(0));
         },
         true},
        {"the constant section ends early or holds a malformed entry.",
         [](ProgramBuilder& b) { b.Constant(VRifStr(0).value); }, true},
        {"the named value section ends early or holds a malformed entry.",
         [](ProgramBuilder& b) { b.Named("N", VRifVec(0).value); }, true},
        {"names jump target 99", [](ProgramBuilder& b) { b.Emit(OP_JUMP_EQ, L(1), L(1), I(99)); }, true},
        {"names call or jump target -1", [](ProgramBuilder& b) { b.Emit(OP_CALL, I(-1)); }, true},
        {"names native function 3", [](ProgramBuilder& b) { b.Emit(OP_CALL_NATIVE, I(3), None(), I(0)); }, true},
        {"names method name 7", [](ProgramBuilder& b) { b.Emit(OP_METHOD_CALL, L(1), I(7), I(0)); }, true},
        {"names class declaration 4", [](ProgramBuilder& b) { b.Emit(OP_BASE_PART, L(1), I(4), L(1)); }, true},
        {"unsupported opcode 78", [](ProgramBuilder& b) { b.EmitRaw(78, 57, {}); }, true},
        {"or mode 60", [](ProgramBuilder& b) { b.EmitRaw(OP_PUSH, 60, {}); }, true},
        {"function 'F' starts outside the code (50).",
         [](ProgramBuilder& b) { b.m_functions.push_back({"F", 50, 0}); }, true},
        {"the function table is not sorted by name.",
         [](ProgramBuilder& b) {
             b.Function("B", 0);
             b.Function("A", 0);
         },
         false},
        {"has an invalid base class 5.", [](ProgramBuilder& b) { b.DeclareClass("C").bases = {5}; }, true},
        {"is its own base class.",
         [](ProgramBuilder& b) {
             // Classes 0 and 1 name each other as their base.
             b.DeclareClass("C").bases = {1};
             b.DeclareClass("D").bases = {0};
         },
         true},
        {"names a constructor, destructor or fallback method it lacks.",
         [](ProgramBuilder& b) { b.DeclareClass("C").constructor = 0; }, true},
        {"names a constructor, destructor or fallback method it lacks.",
         [](ProgramBuilder& b) { b.DeclareClass("C").fallback = 2; }, true},
        {"method 'C::M' starts outside the code.",
         [](ProgramBuilder& b) { b.DeclareClass("C").methods = {{"M", 70, 0}}; }, true},
    };
    for (const ProgramCase& c : programCases) {
        ProgramBuilder b;
        c.build(b);
        b.Return();
        FileOptions options;
        options.sortFunctions = c.sorted;
        out.str("");
        EXPECT_FALSE(LoadBytes(b.WriteFile(options))) << c.fault;
        EXPECT_NE(out.str().find(c.fault), std::string::npos) << out.str();
        EXPECT_EQ(Call("TWICE", {3})->asInt, 6) << c.fault;
    }
}

// Feeds every proper prefix of the sample file and 3000 seeded mutations to the loader. The test
// passes when each load returns. The step budget stops start-up code that damage turned into an
// endless loop.
TEST_F(LoaderTest, EveryTruncationAndSeededMutationLoadsOrFailsCleanly) {
    vm.SetStepHook(&CountStep);
    const std::vector<uint8_t> sample = SampleProgramFile();
    for (size_t size = 0; size < sample.size(); ++size) {
        g_stepBudget = 10000;
        LoadBytes(std::vector<uint8_t>(sample.begin(), sample.begin() + static_cast<std::ptrdiff_t>(size)));
        out.str("");
    }
    // A fixed seed makes the same mutations on every run.
    std::mt19937 random(20240517);
    // Boundary values for 4-byte patches, including the file size, which looks like an offset just
    // past the end.
    const int32_t interesting[] = {0, 1, -1, 2, 0x7FFF, 0x8000, 0x7FFFFFFF, INT32_MIN,
                                   static_cast<int32_t>(sample.size())};
    int loaded = 0;
    for (int i = 0; i < 3000; ++i) {
        std::vector<uint8_t> bytes = sample;
        const int edits = 1 + static_cast<int>(random() % 4);
        for (int e = 0; e < edits; ++e) {
            const size_t at = random() % bytes.size();
            // About half of the edits write a 4-byte value, but only when all four bytes fit. The
            // rest overwrite a single byte.
            if (random() % 2 && at + 4 <= bytes.size())
                PatchInt32(bytes, at, interesting[random() % (sizeof interesting / sizeof interesting[0])]);
            else
                bytes[at] = static_cast<uint8_t>(random());
        }
        g_stepBudget = 10000;
        loaded += LoadBytes(bytes) ? 1 : 0;
        out.str("");
    }
    // Mutations of names, values and operands often still load.
    EXPECT_GT(loaded, 0);
    // Without the hook, reloading the sample shows the machine still works after all the failed
    // loads.
    vm.SetStepHook(nullptr);
    ASSERT_TRUE(vm.Load("main.bin"));
    EXPECT_EQ(Call("MAIN")->asInt, 14);
}

namespace {

// Records what the loader asks of the debugger.
class RecordingDebugLoader : public VmDebugLoader {
public:
    // Records each debug file path it is asked for and reports success.
    bool ReadDebugInfo(CVirtualMachine&, const std::string& dbgPath) override {
        paths.push_back(dbgPath);
        return true;
    }
    void StartSession(CVirtualMachine& machine) override {
        // Bound, not yet started: the start-up code has not set G0.
        startedBeforeStartUp = machine.Program() && machine.Globals()[0].IsVoid();
        ++sessions;
    }
    std::vector<std::string> paths;
    bool startedBeforeStartUp = false;
    int sessions = 0;
};

}  // namespace

TEST(LoaderDebugSeam, DebugInformationIsAskedForOnlyWithDebugFlagAndLineTable) {
    std::ostringstream out;
    RecordingDebugLoader recorder;
    // The constructor flag turns on debug mode, and the plain machine below passes false.
    MemoryFileMachine debug(true);
    debug.SetOutputStream(&out, false);
    debug.SetDebugLoader(&recorder);
    debug.files["main.bin"] = SampleProgramFile();
    debug.files["module.bin"] = SampleModuleFile();
    ASSERT_TRUE(debug.Load("main.bin"));
    // The debug path is the program path with .dbg appended, and one session starts before
    // start-up.
    EXPECT_EQ(recorder.paths, std::vector<std::string>{"main.bin.dbg"});
    EXPECT_EQ(recorder.sessions, 1);
    EXPECT_TRUE(recorder.startedBeforeStartUp);
    // The module has no line table, so no further debug file is requested.
    ASSERT_TRUE(debug.Load("module.bin"));  // no line table
    EXPECT_EQ(recorder.paths.size(), 1u);

    MemoryFileMachine plain(false);
    plain.SetOutputStream(&out, false);
    plain.SetDebugLoader(&recorder);
    plain.files["main.bin"] = SampleProgramFile();
    // With debug mode off, nothing is asked of the debug loader even though one is set.
    ASSERT_TRUE(plain.Load("main.bin"));
    EXPECT_EQ(recorder.paths.size(), 1u);
    EXPECT_EQ(recorder.sessions, 1);
}

// The worked example of the file format: every section at its known offset
// and the code byte for byte as a compiler writes it.
TEST(BytecodeWriter, WritesTheWorkedExampleExactly) {
    FileLayout at;
    const std::vector<uint8_t> file = WorkedExampleFile(&at);
    // Expected section offsets. imports and lines are both at 287, so the import section is empty,
    // and the code runs from 307 to the end at 461.
    EXPECT_EQ(std::vector<size_t>({at.functions, at.natives, at.constants, at.methods, at.named, at.classes,
                                   at.imports, at.lines, at.code, at.size}),
              std::vector<size_t>({114, 141, 161, 187, 200, 218, 287, 287, 307, 461}));
    // Writes each code byte as two lowercase hex digits; each literal piece below is one
    // instruction.
    std::ostringstream hex;
    for (size_t i = at.code; i < file.size(); ++i) {
        static const char digits[] = "0123456789abcdef";
        hex << digits[file[i] >> 4] << digits[file[i] & 15];
    }
    EXPECT_EQ(hex.str(),
              "083100000200000000"
              "0739"
              "043800000001"
              "0a00fffffffe0001"
              "07350001"
              "043800000002"
              "023800000007"
              "06340000000100000001"
              "00350001"
              "013800000001"
              "3b1600010000000100000000"
              "00350002"
              "4b370600000000"
              "4b350002"
              "023800000001"
              "02350002"
              "06340000000000000002"
              "00360000"
              "013800000002"
              "07360000"
              "3d12fffe00000000ffff"
              "0739"
              "043800000001"
              "3c12ffff000000000001"
              "07350001");

    std::ostringstream out;
    MemoryFileMachine vm;
    vm.SetOutputStream(&out, false);
    vm.files["example.bin"] = file;
    ASSERT_TRUE(vm.Load("example.bin")) << out.str();
    // The class declaration read back: POINT with member X and two methods. GETX starts at
    // instruction 22 and takes one parameter, and -1 marks the missing fallback and destructor.
    const VmClassDeclaration& read = vm.Program()->classes.at(0);
    EXPECT_EQ(read.name, "POINT");
    EXPECT_EQ(read.members, std::vector<std::string>{"X"});
    ASSERT_EQ(read.methods.size(), 2u);
    EXPECT_EQ(read.methods[1].name, "GETX");
    EXPECT_EQ(read.methods[1].start, 22);
    EXPECT_EQ(read.methods[1].paramCount, 1);
    EXPECT_EQ(read.fallback, -1);
    EXPECT_EQ(read.destructor, -1);
    // POINT(7).GETX() through the declared class, then TESTADD.
    out.str("");
    // main returns 8 and prints sum=7.
    CVmValue* r = vm.CallFunctionByName("main");
    ASSERT_NE(r, nullptr) << out.str();
    EXPECT_EQ(r->asInt, 8);
    EXPECT_EQ(out.str(), "sum=7");
}

}  // namespace QEM_UNITY_ID
}  // namespace
