/*
 * Tests the script class CVMXML through a virtual machine. Each test builds MAIN with MethodScript
 * from calls to the class's methods and records chosen results into an array. Run executes MAIN
 * and turns every record into text. The cases cover putting, reading, counting, listing, deleting
 * and dumping nodes, writing trees to text and files, reading text and files back with their error
 * messages, handles that are no longer valid, and the folder rules for files.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ScriptFile.h"
#include "support/MethodScript.h"
#include "support/ScratchFolder.h"
#include "vm/VirtualMachine.h"
#include "xml/script/CVmXml.h"

namespace {
namespace QEM_UNITY_ID {

using namespace qemtest;

namespace {

// The declaration line that SAVEXMLSTRING and SAVEXML output starts with in these expectations.
const std::string kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// A buffer's text: up to its zero byte (all of it when it has none).
std::string Text(const CVmValue& v) {
    std::ostringstream s;
    if (v.type == VmValueType::String)
        s << std::string(v.asString->CStr(), static_cast<size_t>(v.asString->Length())).c_str();
    else
        s << v;
    return s.str();
}

// Reads the file's raw bytes in binary mode, so the `\r\n` line ends written by SAVEXML are kept
// for comparison.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class XmlScriptTest : public ::testing::Test {
protected:
    // Machine output goes to `out`, so warnings can be checked. The class is given the scratch
    // folder as its working folder, which is already set because `folder` is declared before `vm`.
    XmlScriptTest() {
        vm.SetOutputStream(&out, false);
        vm.RegisterClass(new CVmXml::CRegister(&folder));
        xml = s.New("CVMXML");
    }

    // Runs MAIN; the texts of its records.
    std::vector<std::string> Run() {
        // Runs MAIN only once the script is complete; every Call and Record must therefore be
        // added before Run.
        std::shared_ptr<VmProgram> p = s.Program();
        EXPECT_TRUE(p);
        std::vector<std::string> texts;
        // An empty list comes back when the program cannot be built or its start-up run fails.
        if (!p || !vm.StartProgram(p)) return texts;
        const CVmValue* r = vm.CallFunctionByName("MAIN");
        EXPECT_TRUE(r && r->type == VmValueType::Array) << out.str();
        if (!r || r->type != VmValueType::Array) return texts;
        for (int32_t i = 0; i < r->asArray->count; ++i) texts.push_back(Text(*r->asArray->GetAt(i)));
        EXPECT_FALSE(vm.HasError()) << out.str();
        return texts;
    }

    // Records h's method with the arguments and, with a buffer parameter,
    // the buffer after the call.
    void Record(const std::string& method, const std::vector<Opnd>& args, int bufferParam = 0, int32_t blanks = 200) {
        // bufferParam is the 1-based position where a string of `blanks` spaces is inserted among
        // the arguments. The call's result is recorded, then the buffer's contents after the call.
        if (bufferParam == 0) return s.Record(s.Call(xml, method, args));
        std::vector<Opnd> withBuffer = args;
        const Opnd buffer = s.Blanks(blanks);
        // With bufferParam 3 the buffer goes after the handle and the path, before the size
        // argument.
        withBuffer.insert(withBuffer.begin() + (bufferParam - 1), buffer);
        s.Record(s.Call(xml, method, withBuffer, bufferParam, buffer));
        s.Record(buffer);
    }

    // A fresh folder per test. The code builds file paths as `folder + name`, so Path ends with a
    // separator.
    ScratchFolder scratch;
    std::string folder = scratch.Path();
    std::ostringstream out;
    CVirtualMachine vm;
    MethodScript s{"MAIN"};
    Opnd xml;
};

}  // namespace

// Traced expectations: GETNODE answers the value's length (1 for `5`) and -1 for a missing node,
// leaving the buffer as it was. ENUMNODES answers length plus zero (9 for `x|y|x[2]`), naming a
// repeated key with an index. A buffer one byte too small gives 0 and keeps its blanks.
TEST_F(XmlScriptTest, NodesAreSetReadCountedListedAndDeleted) {
    const Opnd h = s.Call(xml, "NEWXML", {});
    s.Record(h);
    Record("PUTNODE", {h, VStr("a/b"), VStr("5")});
    Record("GETNODE", {h, VStr("a/b"), VInt(200)}, 3);
    Record("GETNODE", {h, VStr("a/q"), VInt(200)}, 3);
    Record("GETNODE", {h, VStr("a/b"), VInt(1)}, 3);
    Record("COUNTNODES", {h, VStr("a")});
    Record("COUNTNODES", {h, VStr("a/b")});
    Record("COUNTNODES", {h, VStr("nowhere")});
    for (const char* key : {"r/x", "r/y", "r/x"}) s.Call(xml, "APPENDNODE", {h, VStr(key), VStr("1")});
    Record("ENUMNODES", {h, VStr("r"), VInt(200)}, 3);
    Record("ENUMNODES", {h, VStr("r"), VInt(8)}, 3);  // one byte short
    Record("PUTNODE", {h, VStr("/r/x[0]"), VStr("both")});
    Record("GETNODE", {h, VStr("r/x[2]"), VInt(200)}, 3);
    Record("DELETENODE", {h, VStr("r/x[2]")});
    Record("ENUMNODES", {h, VStr("r"), VInt(200)}, 3);
    Record("ENUMNODES", {h, VStr("missing"), VInt(200)}, 3);
    Record("DUMP", {h, VStr(""), VInt(200)}, 3);
    Record("DUMP", {h, VStr("a"), VInt(4)}, 3);  // "b\t5\n" and the zero need 5
    Record("GETXMLERROR", {});
    const std::string blanks(200, ' ');
    // Top-level keys have an empty value, so the key is followed by two tabs and ` {`; their
    // children are indented two spaces.
    const std::string dump = "a\t\t {\n  b\t5\n}\nr\t\t {\n  x\tboth\n  y\t1\n}\n";
    const std::vector<std::string> expected = {
        "1", "1",    "1", "5",   "-1", blanks, "0", "",   "1", "0", "0", "9", "x|y|x[2]", "0",
        blanks, "1", "4", "both", "1", "4", "x|y", "1", "", std::to_string(dump.size() + 1), dump, "0", blanks,
        "buffer overflow"};
    EXPECT_EQ(Run(), expected);
}

// SAVEXMLSTRING answers the text's length plus its zero (52). One byte less gives 0, leaves the
// buffer unchanged and sets `error during writing`. A size of 0 or below gives 0 as well.
TEST_F(XmlScriptTest, TreesAreWrittenAsText) {
    const Opnd h = s.Call(xml, "NEWXML", {});
    // The `@` form of the path sets an attribute, as the expected `<a id="7"/>` shows.
    s.Call(xml, "PUTNODE", {h, VStr("a/@id"), VStr("7")});
    Record("SAVEXMLSTRING", {h, VInt(200)}, 2);
    Record("GETXMLERROR", {});
    Record("SAVEXMLSTRING", {h, VInt(52)}, 2);  // exactly the text and its zero
    Record("SAVEXMLSTRING", {h, VInt(51)}, 2);
    Record("GETXMLERROR", {});
    Record("SAVEXMLSTRING", {h, VInt(0)}, 2);
    Record("SAVEXMLSTRING", {h, VInt(-5)}, 2);
    // a size beyond the String's storage (32 bytes for 3 blanks) is cut to it
    Record("SAVEXMLSTRING", {h, VInt(100000)}, 2, 3);
    std::string digits;
    for (int i = 0; i < 10; ++i) digits += "0123456789";
    s.Call(xml, "PUTNODE", {h, VStr("long"), VStr(digits.c_str())});
    // With the size cut to the 32-byte storage, GETNODE copies 31 digits and answers 31; Text
    // still shows the buffer's three-character length, `012`.
    Record("GETNODE", {h, VStr("long"), VInt(100000)}, 3, 3);
    const Opnd e = s.Call(xml, "NEWXML", {});
    s.Call(xml, "PUTNODE", {e, VStr("a"), VStr("x&y")});
    s.Call(xml, "PUTNODE", {e, VStr("a/@v"), VStr("say \"hi\"")});
    Record("SAVEXMLSTRING", {e, VInt(200)}, 2);
    const std::string text = kDeclaration + "<a id=\"7\"/>\n";
    // Ties the literal 52 used above to the expected text, so a change in the declaration fails
    // here first.
    ASSERT_EQ(text.size() + 1, 52u);
    const std::string escaped = kDeclaration + "<a v=\"say &quot;hi&quot;\">x&amp;y</a>\n";
    const std::string blanks(200, ' ');
    const std::vector<std::string> expected = {
        "52", text,   "", "52",  text, "0", blanks,
        "error during writing", "0", blanks, "0", blanks, "0", "   ", "31", "012",
        std::to_string(escaped.size() + 1), escaped};
    EXPECT_EQ(Run(), expected);
}

// Text around a child is joined as the element's value (`tu`), and CDATA is kept raw with `&amp;`
// not decoded. Empty input gives a handle to an empty tree with no error. A failed load answers 0
// and sets the message GETXMLERROR returns.
TEST_F(XmlScriptTest, TextIsReadIntoTrees) {
    const Opnd a = s.Call(xml, "LOADXMLSTRING", {VStr("<a x=\"1\">t<b/>u</a>")});
    Record("GETNODE", {a, VStr("a"), VInt(200)}, 3);
    Record("GETNODE", {a, VStr("a/@x"), VInt(200)}, 3);
    Record("ENUMNODES", {a, VStr("a"), VInt(200)}, 3);
    const Opnd c = s.Call(xml, "LOADXMLSTRING", {VStr("<a><![CDATA[<x>&amp;]]></a>")});
    Record("GETNODE", {c, VStr("a/<xmlcdata>"), VInt(200)}, 3);
    Record("LOADXMLSTRING", {VStr("<a>1</b>")});
    Record("GETXMLERROR", {});
    const Opnd empty = s.Call(xml, "LOADXMLSTRING", {VStr("")});
    Record("ENUMNODES", {empty, VStr(""), VInt(200)}, 3);
    Record("GETXMLERROR", {});
    std::string deep;
    // 131072 opening tags nest far beyond the reader's limit of 1000 levels, so the load is
    // refused.
    for (int i = 0; i < 131072; ++i) deep += "<a>";
    Record("LOADXMLSTRING", {VStr(deep.c_str())});
    Record("GETXMLERROR", {});
    Record("LOADXMLSTRING", {VStr("<a x=\"1")});
    Record("GETXMLERROR", {});
    const std::vector<std::string> expected = {
        "2", "tu", "1", "1", "12", "<xmlattr>|b", "8", "<x>&amp;", "0", "bad closing tag. Expecting a found b",
        "1", "",   "",  "0", "elements nested deeper than 1000 levels", "0", "missing > after attributes"};
    EXPECT_EQ(Run(), expected);
}

// SAVEXML writes into the class's folder, turning `..` in the name into `__` and ending each line
// with `\r\n`. Loading the file back gives the same text. On reading, `\r\n` becomes `\n` while a
// lone `\r` is kept, giving `x\ny\r`. Failures answer 0 or False with `cannot open file`.
TEST_F(XmlScriptTest, FilesLiveInTheWorkingFolder) {
    const Opnd h = s.Call(xml, "LOADXMLSTRING", {VStr("<r k=\"v\"><a>1</a><b>two\nlines</b></r>")});
    Record("SAVEXML", {h, VStr("w..x.xml")});
    Record("GETXMLERROR", {});
    const Opnd back = s.Call(xml, "LOADXML", {VStr("w..x.xml")});
    Record("SAVEXMLSTRING", {back, VInt(200)}, 2);
    Record("SAVEXMLSTRING", {h, VInt(200)}, 2);
    Record("LOADXML", {VStr("missing.xml")});
    Record("GETXMLERROR", {});
    Record("LOADXML", {VStr("")});  // the folder itself
    Record("SAVEXML", {h, VStr("no/such/folder.xml")});
    Record("GETXMLERROR", {});
    Record("LOADXML", {VStr("bad.xml")});
    Record("GETXMLERROR", {});
    const Opnd crlf = s.Call(xml, "LOADXML", {VStr("crlf.xml")});
    Record("GETNODE", {crlf, VStr("a"), VInt(200)}, 3);
    // Written now, before Run, because the script's LOADXML calls only execute when MAIN runs.
    std::ofstream(folder + "bad.xml") << "<a>1</b>";
    std::ofstream(folder + "crlf.xml") << "<a>x\r\ny\r</a>\r\n";
    std::ostringstream console;
    // The missing-file messages go to std::cout, not to the machine's output stream, so cout is
    // redirected for the run and restored after it.
    std::streambuf* saved = std::cout.rdbuf(console.rdbuf());
    const std::vector<std::string> got = Run();
    std::cout.rdbuf(saved);

    const std::string xml = kDeclaration + "<r k=\"v\">\n <a>1</a>\n <b>two\nlines</b>\n</r>\n";
    const std::string size = std::to_string(xml.size() + 1);
    const std::vector<std::string> expected = {
        "True", "", size, xml,  size, xml, "0", "cannot open file", "0", "False", "cannot open file", "0",
        "bad closing tag. Expecting a found b", "4", "x\ny\r"};
    EXPECT_EQ(got, expected);
    std::string written;
    for (const char c : xml) written += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_EQ(ReadFile(folder + "w__x.xml"), written);
    EXPECT_EQ(console.str(), "cannot open file " + folder + "missing.xml temp is " + folder + "\n" +
                                 "cannot open file " + folder + " temp is " + folder + "\n");
}

// A name the engine keeps for a file of its own in the folder is not
// saved over, with the warning of a file that is not written.
TEST_F(XmlScriptTest, SaveXmlLeavesTheNamesTheEngineKeeps) {
    // The engine reserves a name, given in mixed case, for the folder open in `held`. SAVEXML with
    // the name in capitals is refused with False, a warning, and the file's contents unchanged.
    std::ofstream(folder + "__Velmar__.dat") << "lock";
    const int held = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ReserveScriptFileNames(held, "__Velmar__.dat");
    Record("SAVEXML", {s.Call(xml, "NEWXML", {}), VStr("__VELMAR__.DAT")});
    Record("GETXMLERROR", {});
    EXPECT_EQ(Run(), (std::vector<std::string>{"False", "cannot open file"}));
    FreeScriptFileNames(held);
    close(held);
    EXPECT_NE(out.str().find("__VELMAR__.DAT' is not written: the engine keeps that name for a file of its own"),
              std::string::npos)
        << out.str();
    EXPECT_EQ(ReadFile(folder + "__Velmar__.dat"), "lock");
}

// Each handle here is deleted, never issued, negative or a string. For each one, every method
// answers 0 or False, leaves the 3-blank buffers as they were, and creates no file.
TEST_F(XmlScriptTest, UnknownHandlesAnswerLikeNone) {
    const Opnd h = s.Call(xml, "NEWXML", {});
    s.Call(xml, "PUTNODE", {h, VStr("a"), VStr("1")});
    s.Call(xml, "DELETEXML", {h});
    for (const Opnd& bad : {h, VInt(0), VInt(-1), VInt(12345), VStr("1")}) {
        Record("PUTNODE", {bad, VStr("a"), VStr("1")});
        Record("APPENDNODE", {bad, VStr("a"), VStr("1")});
        Record("DELETENODE", {bad, VStr("a")});
        Record("COUNTNODES", {bad, VStr("")});
        Record("GETNODE", {bad, VStr("a"), VInt(200)}, 3, 3);
        Record("ENUMNODES", {bad, VStr(""), VInt(200)}, 3, 3);
        Record("DUMP", {bad, VStr(""), VInt(200)}, 3, 3);
        Record("SAVEXMLSTRING", {bad, VInt(200)}, 2, 3);
        Record("SAVEXML", {bad, VStr("bad.xml")});
        s.Call(xml, "DELETEXML", {bad});
    }
    Record("NEWXML", {});  // deleted handles are not handed out again at once
    // One round per bad handle: PUTNODE, APPENDNODE, DELETENODE and COUNTNODES answer 0; GETNODE,
    // ENUMNODES, DUMP and SAVEXMLSTRING answer 0 and leave their buffers; SAVEXML answers False.
    const std::vector<std::string> once = {"0", "0", "0", "0", "0", "   ", "0", "   ", "0", "   ", "0", "   ", "False"};
    std::vector<std::string> expected;
    for (int i = 0; i < 5; ++i) expected.insert(expected.end(), once.begin(), once.end());
    // NEWXML answers 2, not the deleted handle 1.
    expected.push_back("2");
    EXPECT_EQ(Run(), expected);
    EXPECT_FALSE(std::ifstream(folder + "bad.xml").good());
}

// loadXML takes regular files of its folder only: a FIFO would hold it for
// ever, and a web script's link may not lead out of its folder (the file
// then answers as a missing one).
TEST(XmlScriptFiles, LoadXmlReadsRegularFilesOfItsFolderOnly) {
    // Each case uses a fresh machine whose folder is `work/`. The FIFO must give an error, and the
    // link to `secret.xml` outside the folder, under confinement, must load as a missing file.
    // Neither may print the secret's contents.
    ScratchFolder scratch;
    const std::string folder = scratch.Make("work/");
    std::ofstream(scratch.Path() + "secret.xml") << "<a>1</a>";
    ASSERT_EQ(mkfifo((folder + "pipe.xml").c_str(), 0600), 0);
    ASSERT_EQ(symlink((scratch.Path() + "secret.xml").c_str(), (folder + "link.xml").c_str()), 0);
    const struct {
        const char* name;
        bool web;
        bool error;
        const char* said;
    } cases[] = {
        {"pipe.xml", false, true, "pipe.xml' is not a regular file"},
        {"link.xml", true, false, "link.xml' lies outside the script's folder; it is taken for a missing file."},
    };
    for (const auto& c : cases) {
        // A non-empty folder confines script files to it for the web case; the empty string turns
        // confinement off.
        ConfineScriptFiles(c.web ? folder : std::string());
        std::string base = folder;
        std::ostringstream out;
        CVirtualMachine vm;
        vm.SetOutputStream(&out, false);
        vm.RegisterClass(new CVmXml::CRegister(&base));
        MethodScript s("MAIN");
        s.Record(s.Call(s.New("CVMXML"), "LOADXML", {VStr(c.name)}));
        std::shared_ptr<VmProgram> p = s.Program();
        ASSERT_TRUE(p && vm.StartProgram(p));
        vm.CallFunctionByName("MAIN");
        EXPECT_EQ(vm.HasError(), c.error) << c.name;
        EXPECT_NE(out.str().find(c.said), std::string::npos) << out.str();
        EXPECT_EQ(out.str().find("<a>1</a>"), std::string::npos) << out.str();
    }
    // Turns confinement off again so later tests are not held to this folder.
    ConfineScriptFiles(std::string());
}

}  // namespace QEM_UNITY_ID
}  // namespace
