// What navigating a web view to a script's text loads.
#include <gtest/gtest.h>

#include <string>

#include "platform/ScriptFile.h"
#include "platform/WebView.h"
#include "support/ScratchFolder.h"
#include "support/ZipWriter.h"

namespace {
namespace QEM_UNITY_ID {

using namespace qemtest;

TEST(NavigationUri, SchemesFilesAndTheRest) {
    ScratchFolder scratch;
    const std::string page = scratch.Make("Red Page.html");
    WriteFile(page, "<html></html>");
    const std::string& folder = scratch.Path();  // with its final '/'
    const std::string uri = "file://" + folder + "Red%20Page.html";
    const std::pair<std::string, std::string> cases[] = {
        {"https://example.test/a?b=1", "https://example.test/a?b=1"},
        {"about:blank", "about:blank"},
        {"file:///tmp/x.html", "file:///tmp/x.html"},
        {"Red Page.html", uri},
        {"red page.HTML", uri},  // found as the resolver finds files
        {page, uri},
        {"missing.html", "http://missing.html"},
        {"C:\\pages\\a.htm", "http://C:\\pages\\a.htm"},  // a drive letter is no scheme
        {"caf\xE9.test", "http://caf\xC3\xA9.test"},
        {"", "http://"},
    };
    for (const auto& c : cases) EXPECT_EQ(NavigationUri(c.first, folder), c.second) << c.first;
}

namespace {

// A script's folder with its page and the folder a download from its
// server makes, beside a page outside it.
struct ScriptFolder {
    ScriptFolder() {
        WriteFile(folder + "page.html", "<html></html>");
        WriteFile(scratch.Make("cache/127.0.0.1:8080/Red Page.html"), "<html></html>");
        WriteFile(scratch.Path() + "secret.html", "<html></html>");
    }
    ScratchFolder scratch;
    const std::string folder = scratch.Make("cache/");
};

}  // namespace

// A script from the web shows web pages and the files of its own folder,
// nothing else of the machine. A name outside the folder is refused alike
// whether or not a file lies there, so that no request to the server tells
// a missing file from an existing one; the folder's files are shown through
// the folder's own URIs.
TEST(NavigationUri, AScriptFromTheWebShowsNoLocalFileOutsideItsFolder) {
    const ScriptFolder kept;
    const ScratchFolder& scratch = kept.scratch;
    const std::string& folder = kept.folder;
    ConfineScriptFiles(folder);
    const std::string outside = "show local files outside its folder";
    const std::pair<std::string, std::string> cases[] = {
        {"https://example.test/a", ""},
        {"HTTP://example.test/a", ""},
        {"page.html", ""},
        {"127.0.0.1:8080/red page.html", ""},
        {"missing.html", ""},  // goes to http://missing.html
        {"127.0.0.1:8080/a/../page.html", ""},
        {"../secret.html", outside},
        {"127.0.0.1:8080/../../secret.html", outside},
        {"127.0.0.1:8080/../../absent.html", outside},
        {"127.0.0.1:8080\\..\\..\\secret.html", outside},
        {"127.0.0.1:8080\\..\\..\\absent.html", outside},
        {scratch.Path() + "secret.html", outside},
        {scratch.Path() + "absent.html", outside},
        {"/etc/passwd", outside},
        {"file:///etc/hostname", "show pages by other schemes than http and https"},
        {"about:blank", "show pages by other schemes than http and https"},
    };
    for (const auto& c : cases) EXPECT_EQ(WebNavigationRefusal(c.first, folder), c.second) << c.first;
    const std::pair<std::string, std::string> uris[] = {
        {"page.html", "qem-folder:///page.html"},
        {"PAGE.html", "qem-folder:///page.html"},
        {"127.0.0.1:8080\\red page.html", "qem-folder:///127.0.0.1:8080/Red%20Page.html"},
        {folder + "page.html", "qem-folder:///page.html"},
        {"missing.html", "http://missing.html"},
    };
    for (const auto& c : uris) EXPECT_EQ(NavigationUri(c.first, folder), c.second) << c.first;
    ConfineScriptFiles(std::string());
}

// What a page window of a script from the web loads in its page and frames,
// whoever asks: http and https pages and the files of its folder, through
// the folder's own URIs.
TEST(NavigationUri, APageWindowOfAScriptFromTheWebLoadsNothingElse) {
    const ScriptFolder script;
    const ScratchFolder& scratch = script.scratch;
    const std::string& folder = script.folder;
    ConfineScriptFiles(folder);
    const std::string kept = ScriptFilesFolder();
    ConfineScriptFiles(std::string());
    const std::string outside = "show local files outside its folder",
                      scheme = "show pages by other schemes than http and https";
    const struct {
        std::string uri;
        std::string file;  // "-": none
        std::string refusal;
    } cases[] = {
        {"https://example.test/a", "-", ""},
        {"HTTP://example.test/a", "-", ""},
        {"qem-folder:///page.html", "-", ""},
        {"QEM-Folder:///../../etc/passwd", "-", ""},  // answered by the folder's files alone
        // A file: page could load any local file, its folder's ones too.
        {"file://" + folder + "page.html", folder + "page.html", scheme},
        {"file://" + folder + "../secret.html", folder + "../secret.html", outside},
        {"file://" + scratch.Path() + "secret.html", scratch.Path() + "secret.html", outside},
        {"file:///etc/passwd", "/etc/passwd", outside},
        {"ftp://example.test/a", "-", scheme},
        {"about:blank", "-", scheme},
        {"data:text/html,<p>a</p>", "-", scheme},
    };
    for (const auto& c : cases) {
        const char* file = c.file == "-" ? nullptr : c.file.c_str();
        EXPECT_EQ(WebPageLoadRefusal(c.uri, file, kept), c.refusal) << c.uri;
        // A view made for a local script keeps to nothing.
        EXPECT_EQ(WebPageLoadRefusal(c.uri, file, ""), "") << c.uri;
    }
}

}  // namespace QEM_UNITY_ID
}  // namespace
