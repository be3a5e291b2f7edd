// Files scripts write by name, end to end: during OnDownload the working
// folder is the shared temporary folder, where another user may have made
// folders and links of their own on the way to a name.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "support/MethodScript.h"
#include "support/ScratchFolder.h"
#include "support/ScriptRun.h"
#include "support/ZipWriter.h"

namespace {
namespace QEM_UNITY_ID {

using namespace qemtest;

// Another user made "a/" (open to all) in the temporary folder and "a/b" in
// it as a link to a folder of the user's. A value file, an XML file and a
// mesh dump named through the link are refused as a file that cannot be
// written is (WriteVar silently, saveXML with False and its error, Dump
// with its warning), and the user's files keep their bytes.
TEST(WritesByNameScriptProgram, ALinkAboveTheLastNameLeadsNoWriteIntoTheUsersFolder) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    if (geteuid() != 0) GTEST_SKIP() << "another user's folder is made as root";
    ScratchFolder scratch;
    ASSERT_EQ(chmod(scratch.Path().c_str(), 01777), 0);  // the program's temporary folder, as /tmp is
    const std::string mine = scratch.Make("mine/");
    const char* const names[] = {"notes.txt", "tree.xml", "mesh.bin"};
    for (const char* name : names) ASSERT_TRUE(WriteFile(mine + name, "the user's own"));
    const std::string theirs = scratch.Make("a/");
    ASSERT_EQ(chmod(theirs.c_str(), 0777), 0);
    ASSERT_EQ(chown(theirs.c_str(), 65534, 65534), 0);
    ASSERT_EQ(symlink(mine.c_str(), (theirs + "b").c_str()), 0);
    ASSERT_EQ(lchown((theirs + "b").c_str(), 65534, 65534), 0);

    MethodScript s("ONDOWNLOAD");
    s.Print("BEGIN\n");
    const Opnd folder = s.Global("GETCURRENTDIR");
    auto through = [&](const char* name) {
        const Opnd path = s.Local(VStr(""));
        s.Builder().Emit(OP_ADD, folder, VStr((std::string("a/b/") + name).c_str()), path);
        return path;
    };
    s.Call(s.New("CFILEMANAGER"), "WRITEVAR", {through("notes.txt"), VInt(1)});
    const Opnd xml = s.New("CVMXML");
    const Opnd tree = s.Call(xml, "NEWXML", {});
    s.Call(xml, "PUTNODE", {tree, VStr("a"), VStr("1")});
    s.Print("saved ");
    s.Record(s.Call(xml, "SAVEXML", {tree, VStr("a/b/tree.xml")}));
    s.Print("error ");
    s.Record(s.Call(xml, "GETXMLERROR", {}));
    s.Call(s.New("CVMNEWMESH"), "DUMP", {through("mesh.bin")});
    s.Print("DONE\n");

    const std::string out = AfterBegin(RunScript(QEM_PROGRAM, scratch, s, "link_above", "DONE\n"), "DONE\n");
    EXPECT_EQ(out, "saved False\nerror cannot open file\n\nVirtualMachine WARNING (line 0): DUMP: Cannot create the '" +
                       scratch.Path() + "a/b/mesh.bin' file.");
    for (const char* name : names) EXPECT_EQ(ReadFile(mine + name), "the user's own") << name;
}

}  // namespace QEM_UNITY_ID
}  // namespace
