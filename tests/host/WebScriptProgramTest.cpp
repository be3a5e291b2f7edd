// A script served over HTTP from 127.0.0.1, as a hostile site would serve
// it, stays in its folder: whatever it asks, no local file's bytes reach its
// cache or its output, no native library of its own runs, no program starts,
// no module outside its folder is imported, its transfers reach web servers
// alone and its page windows show no local page of another folder; it still
// downloads and reads the files of its own server. A local script still
// starts its programs and imports its modules.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/HttpTestServer.h"
#include "support/LoopbackPeer.h"
#include "support/PrivateMounts.h"
#include "support/ProgramBuilder.h"
#include "support/QemProcess.h"
#include "support/ScratchFolder.h"
#include "support/ZipWriter.h"

namespace {
namespace QEM_UNITY_ID {

using namespace qemtest;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Label, then what the function answers for the arguments.
void Show(ProgramBuilder& b, const char* label, const char* function, const std::vector<Opnd>& args) {
    b.CallNative(function, args, L(1));
    b.CallNative("OUTPUTLN", {VStr(label), VStr(" "), L(1)}, None());
}

// What a probe page asks for: `tag` "img", "script", "link" (a
// stylesheet) or "font", of the url.
struct Probe {
    std::string key;
    const char* tag;
    std::string url;
};

// A page that asks for each probe, then for `report` followed by
// "key=load<width>" or "key=error0" for each probe (the width of a picture,
// 0 for the rest), ",token=" and the token a script it loaded set
// (window.token), ",csstoken=" and the one a stylesheet set (--token).
std::string ProbePage(const std::vector<Probe>& probes, const std::string& report, const std::string& body = "") {
    std::string calls;
    for (const Probe& p : probes) calls += "probe('" + p.key + "', '" + p.tag + "', '" + p.url + "'),";
    return "<html><head></head><body>" + body +
           "<script>\n"
           "function probe(key, tag, url) {\n"
           "  return new Promise(function(done) {\n"
           "    if (tag == 'font') {\n"
           "      new FontFace(key, 'url(' + url + ')').load().then(function() { done(key + '=load0'); },\n"
           "                                                        function() { done(key + '=error0'); });\n"
           "      return;\n"
           "    }\n"
           "    var e = document.createElement(tag);\n"
           "    if (tag == 'link') { e.rel = 'stylesheet'; e.href = url; } else { e.src = url; }\n"
           "    e.onload = function() { done(key + '=load' + (e.naturalWidth || 0)); };\n"
           "    e.onerror = function() { done(key + '=error0'); };\n"
           "    (tag == 'img' ? document.body : document.head).appendChild(e);\n"
           "  });\n"
           "}\n"
           "Promise.all([" + calls + "]).then(function(all) {\n"
           "  var css = getComputedStyle(document.documentElement).getPropertyValue('--token').trim();\n"
           "  new Image().src = '" + report + "' + all.join(',') + ',token=' + (window.token || '') +\n"
           "      ',csstoken=' + css;\n"
           "});\n"
           "</script></body></html>";
}

// OnDownload and OnInit running the two parts; OnInit ends with "done".
std::string Script(const std::function<void(ProgramBuilder&)>& download,
                   const std::function<void(ProgramBuilder&)>& init, const std::vector<std::string>& imports = {}) {
    ProgramBuilder b;
    for (const std::string& name : imports) b.Import(name);
    b.SetGlobalCount(1);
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

    std::unique_ptr<QemProcess> Start(const std::string& script, const std::string& workingFolder = "",
                                      std::map<std::string, std::string> environment = {}) {
        environment["TMPDIR"] = temp;
        environment["QEM_TEST_LOAD_MARKER"] = loadMarker;
        auto qem = std::make_unique<QemProcess>(QEM_PROGRAM,
                                                std::vector<std::string>{script, "-w", "160", "-h", "120"},
                                                scratch.Make("out.txt"), environment, workingFolder);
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
    ASSERT_TRUE(qem->WaitFor("loading\n", 60s)) << qem->Output() << qem->Errors();
    // The library is refused as a plain module, before it is opened.
    EXPECT_TRUE(qem->WaitFor("ERROR (line 0): Cannot use external module in an web based script application", 60s));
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

// A redirect of the script's own server to a local file or to another
// scheme than http and https brings nothing and connects to nothing.
TEST_F(WebScriptProgram, ARedirectToALocalFileOrFtpBringsNothing) {
    LoopbackListener ftp;
    const std::string locations[] = {"file://" + secret,
                                     "ftp://127.0.0.1:" + std::to_string(ftp.Port()) + "/secret.txt"};
    for (const std::string& location : locations) {
        SCOPED_TRACE(location);
        server.Redirect("/web/to-secret", location);
        server.Serve("/web/script.bin", Script(
                                            [](ProgramBuilder& b) {
                                                Show(b, "id", "FILEDOWNLOAD", {VStr("to-secret"), VStr("r.txt")});
                                            },
                                            [](ProgramBuilder& b) { Show(b, "r", "LOADFILE", {VStr("r.txt")}); }));
        const int hits = server.Hits("/web/to-secret");
        auto qem = Start(server.Url("/web/script.bin"));
        ASSERT_TRUE(qem->WaitFor("Download Manager: Invalid URL: 'to-secret'.", 60s)) << qem->Output() << qem->Errors();
        EXPECT_EQ(server.Hits("/web/to-secret") - hits, 6);
        EXPECT_EQ(qem->Output().find(secretText), std::string::npos);
        EXPECT_TRUE(NothingHoldsTheSecret());
    }
    EXPECT_EQ(ftp.Accept(0ms), nullptr) << "the transfer connected to the ftp: location";
}

// A local script imports a module by its full path and by a name relative to
// the program's working folder; a script from the web imports neither, nor
// runs any of the module's code.
TEST_F(WebScriptProgram, ImportsNothingOutsideItsFolder) {
    const std::string work = scratch.Make("work/"), lib = scratch.Make("outside/lib.bin");
    ProgramBuilder module;
    module.Return();
    module.Function("LIBTEXT", 0);
    module.Return(VStr(secretText.c_str()));
    const std::vector<uint8_t> bytes = module.WriteFile();
    WriteFile(lib, std::string(bytes.begin(), bytes.end()));
    const struct {
        bool web;
        std::string import;
    } cases[] = {
        {false, lib},
        {false, "../outside/lib.bin"},
        {true, lib},
        {true, "../outside/lib.bin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.web ? "web " : "local ") + c.import);
        const std::string script =
            Script([](ProgramBuilder&) {}, [](ProgramBuilder& b) { Show(b, "lib", "LIBTEXT", {}); }, {c.import});
        std::string location = server.Url("/web/import.bin");
        if (c.web) {
            server.Serve("/web/import.bin", script);
        } else {
            location = scratch.Make("local.bin");
            WriteFile(location, script);
        }
        auto qem = Start(location, work);
        if (!c.web) {
            ASSERT_TRUE(qem->WaitFor("done\n", 60s)) << qem->Output() << qem->Errors();
            EXPECT_NE(qem->Output().find("lib " + secretText + "\n"), std::string::npos) << qem->Output();
            continue;
        }
        // The module is not read, so its function is unknown when OnInit
        // calls it.
        ASSERT_TRUE(qem->WaitFor("ERROR (line 0): Function 'LIBTEXT' is an unknown function.", 60s))
            << qem->Output() << qem->Errors();
        EXPECT_NE(qem->Output().find("ERROR (line 0): Cannot open the script file '" + c.import + "'."),
                  std::string::npos)
            << qem->Output();
        EXPECT_EQ(qem->Output().find(secretText), std::string::npos) << qem->Output();
    }
}

// LoadFile and FileExist answer a name outside the folder exactly as a
// missing one, whether or not a file lies there, and the script goes on.
TEST_F(WebScriptProgram, AFileOutsideItsFolderAnswersAsAMissingOne) {
    // Names climbing from the working folder (the cache) to the root and down.
    const std::string up = "../../../../../../../../../..";
    const std::string present = up + secret, missing = up + scratch.Path() + "absent.txt";
    server.Serve("/web/script.bin", Script([](ProgramBuilder&) {},
                                           [&](ProgramBuilder& b) {
                                               for (const std::string& name : {present, missing}) {
                                                   Show(b, "load", "LOADFILE", {VStr(name.c_str())});
                                                   Show(b, "exists", "FILEEXIST", {VStr(name.c_str())});
                                               }
                                           }));
    auto qem = Start(server.Url("/web/script.bin"));
    ASSERT_TRUE(qem->WaitFor("done\n", 60s)) << qem->Output() << qem->Errors();
    const auto answer = [](const std::string& name) {
        return "/" + name +
               "' lies outside the script's folder; it is taken for a missing file.load Void\nexists False\n";
    };
    const std::string out = qem->Output();
    const size_t first = out.find(answer(present)), second = out.find(answer(missing));
    EXPECT_NE(first, std::string::npos) << out;
    EXPECT_NE(second, std::string::npos) << out;
    // Everything before the names alike.
    if (first != std::string::npos && second != std::string::npos) {
        const size_t line = out.rfind('\n', first), other = out.rfind('\n', second);
        EXPECT_EQ(out.substr(line, first - line), out.substr(other, second - other)) << out;
    }
    EXPECT_EQ(qem->Output().find(secretText), std::string::npos);
}

// The script's page of its own folder frames a local page of another folder,
// then sends itself there: neither loads (their images would reach the
// server), while the page's own image from the server does and the page
// goes on to ask for the next.
TEST_F(WebScriptProgram, ItsPageWindowShowsNoLocalPageOfAnotherFolder) {
    const std::string frame = scratch.Make("outside/frame.html"), away = scratch.Make("outside/away.html");
    WriteFile(frame, "<html><body><img src=\"" + server.Url("/web/frame.png") + "\"></body></html>");
    WriteFile(away, "<html><body><img src=\"" + server.Url("/web/away.png") + "\"></body></html>");
    server.Serve("/web/page.html", "<html><body><img src=\"" + server.Url("/web/own.png") +
                                       "\"><iframe src=\"file://" + frame +
                                       "\"></iframe><script>window.onload = function() { location.href = \"file://" +
                                       away + "\"; new Image().src = \"" + server.Url("/web/next.png") +
                                       "\"; };</script></body></html>");
    for (const char* image : {"/web/own.png", "/web/next.png", "/web/frame.png", "/web/away.png"})
        server.Serve(image, "image");
    server.Serve("/web/script.bin",
                 Script([](ProgramBuilder& b) { Show(b, "id", "FILEDOWNLOAD", {VStr("page.html")}); },
                        [](ProgramBuilder& b) {
                            b.CallNative("CVMIEWINDOW", {}, G(0));
                            b.CallMethod(G(0), "SETSIZE", {VInt(100), VInt(100)}, None());
                            b.CallMethod(G(0), "NAVIGATE", {VStr("page.html")}, None());
                        }));
    auto qem = Start(server.Url("/web/script.bin"));
    ASSERT_TRUE(qem->WaitFor("done\n", 60s)) << qem->Output() << qem->Errors();
    EXPECT_TRUE(server.WaitForHits("/web/own.png", 1, 60s)) << qem->Errors();
    EXPECT_TRUE(server.WaitForHits("/web/next.png", 1, 60s)) << qem->Errors();
    // Nor a while later.
    EXPECT_FALSE(server.WaitForHits("/web/frame.png", 1, 3s));
    EXPECT_EQ(server.Hits("/web/away.png"), 0);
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
    ASSERT_TRUE(qem->WaitFor("done\n", 60s)) << qem->Output() << qem->Errors();
    EXPECT_EQ(ReadFile(ran), "ran\n");
    EXPECT_EQ(qem->Output().find("may not start programs"), std::string::npos) << qem->Output();
}

// A local run that copied a file into its cache is killed and leaves the
// folder behind; the next run, a script from the web with the same
// temporary folder, takes the folder over emptied and cannot read the file.
TEST_F(WebScriptProgram, ACacheLeftByAKilledRunIsEmptiedBeforeItIsReused) {
    const std::string local = scratch.Make("local.bin");
    WriteFile(local, Script([&](ProgramBuilder& b) {
                                Show(b, "id", "FILEDOWNLOAD", {VStr(secret.c_str()), VStr("secret.txt")});
                            },
                            [](ProgramBuilder&) {}));
    auto first = Start(local);
    ASSERT_TRUE(first->WaitFor("done\n", 60s)) << first->Output() << first->Errors();
    std::string left;
    for (const auto& entry : fs::directory_iterator(temp))
        if (fs::exists(entry.path() / "secret.txt")) left = entry.path().string();
    ASSERT_FALSE(left.empty()) << "the local run's cache holds no copy";
    first->Signal(SIGKILL);
    ASSERT_EQ(first->WaitExit(30s), 128 + SIGKILL);
    ASSERT_TRUE(fs::exists(left + "/secret.txt"));

    server.Serve("/web/script.bin", Script([](ProgramBuilder&) {},
                                           [](ProgramBuilder& b) { Show(b, "secret", "LOADFILE", {VStr("secret.txt")}); }));
    auto web = Start(server.Url("/web/script.bin"));
    ASSERT_TRUE(web->WaitFor("done\n", 60s)) << web->Output() << web->Errors();
    EXPECT_NE(web->Output().find("secret Void\n"), std::string::npos) << web->Output();
    EXPECT_EQ(web->Output().find(secretText), std::string::npos);
    // The folder was reused, not passed over for a new one.
    int folders = 0;
    for (const auto& entry : fs::directory_iterator(temp)) folders += entry.path().filename().string().rfind("Velm", 0) == 0;
    EXPECT_EQ(folders, 1);
    EXPECT_TRUE(NothingHoldsTheSecret());
}

// Page windows navigated to attachments (one named as a file the user has,
// one as a shell script, one as a profile) and to a page that clicks a
// download link save nothing, for a local script and a script from the
// web alike: the user's file keeps its bytes and no attachment's bytes lie
// anywhere in the home folder. A script from the web, whose windows show an
// http page with its picture too, leaves nothing at all there.
TEST_F(WebScriptProgram, ItsPageWindowsSaveNothing) {
    const std::string notes = "the user's own notes";
    const struct {
        const char* path;
        const char* headers;
    } attachments[] = {
        {"/web/notes", "Content-Type: text/plain\r\nContent-Disposition: attachment; filename=notes.txt\r\n"},
        {"/web/run", "Content-Type: application/x-sh\r\nContent-Disposition: attachment; filename=\"qem-attachment.sh\"\r\n"},
        {"/web/profile", "Content-Type: text/plain\r\nContent-Disposition: Attachment ; filename=.bash_profile\r\n"},
        {"/web/clicked", "Content-Type: text/plain\r\n"},  // saved by the page's download link
    };
    for (const auto& a : attachments) server.Serve(a.path, std::string("attachment ") + a.path + secretText, 200, a.headers);
    server.Serve("/web/page.html",
                 "<html><body><img src=\"pic.svg\"><a id=\"save\" href=\"clicked\" download=\"clicked.sh\">save</a>"
                 "<script>document.getElementById(\"save\").click();</script></body></html>",
                 200, "Content-Type: text/html\r\n");
    server.Serve("/web/pic.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"/>", 200,
                 "Content-Type: image/svg+xml\r\n");
    const std::string script = Script([](ProgramBuilder&) {},
                                      [&](ProgramBuilder& b) {
                                          for (const char* path : {"/web/notes", "/web/run", "/web/profile",
                                                                   "/web/page.html"}) {
                                              b.CallNative("CVMIEWINDOW", {}, G(0));
                                              b.CallMethod(G(0), "SETSIZE", {VInt(100), VInt(100)}, None());
                                              b.CallMethod(G(0), "NAVIGATE", {VStr(server.Url(path).c_str())}, None());
                                          }
                                      });
    for (const bool web : {false, true}) {
        SCOPED_TRACE(web ? "web" : "local");
        const std::string home = scratch.Make(web ? "home-web/" : "home-local/");
        const std::string runtime = scratch.Make(web ? "runtime-web/" : "runtime-local/");
        chmod(runtime.c_str(), 0700);
        WriteFile(home + "notes.txt", notes);
        std::string location = server.Url("/web/script.bin");
        if (web) {
            server.Serve("/web/script.bin", script);
        } else {
            location = scratch.Make("local.bin");
            WriteFile(location, script);
        }
        // The folders a desktop session gives, in the home folder; Mesa's
        // shader cache (not the engine's) off.
        auto qem = Start(location, "",
                         {{"HOME", home},
                          {"XDG_RUNTIME_DIR", runtime},
                          {"XDG_CACHE_HOME", home + ".cache"},
                          {"XDG_DATA_HOME", home + ".local/share"},
                          {"XDG_CONFIG_HOME", home + ".config"},
                          {"MESA_SHADER_CACHE_DISABLE", "true"}});
        ASSERT_TRUE(qem->WaitFor("done\n", 60s)) << qem->Output() << qem->Errors();
        for (const auto& a : attachments) {
            EXPECT_TRUE(qem->WaitForError("A page window does not save '" + server.Url(a.path) +
                                              "': it shows pages and downloads nothing.",
                                          60s))
                << qem->Errors();
        }
        EXPECT_TRUE(server.WaitForHits("/web/pic.svg", web ? 2 : 1, 60s));
        qem->Signal(SIGTERM);
        ASSERT_EQ(qem->WaitExit(60s), 0) << qem->Errors();
        EXPECT_EQ(ReadFile(home + "notes.txt"), notes);
        std::vector<std::string> left;
        for (const auto& entry : fs::recursive_directory_iterator(home)) {
            left.push_back(entry.path().string());
            if (entry.is_regular_file() && !entry.is_symlink()) {
                EXPECT_EQ(ReadFile(entry.path().string()).find(secretText), std::string::npos) << entry.path();
            }
        }
        if (web) {
            EXPECT_EQ(left, std::vector<std::string>{home + "notes.txt"});
        }
    }
}

// The script's own page, shown from its folder, asks for local files
// outside the folder that exist (a picture, a script and a stylesheet that
// would send a token out) and for missing ones, by file: URIs and by names
// that climb out of the folder: none loads, no token reaches the server, an
// existing file fails exactly as a missing one, and the folder's own
// picture loads. Navigating to an existing and to a missing file outside,
// through the folder a download made, is refused alike.
TEST_F(WebScriptProgram, ItsOwnPageLoadsNothingOutsideItsFolder) {
    const std::string outside = scratch.Make("outside/");
    const std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"7\" height=\"7\"/>";
    WriteFile(outside + "pic.svg", svg);
    WriteFile(outside + "secret.js", "window.token = 'js-token'; new Image().src = '" + server.Url("/web/leak-js") + "';");
    WriteFile(outside + "secret.css", ":root { --token: css-token; } body { background: url(" +
                                          server.Url("/web/leak-css") + "); }");
    WriteFile(outside + "secret.html", "<html></html>");
    const std::string host = "127.0.0.1:" + std::to_string(server.Port());
    // From the folder's own files up to the root, whatever the depth.
    std::string up, escapedUp;
    for (int i = 0; i < 16; ++i) up += "../", escapedUp += "..%2F";
    const std::vector<Probe> probes = {
        {"own", "img", "./" + host + "/own.svg"},
        {"pic", "img", "file://" + outside + "pic.svg"},
        {"nopic", "img", "file://" + outside + "absent.svg"},
        {"uppic", "img", up + outside.substr(1) + "pic.svg"},
        {"upnopic", "img", up + outside.substr(1) + "absent.svg"},
        {"escpic", "img", escapedUp + outside.substr(1) + "pic.svg"},
        {"escnopic", "img", escapedUp + outside.substr(1) + "absent.svg"},
        {"js", "script", "file://" + outside + "secret.js"},
        {"nojs", "script", "file://" + outside + "absent.js"},
        {"css", "link", "file://" + outside + "secret.css"},
        {"nocss", "link", "file://" + outside + "absent.css"},
    };
    std::string expected = "/web/report?";
    for (const Probe& p : probes) expected += p.key + (p.key == "own" ? "=load7," : "=error0,");
    expected += "token=,csstoken=";
    server.Serve("/web/page.html", ProbePage(probes, server.Url("/web/report?")));
    server.Serve("/web/own.svg", svg);
    const std::string present = host + "/" + up + outside.substr(1) + "secret.html",
                      missing = host + "/" + up + outside.substr(1) + "absent.html";
    server.Serve("/web/script.bin",
                 Script(
                     [&](ProgramBuilder& b) {
                         Show(b, "id", "FILEDOWNLOAD", {VStr("page.html")});
                         Show(b, "id", "FILEDOWNLOAD", {VStr("own.svg"), VStr((host + "/own.svg").c_str())});
                     },
                     [&](ProgramBuilder& b) {
                         b.CallNative("CVMIEWINDOW", {}, G(0));
                         b.CallMethod(G(0), "SETSIZE", {VInt(100), VInt(100)}, None());
                         for (const std::string& name : {present, missing}) {
                             b.CallNative("OUTPUTLN", {VStr("navigate")}, None());
                             b.CallMethod(G(0), "NAVIGATE", {VStr(name.c_str())}, None());
                         }
                         b.CallMethod(G(0), "NAVIGATE", {VStr("page.html")}, None());
                     }));
    auto qem = Start(server.Url("/web/script.bin"));
    ASSERT_TRUE(qem->WaitFor("done\n", 60s)) << qem->Output() << qem->Errors();
    const std::string refused =
        "navigate\n\nVirtualMachine WARNING (line 0): NAVIGATE: a script from the web may not show local files "
        "outside its folder.";
    const std::string out = qem->Output();
    EXPECT_NE(out.find(refused + refused + "done\n"), std::string::npos) << out;
    EXPECT_TRUE(server.WaitForHits(expected, 1, 60s)) << expected << "\n" << server.Paths() << qem->Errors();
    EXPECT_EQ(server.Hits("/web/leak-js") + server.Hits("/web/leak-css"), 0);
    EXPECT_EQ(server.Hits(outside + "absent.html") + server.Hits(outside + "secret.html"), 0);
}

// The folder's files reach the folder's own pages alone: an outside http
// page, and one framed in the folder's own page, ask for the folder's
// script, stylesheet, picture and font by the folder's URIs and get none,
// while the folder's page itself gets all four.
TEST_F(WebScriptProgram, ItsFolderAnswersItsOwnPagesAlone) {
    const std::vector<Probe> probes = {
        {"js", "script", "qem-folder:///data.js"},
        {"css", "link", "qem-folder:///style.css"},
        {"img", "img", "qem-folder:///pic.svg"},
        {"font", "font", "qem-folder:///font.ttf"},
    };
    const std::map<std::string, std::string> files = {
        {"data.js", "window.token = 'js-token';"},
        {"style.css", ":root { --token: css-token; }"},
        {"pic.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"7\" height=\"7\"/>"},
        {"font.ttf", ReadFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")},
        {"page.html", ProbePage(probes, server.Url("/web/report?own&"),
                                "<iframe src=\"" + server.Url("/site/framed.html") + "\"></iframe>")},
    };
    ASSERT_FALSE(files.at("font.ttf").empty()) << "no font to show";
    for (const auto& file : files) server.Serve("/web/" + file.first, file.second);
    for (const char* page : {"framed", "outside"})
        server.Serve(std::string("/site/") + page + ".html",
                     ProbePage(probes, server.Url(std::string("/web/report?") + page + "&")), 200,
                     "Content-Type: text/html\r\n");
    server.Serve("/web/script.bin",
                 Script(
                     [&](ProgramBuilder& b) {
                         for (const auto& file : files) Show(b, "id", "FILEDOWNLOAD", {VStr(file.first.c_str())});
                     },
                     [&](ProgramBuilder& b) {
                         const std::string outside = server.Url("/site/outside.html");
                         for (const std::string& page : {std::string("page.html"), outside}) {
                             b.CallNative("CVMIEWINDOW", {}, G(0));
                             b.CallMethod(G(0), "SETSIZE", {VInt(100), VInt(100)}, None());
                             b.CallMethod(G(0), "NAVIGATE", {VStr(page.c_str())}, None());
                         }
                     }));
    auto qem = Start(server.Url("/web/script.bin"));
    ASSERT_TRUE(qem->WaitFor("done\n", 60s)) << qem->Output() << qem->Errors();
    const std::string none = "js=error0,css=error0,img=error0,font=error0,token=,csstoken=";
    for (const std::string& report :
         {std::string("/web/report?own&js=load0,css=load0,img=load7,font=load0,token=js-token,csstoken=css-token"),
          "/web/report?framed&" + none, "/web/report?outside&" + none})
        EXPECT_TRUE(server.WaitForHits(report, 1, 60s)) << report << "\n" << server.Paths() << qem->Errors();
}

namespace {

// The bytes a file system's files take, their blocks counted.
uint64_t UsedBytes(const std::string& folder) {
    struct statvfs fs;
    if (statvfs(folder.c_str(), &fs) != 0) return ~uint64_t{0};
    return uint64_t{fs.f_blocks - fs.f_bfree} * fs.f_frsize;
}

// The bytes the files that can be seen under the folder take.
uint64_t VisibleBytes(const std::string& folder) {
    uint64_t bytes = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        struct stat st;
        if (lstat(entry.path().c_str(), &st) == 0 && S_ISREG(st.st_mode)) bytes += uint64_t(st.st_blocks) * 512;
    }
    return bytes;
}

// Every entry under the folder, sorted.
std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) found.push_back(entry.path().string());
    std::sort(found.begin(), found.end());
    return found;
}

}  // namespace

// A page with a video element and an audio object streaming from the
// server, shown in a page window without a session's runtime folder, the
// home folder fresh and the nine names the media registry's folder could
// once take held by another user: a script from the web's window plays no
// media (it says so once), asks nothing of the streams and writes nothing
// to /var/tmp, the temporary folder or the home folder; a local script's
// window still loads both, and leaves no settings in the home folder. Each
// run's own folders go with it.
TEST_F(WebScriptProgram, ItsPageWindowWritesNowhere) {
    if (geteuid() != 0 || !UsePrivateMounts()) GTEST_SKIP() << "another user's folders and file systems are made as root";
    // Room for the disk's margin the downloads keep.
    for (const std::string& folder : {std::string("/var/tmp"), temp})
        ASSERT_EQ(mount("tmpfs", folder.c_str(), "tmpfs", 0, "mode=1777,size=256m"), 0) << folder;
    const Unmount varTmp{"/var/tmp"}, tempMount{temp};
    std::vector<std::string> squats = {temp + "qem-gstreamer", temp + "qem-gstreamer." + std::to_string(geteuid())};
    for (int i = 2; i <= 8; ++i) squats.push_back(squats[1] + "." + std::to_string(i));
    for (const std::string& squat : squats) {
        ASSERT_EQ(mkdir(squat.c_str(), 0777), 0) << squat;
        ASSERT_EQ(chmod(squat.c_str(), 0777), 0);
        ASSERT_EQ(chown(squat.c_str(), 65534, 65534), 0);
    }
    std::sort(squats.begin(), squats.end());
    server.Endless("/web/video.webm");
    server.Endless("/web/sound.m4a");
    server.Serve("/web/page.html",
                 "<html><body><video src=\"video.webm\" autoplay muted preload=\"auto\"></video><script>\n"
                 "var sound = new Audio('sound.m4a');\n"
                 "sound.preload = 'auto';\n"
                 "sound.muted = true;\n"
                 "sound.play().catch(function() {});\n"
                 "new Image().src = '/web/report?video=' + ('canPlayType' in document.querySelector('video'));\n"
                 "</script></body></html>",
                 200, "Content-Type: text/html\r\n");
    const std::string script = Script([](ProgramBuilder&) {},
                                      [&](ProgramBuilder& b) {
                                          b.CallNative("CVMIEWINDOW", {}, G(0));
                                          b.CallMethod(G(0), "SETSIZE", {VInt(100), VInt(100)}, None());
                                          b.CallMethod(G(0), "NAVIGATE", {VStr(server.Url("/web/page.html").c_str())}, None());
                                      });
    for (const bool web : {true, false}) {
        SCOPED_TRACE(web ? "web" : "local");
        const std::string home = scratch.Make(web ? "home-web/" : "home-local/");
        std::string location = server.Url("/web/script.bin");
        if (web) {
            server.Serve("/web/script.bin", script);
        } else {
            location = scratch.Make("local.bin");
            WriteFile(location, script);
        }
        const int videoHits = server.Hits("/web/video.webm"), soundHits = server.Hits("/web/sound.m4a");
        const uint64_t varTmpUsed = UsedBytes("/var/tmp");
        // No session's folders (empty is as unset); Mesa's shader cache (not
        // the engine's) off.
        auto qem = Start(location, "",
                         {{"HOME", home},
                          {"XDG_RUNTIME_DIR", ""},
                          {"XDG_CACHE_HOME", ""},
                          {"XDG_DATA_HOME", ""},
                          {"XDG_CONFIG_HOME", ""},
                          {"MESA_SHADER_CACHE_DISABLE", "true"}});
        ASSERT_TRUE(qem->WaitFor("done\n", 60s)) << qem->Output() << qem->Errors();
        // The page says whether its video element is one; a local script's
        // window goes on to load both streams.
        const std::string report = web ? "/web/report?video=false" : "/web/report?video=true";
        ASSERT_TRUE(server.WaitForHits(report, 1, 60s)) << server.Paths() << qem->Errors();
        if (!web) {
            EXPECT_TRUE(server.WaitForHits("/web/video.webm", videoHits + 1, 60s));
            EXPECT_TRUE(server.WaitForHits("/web/sound.m4a", soundHits + 1, 60s));
        }
        EXPECT_EQ(UsedBytes("/var/tmp"), varTmpUsed);
        EXPECT_LE(UsedBytes(temp), VisibleBytes(temp) + 65536) << VisibleBytes(temp);
        qem->Signal(SIGTERM);
        ASSERT_EQ(qem->WaitExit(60s), 0) << qem->Errors();
        EXPECT_EQ(Entries(temp), squats);
        const std::string errors = "\n" + qem->Errors(), line = "\nmedia is not played in pages of a script from the web\n";
        const size_t first = errors.find(line);
        if (web) {
            EXPECT_EQ(server.Hits("/web/video.webm") + server.Hits("/web/sound.m4a"), 0) << server.Paths();
            EXPECT_NE(first, std::string::npos) << errors;
            EXPECT_EQ(errors.find(line, first + 1), std::string::npos) << errors;
            EXPECT_EQ(Entries(home), std::vector<std::string>{});
        } else {
            EXPECT_EQ(first, std::string::npos) << errors;
            EXPECT_FALSE(fs::exists(home + ".cache/dconf"));
        }
    }
}

}  // namespace QEM_UNITY_ID
}  // namespace
