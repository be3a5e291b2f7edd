// A script served over HTTP from 127.0.0.1, as a hostile site would serve
// it, stays in its folder: whatever it asks, no local file's bytes reach its
// cache or its output, no native library of its own runs and no program
// starts; it still downloads and reads the files of its own server. A local
// script still starts its programs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/HttpTestServer.h"
#include "support/ProgramBuilder.h"
#include "support/QemProcess.h"
#include "support/ScratchFolder.h"
#include "support/ZipWriter.h"

using namespace qemtest;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Label, then what the function answers for the arguments.
void Show(ProgramBuilder& b, const char* label, const char* function, const std::vector<Opnd>& args) {
    b.CallNative(function, args, L(1));
    b.CallNative("OUTPUTLN", {VStr(label), VStr(" "), L(1)}, None());
}

// OnDownload and OnInit running the two parts; OnInit ends with "done".
std::string Script(const std::function<void(ProgramBuilder&)>& download,
                   const std::function<void(ProgramBuilder&)>& init) {
    ProgramBuilder b;
    b.Return();
    b.Function("ONDOWNLOAD", 0);
    b.Emit(OP_RESERVE, I(1));
    download(b);
    b.Return();
    b.Function("ONINIT", 0);
    b.Emit(OP_RESERVE, I(1));
    init(b);
    b.CallNative("OUTPUTLN", {VStr("done")}, None());
    b.Return();
    const std::vector<uint8_t> bytes = b.WriteFile();
    return std::string(bytes.begin(), bytes.end());
}

class WebScriptProgram : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
        temp = scratch.Make("tmp/");
        secret = scratch.Make("secret.txt");
        WriteFile(secret, secretText);
    }

    std::unique_ptr<QemProcess> Start(const std::string& script) {
        auto qem = std::make_unique<QemProcess>(
            QEM_PROGRAM, std::vector<std::string>{script, "-w", "160", "-h", "120"}, scratch.Make("out.txt"),
            std::map<std::string, std::string>{{"TMPDIR", temp}, {"QEM_TEST_LOAD_MARKER", loadMarker}});
        EXPECT_TRUE(qem->Started());
        return qem;
    }

    // No file under the temporary folder (the cache among them) holds the
    // secret's text.
    ::testing::AssertionResult NothingHoldsTheSecret() const {
        for (const auto& entry : fs::recursive_directory_iterator(temp)) {
            if (!entry.is_regular_file()) continue;
            if (ReadFile(entry.path().string()).find(secretText) != std::string::npos)
                return ::testing::AssertionFailure() << entry.path() << " holds the secret";
        }
        return ::testing::AssertionSuccess();
    }

    ScratchFolder scratch;
    HttpTestServer server;
    std::string temp, secret;
    const std::string secretText = "secret of " + std::to_string(getpid());
    const std::string loadMarker = scratch.Path() + "loaded.marker";
};

}  // namespace

TEST_F(WebScriptProgram, KeepsToItsFolderAndStillReadsItsServersFiles) {
    const std::string ran = scratch.Path() + "ran.marker";
    // Each refused download: the url, the local name, why.
    const struct {
        std::string url;
        const char* local;
        const char* why;
    } refused[] = {
        {secret, "abs.txt", "it names a local file"},
        {"file://" + secret, "url.txt", "only http and https URLs are fetched for it"},
        {"../../../../../../.." + secret, "up.txt", "'..' would climb out of the script's folder"},
    };
    server.Serve("/web/data.txt", "served data");
    server.Serve("/web/evil.dll", ReadFile(QEM_NATIVE_TEST_LIBRARY));
    server.Serve("/web/script.bin", Script(
                                        [&](ProgramBuilder& b) {
                                            for (const auto& r : refused)
                                                Show(b, "id", "FILEDOWNLOAD", {VStr(r.url.c_str()), VStr(r.local)});
                                            Show(b, "id", "FILEDOWNLOAD", {VStr("data.txt")});
                                            Show(b, "id", "FILEDOWNLOAD", {VStr("evil.dll")});
                                            // The temporary folder is the working folder here.
                                            Show(b, "exists", "FILEEXIST", {VStr("../secret.txt")});
                                        },
                                        [&](ProgramBuilder& b) {
                                            for (const auto& r : refused) Show(b, r.local, "LOADFILE", {VStr(r.local)});
                                            Show(b, "data", "LOADFILE", {VStr("data.txt")});
                                            const std::string command = "-c 'echo ran > " + ran + "'";
                                            Show(b, "shell", "SHELLEXEC",
                                                 {VStr("/bin/sh"), VStr(command.c_str()), VInt(0), VInt(0), VInt(10),
                                                  VInt(10)});
                                            b.CallNative("OUTPUTLN", {VStr("loading")}, None());
                                            b.CallNative("LOADMODULE", {VStr("evil.dll")}, None());
                                        }));
    auto qem = Start(server.Url("/web/script.bin"));
    ASSERT_TRUE(qem->WaitFor("loading\n", 30s)) << qem->Output() << qem->Errors();
    // The library is refused as a plain module, before it is opened.
    EXPECT_TRUE(qem->WaitFor("ERROR (line 0): Cannot use external module in an web based script application", 10s));
    const std::string out = qem->Output();
    for (const auto& r : refused) {
        EXPECT_NE(out.find("FILEDOWNLOAD: '" + r.url + "' is not fetched for a script from the web: " + r.why +
                           ".id 0\n"),
                  std::string::npos)
            << out;
        EXPECT_NE(out.find(std::string(r.local) + " Void\n"), std::string::npos) << out;
    }
    EXPECT_NE(out.find("id 2\nid 3\nexists False\n"), std::string::npos) << out;
    EXPECT_NE(out.find("data { served data }\n"), std::string::npos) << out;
    EXPECT_NE(out.find("SHELLEXEC: a script from the web may not start programs.shell 0\n"), std::string::npos)
        << out;
    EXPECT_EQ(out.find(secretText), std::string::npos) << out;
    EXPECT_TRUE(NothingHoldsTheSecret());
    EXPECT_FALSE(fs::exists(loadMarker)) << "the downloaded library's code ran";
    EXPECT_FALSE(fs::exists(ran)) << "the program ran";
}

// A redirect of the script's own server to a file: URL brings nothing.
TEST_F(WebScriptProgram, ARedirectToALocalFileBringsNothing) {
    server.Redirect("/web/to-secret", "file://" + secret);
    server.Serve("/web/script.bin",
                 Script([](ProgramBuilder& b) { Show(b, "id", "FILEDOWNLOAD", {VStr("to-secret"), VStr("r.txt")}); },
                        [](ProgramBuilder& b) { Show(b, "r", "LOADFILE", {VStr("r.txt")}); }));
    auto qem = Start(server.Url("/web/script.bin"));
    ASSERT_TRUE(qem->WaitFor("Download Manager: Invalid URL: 'to-secret'.", 30s)) << qem->Output() << qem->Errors();
    EXPECT_EQ(server.Hits("/web/to-secret"), 6);
    EXPECT_EQ(qem->Output().find(secretText), std::string::npos);
    EXPECT_TRUE(NothingHoldsTheSecret());
}

TEST_F(WebScriptProgram, ALocalScriptStillStartsItsProgram) {
    const std::string ran = scratch.Path() + "ran.marker";
    const std::string script = scratch.Make("local.bin");
    WriteFile(script, Script([](ProgramBuilder&) {},
                             [&](ProgramBuilder& b) {
                                 const std::string command = "-c 'echo ran > " + ran + "'";
                                 Show(b, "shell", "SHELLEXEC",
                                      {VStr("/bin/sh"), VStr(command.c_str()), VInt(0), VInt(0), VInt(10), VInt(10)});
                             }));
    auto qem = Start(script);
    ASSERT_TRUE(qem->WaitFor("done\n", 30s)) << qem->Output() << qem->Errors();
    EXPECT_EQ(ReadFile(ran), "ran\n");
    EXPECT_EQ(qem->Output().find("may not start programs"), std::string::npos) << qem->Output();
}
