/*
 * Tests how the machine loads external native modules. The fixture builds a small script program
 * whose functions load greeter.dll and use the module's classes. It loads that program into a
 * fresh machine whose working folder is a scratch folder, and sends the machine's output into a
 * stream the tests read. Each test places built variants of the test module, or signed packages
 * and containers made from them, in that folder. It then loads them through the script or
 * LoadExternModule and checks the printed text, the error flag, the ExternModules records and
 * whether the library is still loaded.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "engine/EngineMachine.h"
#include "engine/ModulePackage.h"
#include "platform/ScriptFile.h"
#include "platform/SharedLibrary.h"
#include "support/PackageMaker.h"
#include "support/ProgramBuilder.h"
#include "support/ScratchFolder.h"
#include "vm/VirtualMachine.h"

using namespace qemtest;
namespace fs = std::filesystem;

namespace {

// A program that uses the test module's classes:
//   GREET()  Greeter("Ann").Greet()
//   ADD()    Greeter("x").Add(2, 40)
//   COUNT()  c = Counter(); c.Next(); c.Next()
//   LOAD()   LoadModule("greeter.dll")
std::vector<uint8_t> ModuleUserProgram() {
    ProgramBuilder b;
    b.Return();
    b.Function("LOAD", 0);
    // Each function reserves as many locals as it uses, one here and two in the others, before
    // writing results to L(1) and L(2).
    b.Emit(OP_RESERVE, I(1));
    b.CallNative("LOADMODULE", {VStr("greeter.dll")}, L(1));
    b.Return(L(1));
    b.Function("GREET", 0);
    b.Emit(OP_RESERVE, I(2));
    b.CallNative("GREETER", {VStr("Ann")}, L(1));
    b.CallMethod(L(1), "GREET", {}, L(2));
    b.Return(L(2));
    b.Function("ADD", 0);
    b.Emit(OP_RESERVE, I(2));
    b.CallNative("GREETER", {VStr("x")}, L(1));
    b.CallMethod(L(1), "ADD", {VInt(2), VInt(40)}, L(2));
    b.Return(L(2));
    b.Function("COUNT", 0);
    b.Emit(OP_RESERVE, I(2));
    b.CallNative("COUNTER", {}, L(1));
    b.CallMethod(L(1), "NEXT", {}, L(2));
    // The second Next overwrites L(2), so COUNT answers the counter's second value, 2.
    b.CallMethod(L(1), "NEXT", {}, L(2));
    b.Return(L(2));
    return b.WriteFile();
}

// A call that gave no value prints as "(no result)", so a failed call still yields a string to
// compare.
std::string Printed(const CVmValue* v) {
    if (!v) return "(no result)";
    std::ostringstream os;
    os << v;
    return os.str();
}

// One key for the whole run: its blob goes to keyOverride, and packages and containers are signed
// with the same key, so they verify.
const TestSigningKey& ProgramKey() {
    static const TestSigningKey key;
    return key;
}

class ExternModuleTest : public ::testing::Test {
protected:
    // keyOverride is declared first and vm last, so the key is in place before the program loads.
    // The machine, with every library it loaded, is destroyed before the scratch folder and the
    // key override.
    ExternModuleTest() : keyOverride(ProgramKey().Blob().data()) {
        vm.reset(new CVRMachine(-1, 0, nullptr, 0, false, -1));
        vm->SetOutputStream(&out, false);
        vm->SetWorkingFolder(scratch.Path());
        vm->Paths().scriptLocation = "file://" + scratch.Path() + "user.bin";
        WriteBytes(scratch.Path() + "user.bin", ModuleUserProgram());
        EXPECT_TRUE(vm->LoadProgram(scratch.Path() + "user.bin")) << out.str();
    }

    // A built variant of the test module, as its bytes.
    static Bytes Module(const char* variant) { return ReadBytes(std::string(QEM_TEST_MODULE_DIR) + variant + ".so"); }
    // Puts a variant into the working folder under `name`; its path.
    std::string Place(const char* variant, const std::string& name) {
        WriteBytes(scratch.Path() + name, Module(variant));
        return scratch.Path() + name;
    }

    std::string Call(const char* function) {
        return Printed(vm->CallScriptFunction(0, vm->FindFunction(function), nullptr));
    }

    ProgramKeyOverride keyOverride;
    ScratchFolder scratch;
    std::ostringstream out;
    std::unique_ptr<CVRMachine> vm;
};

}  // namespace

TEST_F(ExternModuleTest, ModuleClassesServeTheLoadedProgram) {
    // greeter.dll is the name the script's LOAD function asks for.
    const std::string path = Place("good", "greeter.dll");
    const fs::path folderBefore = fs::current_path();
    // The script's LoadModule reaches the machine's loader.
    Call("LOAD");
    ASSERT_FALSE(vm->HasError()) << out.str();
    EXPECT_EQ(fs::current_path(), folderBefore);
    // The text the module's Help writes, which the loader prints.
    EXPECT_NE(out.str().find("\nGreeter module: Greeter(name).Greet(), Add(a, b)"), std::string::npos) << out.str();
    EXPECT_EQ(Call("GREET"), "Hello, Ann") << out.str();
    EXPECT_EQ(Call("ADD"), "42") << out.str();
    ASSERT_EQ(vm->ExternModules().size(), 1u);
    EXPECT_NE(vm->ExternModules()[0].module, nullptr);

    // __QEM_INIT was given the working folder for 1 and null for 2.
    void* handle = SharedLibrary::Open(path);
    auto seen = reinterpret_cast<const char* (*)()>(SharedLibrary::Symbol(handle, "QemTestSeen"));
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(std::string(seen()), scratch.Path() + "|null");
    SharedLibrary::Close(handle);

    // Destroying the machine must unload the library.
    vm.reset();
    EXPECT_FALSE(SharedLibrary::IsLoaded(path));
}

TEST_F(ExternModuleTest, TwoClassesMakeTwoRecordsAndOneUnload) {
    // The "two" variant hands out both Greeter and Counter.
    const std::string path = Place("two", "two.dll");
    ASSERT_TRUE(vm->LoadExternModule("two.dll")) << out.str();
    ASSERT_EQ(vm->ExternModules().size(), 2u);
    EXPECT_NE(vm->ExternModules()[0].module, nullptr);
    // Only the first of the two records holds a module.
    EXPECT_EQ(vm->ExternModules()[1].module, nullptr);
    EXPECT_EQ(Call("COUNT"), "2") << out.str();
    EXPECT_EQ(Call("GREET"), "Hello, Ann") << out.str();
    EXPECT_TRUE(SharedLibrary::IsLoaded(path));
    vm.reset();
    EXPECT_FALSE(SharedLibrary::IsLoaded(path));
}

TEST_F(ExternModuleTest, RefusedModulesAreUnloadedAndKeepNoRecord) {
    // A file that is no library, a folder and a link to itself stand for files that exist but
    // cannot be opened as libraries.
    WriteBytes(scratch.Path() + "text.dll", Bytes{'h', 'e', 'l', 'l', 'o'});
    fs::create_directory(scratch.Path() + "folder.dll");
    fs::create_symlink("loop.dll", scratch.Path() + "loop.dll");  // cannot be opened: too many links
    // Cases with a variant place that built module; the others use the file already in the folder,
    // or nothing. The expected texts are the machine's messages word for word as printed.
    const struct {
        const char* variant;  // null: nothing placed
        const char* name;
        std::string text;
    } cases[] = {
        {"nohelp", "nohelp.dll", "The file 'nohelp.dll' is an invalid external module."},
        {"v203", "v203.dll", "The module 'v203.dll' has an invalid version code."},
        {"nullversion", "nullversion.dll", "The module 'nullversion.dll' has an invalid version code."},
        {nullptr, "absent.dll", "The 'absent.dll' module could not be found."},
        {nullptr, "sub/absent.dll", "The 'sub/absent.dll' module could not be found."},
        {nullptr, "text.dll", "The 'text.dll'module exists but could not be loaded. Check DLLs dependencies"},
        {nullptr, "folder.dll", "The 'folder.dll'module exists but could not be loaded. Check DLLs dependencies"},
        {nullptr, "loop.dll", "The 'loop.dll' could not loaded  (error " + std::to_string(ELOOP) + ")."},
    };
    for (const auto& c : cases) {
        // Output and error flag are reset per case so each case is judged alone.
        out.str("");
        vm->ClearError();
        const std::string path = c.variant ? Place(c.variant, c.name) : scratch.Path() + c.name;
        EXPECT_FALSE(vm->LoadExternModule(c.name)) << c.name;
        const std::string written = out.str();
        EXPECT_GE(written.size(), c.text.size());
        // The expected text must end the output; the min keeps the tail's start at 0 when the
        // output is shorter, instead of wrapping the unsigned subtraction.
        EXPECT_EQ(written.substr(written.size() - std::min(written.size(), c.text.size())), c.text) << written;
        // The error banner starts at offset 1 of the output.
        EXPECT_EQ(written.find("VirtualMachine ERROR"), 1u) << written;
        EXPECT_EQ(written.find("Greeter module"), std::string::npos) << c.name;
        EXPECT_TRUE(vm->HasError()) << c.name;
        EXPECT_TRUE(vm->ExternModules().empty()) << c.name;
        EXPECT_FALSE(SharedLibrary::IsLoaded(path)) << c.name;
    }
}

TEST_F(ExternModuleTest, PackagedModulesLoadOnlyWhenTheirSignatureHolds) {
    const Bytes module = Module("good");
    WriteBytes(scratch.Path() + "lib.pak", MakePackage(module, ProgramKey()));
    ASSERT_TRUE(vm->LoadExternModule("lib.pak")) << out.str();
    // The verified library is also written beside the package as lib.pak.dll, byte for byte.
    EXPECT_EQ(ReadBytes(scratch.Path() + "lib.pak.dll"), module);
    EXPECT_EQ(Call("ADD"), "42") << out.str();
    // What runs is the verified bytes, not the file: rewritten in place
    // (as a download could), it changes nothing of the loaded library.
    EXPECT_FALSE(SharedLibrary::IsLoaded(scratch.Path() + "lib.pak.dll"));
    {
        // in|out rewrites the existing bytes without truncating the file first, so it keeps its
        // size and name.
        std::ofstream rewrite(scratch.Path() + "lib.pak.dll", std::ios::binary | std::ios::in | std::ios::out);
        const std::string junk(module.size(), '\xCC');
        rewrite.write(junk.data(), static_cast<std::streamsize>(junk.size()));
    }
    EXPECT_EQ(Call("ADD"), "42") << out.str();

    Bytes tamperedPayload = MakePackage(module, ProgramKey());
    // One bit flipped mid-package and one at byte 100, each enough to fail the check.
    tamperedPayload[tamperedPayload.size() / 2] ^= 0x10;
    Bytes tamperedSignature = MakePackage(module, ProgramKey());
    tamperedSignature[100] ^= 0x01;
    const struct {
        const char* name;
        Bytes package;
    } refused[] = {
        {"one byte short of its stated size", MakePackage(module, ProgramKey(), PackageKind::Compressed, 1)},
        {"tampered payload", tamperedPayload},
        {"tampered signature", tamperedSignature},
        {"forged, a stream that expands to its stated 256 MiB", RunawayPackage(256u << 20)},
        {"forged, a stream that breaks at its second byte under a stated 256 MiB", BrokenStreamPackage(256u << 20)},
    };
    for (const auto& r : refused) {
        out.str("");
        vm->ClearError();
        WriteBytes(scratch.Path() + "bad.PAK", r.package);
        EXPECT_FALSE(vm->LoadExternModule("bad.PAK")) << r.name;
        // Only the message after the first "): " is compared, skipping whatever prefix the error
        // line carries.
        EXPECT_EQ(out.str().substr(out.str().find("): ") + 3), "module 'bad.PAK' certification check fail.") << r.name;
        // A refused package leaves neither the unpacked library nor an unverified copy behind.
        EXPECT_FALSE(fs::exists(scratch.Path() + "bad.PAK.dll")) << r.name;
        EXPECT_FALSE(fs::exists(scratch.Path() + "bad.PAK.dll.unverified")) << r.name;
    }
    // Only the lib.pak loaded at the start stays recorded; no refusal added a record.
    EXPECT_EQ(vm->ExternModules().size(), 1u);
}

TEST_F(ExternModuleTest, ContainersHandTheirLibraryOver) {
    const TestSigningKey certificateKey;
    // The working folder holds the cache's lock file, which an entry of the
    // same name (in another case) must leave alone.
    WriteBytes(scratch.Path() + "__Velmar__.dat", Bytes{'l', 'o', 'c', 'k'});
    // The container holds a text file, an entry whose name differs from the lock file only in
    // case, and the two-class module under greeter.dll.
    WriteBytes(scratch.Path() + "set.qmd",
               MakeContainer({{"readme.txt", Bytes{'r'}}, {"__VELMAR__.DAT", Bytes{'x'}}, {"greeter.dll", Module("two")}},
                             ProgramKey(), certificateKey));
    ASSERT_TRUE(vm->LoadExternModule("set.qmd")) << out.str();
    EXPECT_EQ(Call("COUNT"), "2") << out.str();
    // The library entry is written out beside the container, yet the next check shows the machine
    // does not load it from that file.
    EXPECT_EQ(ReadBytes(scratch.Path() + "greeter.dll"), Module("two"));
    EXPECT_FALSE(SharedLibrary::IsLoaded(scratch.Path() + "greeter.dll"));
    EXPECT_EQ(ReadBytes(scratch.Path() + "__Velmar__.dat"), (Bytes{'l', 'o', 'c', 'k'}));
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(scratch.Path())) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    // Exact listing: readme.txt was written out, and the upper-case entry made neither a second
    // file nor a change to the lock file.
    EXPECT_EQ(names, (std::vector<std::string>{"__Velmar__.dat", "greeter.dll", "readme.txt", "set.qmd", "user.bin"}));
}

// Native code runs only from files the user trusts, whatever the working
// folder: during OnDownload that is the shared temporary folder, where
// another user may leave a library whose name matches in another case. A
// name is looked for beside the script first.
TEST_F(ExternModuleTest, LibrariesComeBesideTheScriptAndOnlyFromFilesTheUserTrusts) {
    // shared is writable by all with the sticky bit, like a shared temporary folder; open is
    // writable by all without it; own is the tester's, holding one file others may write.
    const std::string shared = scratch.Make("shared/"), open = scratch.Make("open/"), own = scratch.Make("own/");
    const std::string beside = scratch.Make("script/");
    fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
    fs::permissions(open, fs::perms::all);
    const std::string marker = scratch.Path() + "marker";
    // The marker library writes this file when its code runs, so the file's absence shows no
    // untrusted copy was loaded.
    setenv("QEM_TEST_LOAD_MARKER", marker.c_str(), 1);
    const Bytes foreign = ReadBytes(QEM_LOAD_MARKER_LIBRARY);
    WriteBytes(shared + "HELPER.SO", foreign);
    // HELPER.SO is given to another owner id; that needs root, so without it the test is skipped.
    if (lchown((shared + "HELPER.SO").c_str(), 65534, 65534) != 0) GTEST_SKIP() << "needs root to give a file away";
    WriteBytes(shared + "mine.so", foreign);
    WriteBytes(open + "mine.so", foreign);
    WriteBytes(own + "writable.so", foreign);
    fs::permissions(own + "writable.so", fs::perms::others_write, fs::perm_options::add);
    // The working folder is the shared one, as during OnDownload, while the script's own folder is
    // beside.
    vm->SetWorkingFolder(shared);
    vm->Paths().scriptFolder = beside;
    const struct {
        std::string name;
        bool ownHelper;      // the script's own helper.so lies beside it
        std::string refusal;  // "" when the module loads
    } cases[] = {
        {"helper.so", true, ""},
        {"helper.so", false, "HELPER.SO' belongs to another user"},
        {"mine.so", false, "others may write the folder '" + scratch.Path() + "shared'"},
        {"../open/mine.so", false, "others may write the folder '" + scratch.Path() + "open'"},
        {"../own/writable.so", false, "others may write '" + own + "writable.so'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removed before every case, so only cases with ownHelper find a helper.so beside the
        // script.
        fs::remove(beside + "helper.so");
        // With its own copy present, helper.so is found beside the script first and the foreign
        // HELPER.SO is not loaded.
        if (c.ownHelper) WriteBytes(beside + "helper.so", Module("good"));
        out.str("");
        vm->ClearError();
        // Without that copy, helper.so matches HELPER.SO in the shared folder despite the case and
        // is refused as another user's file.
        EXPECT_EQ(vm->LoadExternModule(c.name), c.refusal.empty()) << out.str();
        // LoadNativeLibrary must apply the same checks and give the same refusal reason.
        const NativeLibraryLoad load = vm->LoadNativeLibrary(c.name);
        if (c.refusal.empty()) {
            EXPECT_EQ(Call("GREET"), "Hello, Ann") << out.str();
            EXPECT_EQ(load.outcome, NativeLibraryLoad::Loaded);
            SharedLibrary::Close(load.handle);
        } else {
            EXPECT_NE(out.str().find(c.refusal), std::string::npos) << out.str();
            EXPECT_EQ(load.outcome, NativeLibraryLoad::NotLoaded);
            EXPECT_NE(load.reason.find(c.refusal), std::string::npos) << load.reason;
        }
        EXPECT_FALSE(fs::exists(marker)) << "a library the user does not trust ran";
    }
    unsetenv("QEM_TEST_LOAD_MARKER");
}

// A module file that is no regular file would hold the loader for ever (a
// FIFO); one outside a web script's folder is not the script's to load.
TEST_F(ExternModuleTest, ModulesAreRegularFilesOfTheScriptsFolder) {
    // A FIFO under a module name; opening it for reading blocks until a writer appears.
    ASSERT_EQ(mkfifo((scratch.Path() + "pipe.dll").c_str(), 0600), 0);
    // The pid keeps the outside file's name unique to this process; it lies in the scratch
    // folder's parent.
    const std::string outside = scratch.Path() + "../outside-" + std::to_string(getpid()) + ".dll";
    WriteBytes(outside, Module("good"));
    const struct {
        std::string name;
        bool web;
        std::string text;
    } cases[] = {
        {"pipe.dll", false, "pipe.dll' is not a regular file."},
        {"../outside-" + std::to_string(getpid()) + ".dll", true, "dll' lies outside the script's folder."},
    };
    for (const auto& c : cases) {
        // A non-empty folder confines script files to it, as for a web script; the empty string
        // lifts the confinement, which the test does again after the loop.
        ConfineScriptFiles(c.web ? scratch.Path() : std::string());
        out.str("");
        vm->ClearError();
        EXPECT_FALSE(vm->LoadExternModule(c.name)) << c.name;
        EXPECT_NE(out.str().find(c.text), std::string::npos) << out.str();
        EXPECT_TRUE(vm->ExternModules().empty());
        const NativeLibraryLoad load = vm->LoadNativeLibrary(c.name);
        EXPECT_EQ(load.outcome, NativeLibraryLoad::NotLoaded) << c.name;
        // The reason is matched without the expected text's final full stop.
        EXPECT_NE(load.reason.find(c.text.substr(0, c.text.size() - 1)), std::string::npos) << load.reason;
    }
    ConfineScriptFiles(std::string());
    fs::remove(outside);
}

// A script from the web runs no native code but that of signed packages: a
// plain library is refused before it is opened, so nothing of it runs.
TEST_F(ExternModuleTest, AScriptFromTheWebLoadsOnlyPackages) {
    vm->Paths().scriptLocation = "http://127.0.0.1/user.bin";
    const std::string path = Place("good", "greeter.dll");
    Call("LOAD");
    EXPECT_TRUE(vm->HasError());
    EXPECT_NE(out.str().find("Cannot use external module in an web based script application"), std::string::npos)
        << out.str();
    EXPECT_FALSE(SharedLibrary::IsLoaded(path));
    EXPECT_TRUE(vm->ExternModules().empty());

    vm->ClearError();
    // A signed package is still accepted for the same web script.
    WriteBytes(scratch.Path() + "lib.pak", MakePackage(Module("good"), ProgramKey()));
    ASSERT_TRUE(vm->LoadExternModule("lib.pak")) << out.str();
    EXPECT_EQ(Call("ADD"), "42") << out.str();
}
