// What navigating a web view to a script's text loads.
#include <gtest/gtest.h>

#include <string>

#include "platform/WebView.h"
#include "support/ScratchFolder.h"
#include "support/ZipWriter.h"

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
