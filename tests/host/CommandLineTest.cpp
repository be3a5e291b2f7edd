/*
 * Checks ParseCommandLine, the HTML page reading behind it, and the hex colour and screen
 * resolution helpers. It runs them on argument lists and scratch files, then compares the outcome,
 * settings and printed text. Every case goes through Parse, which puts a program path in front of
 * the arguments, builds argv, captures what the parser prints and restores the working folder. The
 * tests assert on the outcome before they read any settings.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "host/CommandLine.h"
#include "host/HtmlSettings.h"
#include "platform/FileSystem.h"
#include "support/ScratchFolder.h"
#include "support/ZipWriter.h"

namespace {
namespace QEM_UNITY_ID {

using qemtest::ScratchFolder;

namespace {

// Holds everything one parse yields: the outcome, the filled settings and all text the parser
// wrote to its stream.
struct Parsed {
    CommandLineOutcome outcome;
    HostSettings settings;
    std::string output;
};

Parsed Parse(std::vector<std::string> args) {
    // The path fills argv[0]; OptionsAndTheirValues expects programName to be its last part,
    // "qem".
    args.insert(args.begin(), "/usr/bin/qem");
    std::vector<const char*> argv;
    // argv points into the strings of args, so args must stay alive until the call returns, which
    // it does as a local here.
    for (const std::string& a : args) argv.push_back(a.c_str());
    Parsed p;
    std::ostringstream out;
    // The folder is saved and restored around the parse so that any folder change the parser makes
    // does not leak into later parses or scratch paths.
    const std::string start = WorkingFolder();
    p.outcome = ParseCommandLine(static_cast<int>(argv.size()), argv.data(), p.settings, out);
    ChangeWorkingFolder(start);
    p.output = out.str();
    return p;
}

// The OBJECT tag the page tests embed. Its classid is accepted, while "clsid:0" gives the usage.
// Its width of 800 is taken, and its 100% height is not.
const std::string kObject = "<OBJECT classid=\"clsid:3a41c7e0-9b2d-4f6a-8c15-2e7d90b4a6f3\" width=\"800\" height=\"100%\">";

}  // namespace

TEST(CommandLine, OptionsAndTheirValues) {
    // Option names match without regard to case. Repeated EngineParam and UserParam values are
    // joined with ';' in their order, so "a" then "b" gives "a;b". The bare x.bin becomes the
    // script name even though options come before it.
    Parsed p = Parse({"-EngineParam", "a", "x.bin", "-engineparam", "b", "-UserParam", "u1", "-USERPARAM", "u2",
                      "-WIDTH", "800", "-h", "600", "-ms", "-C", "-b", "-f", "-stream", "-r", "1024x768"});
    ASSERT_EQ(p.outcome, CommandLineOutcome::Run) << p.output;
    EXPECT_EQ(p.settings.programName, "qem");
    EXPECT_EQ(p.settings.scriptName, "x.bin");
    EXPECT_EQ(p.settings.engineParams, "a;b");
    EXPECT_EQ(p.settings.userParams, "u1;u2");
    EXPECT_EQ(p.settings.width, 800);
    EXPECT_EQ(p.settings.height, 600);
    // With no mode options the second parse shows a base of 0x12|0x20; -ms is expected to add
    // 0x80.
    EXPECT_EQ(p.settings.displayMode, 0x12u | 0x80u | 0x20u);
    EXPECT_TRUE(p.settings.borderless);
    EXPECT_TRUE(p.settings.fullScreen);
    EXPECT_TRUE(p.settings.stream);
    EXPECT_EQ(p.settings.resolution, "1024x768");
    // Giving -r sets screenModeChanged as well as storing the resolution text.
    EXPECT_TRUE(p.settings.screenModeChanged);
    EXPECT_EQ(p.output, "");

    // STEREO as one item of a ';'-separated engine parameter list adds 0x100 in place of the 0x80
    // from -ms.
    p = Parse({"x.bin", "-EngineParam", "FOV=45;STEREO;STENCIL=8"});
    EXPECT_EQ(p.settings.displayMode, 0x12u | 0x100u | 0x20u);
}

TEST(CommandLine, BadOptionsPrintTheUsage) {
    // Each row pairs the arguments with the argument the error must quote: a zero or negative
    // width, a width with no value, an unknown option, a second script name and an EngineParam
    // with no value.
    const std::vector<std::pair<std::vector<std::string>, std::string>> rows = {
        {{"x.bin", "-W", "0"}, "-W"},     {{"x.bin", "-w", "-5"}, "-w"},   {{"x.bin", "-w"}, "-w"},
        {{"x.bin", "-nope"}, "-nope"},    {{"x.bin", "y.bin"}, "y.bin"}, {{"x.bin", "-EngineParam"}, "-EngineParam"},
    };
    for (const auto& row : rows) {
        const Parsed p = Parse(row.first);
        EXPECT_EQ(p.outcome, CommandLineOutcome::ShowUsage) << row.second;
        // rfind at position 0 is a prefix test: the output must start with the error line followed
        // directly by the usage header.
        EXPECT_EQ(p.output.rfind("Error Bad option: '" + row.second + "'.\n\nUsage: \n\nqem Script.bin", 0), 0u)
            << p.output;
    }
    // With no arguments at all there is no error line, only the header, the program name and
    // UsageText.
    const Parsed none = Parse({});
    EXPECT_EQ(none.outcome, CommandLineOutcome::ShowUsage);
    EXPECT_EQ(none.output, std::string("\nUsage: \n\nqem") + UsageText() + "\n");
    // The stray quote and the trailing space are matched verbatim, so UsageText must keep them
    // byte for byte.
    EXPECT_NE(none.output.find("  -stream\t\t   enables network streaming'\n"), std::string::npos);
    EXPECT_NE(none.output.find("(used if not fullscreen) \n"), std::string::npos);
}

TEST(CommandLine, VersionEndsBeforeAnythingElse) {
    // -v gives the version even after other options, and ahead of a bad option that would
    // otherwise give the usage.
    for (auto args : {std::vector<std::string>{"-v"}, std::vector<std::string>{"x.bin", "-f", "-V"},
                      std::vector<std::string>{"-v", "-bad"}}) {
        const Parsed p = Parse(args);
        EXPECT_EQ(p.outcome, CommandLineOutcome::ShowVersion);
        EXPECT_NE(p.output.find("\nQem Glut\n\nEngine version: 0154\n\nBuild: 1\n"), std::string::npos) << p.output;
    }
}

TEST(CommandLine, HtmlPages) {
    ScratchFolder scratch;
    const std::string page = scratch.Make("site/page.htm");
    // The commented-out OBJECT with another classid, closed by "--->-->", must be skipped. The
    // unknown PARAM is ignored.
    qemtest::WriteFile(page, "<html><!-- <OBJECT classid=\"x\"> --->--> <body>" + kObject +
                                 "<PARAM NAME=\"ScriptName\" VALUE=\"demo.bin\">"
                                 "<PARAM NAME=EngineParam VALUE=\"STEREO\">"
                                 "<PARAM name=\"Unknown\" value=\"ignored\">"
                                 "<PARAM NAME=\"BackgroundColor\" VALUE=\"#FF8000\">"
                                 "<PARAM NAME=\"UserParam\" VALUE=\"hello world\"></OBJECT></body></html>");
    // The EngineParam value "lost" on the command line is expected to give way to the page's
    // value, leaving engineParams as just "STEREO".
    Parsed p = Parse({page, "-EngineParam", "lost"});
    ASSERT_EQ(p.outcome, CommandLineOutcome::Run) << p.output;
    EXPECT_EQ(p.settings.scriptName, "demo.bin");
    EXPECT_EQ(p.settings.engineParams, "STEREO");
    EXPECT_EQ(p.settings.userParams, "hello world");
    // "#FF8000" is stored with its bytes reversed: FF lands in the lowest byte, 80 in the next and
    // 00 in the highest, giving 0x80FF.
    EXPECT_EQ(p.settings.background, 0x80FFu);
    EXPECT_EQ(p.settings.width, 800);
    EXPECT_EQ(p.settings.height, 480);  // 100% leaves it
    // STEREO read from the page sets the same 0x100 bit as it does on the command line.
    EXPECT_EQ(p.settings.displayMode & 0x100u, 0x100u);

    // Another class id, or none: the usage.
    const std::string other = scratch.Make("other.html");
    qemtest::WriteFile(other, "<OBJECT classid=\"clsid:0\"><PARAM NAME=\"ScriptName\" VALUE=\"a.bin\"></OBJECT>");
    EXPECT_EQ(Parse({other}).outcome, CommandLineOutcome::ShowUsage);

    // "</object" in lower case does not end the object; no '#' gives black.
    const std::string lower = scratch.Make("lower.html");
    // Only an upper-case </OBJECT> ends the object. The BackgroundColor after the lower-case
    // closer is still read, but without its '#' it gives 0. late.bin, after the real closer, is
    // never read.
    qemtest::WriteFile(lower, kObject + "<PARAM NAME=\"ScriptName\" VALUE=\"a.bin\"></object>"
                                        "<PARAM NAME=\"BackgroundColor\" VALUE=\"FFFFFF\"></OBJECT>"
                                        "<PARAM NAME=\"ScriptName\" VALUE=\"late.bin\">");
    p = Parse({lower});
    EXPECT_EQ(p.settings.scriptName, "a.bin");
    EXPECT_EQ(p.settings.background, 0u);

    // A page name that does not exist gives PageNotFound rather than the usage.
    EXPECT_EQ(Parse({scratch.Path() + "missing.htm"}).outcome, CommandLineOutcome::PageNotFound);
    // Names that are no pages: upper-case extension, or only ".htm".
    EXPECT_EQ(Parse({"x.HTM"}).settings.scriptName, "x.HTM");
    EXPECT_EQ(Parse({".htm"}).outcome, CommandLineOutcome::Run);
}

TEST(CommandLine, HexColoursAndResolutions) {
    // ParseHexColour reads the digits without a '#', skips leading spaces and stops at the first
    // non-hex character, so "12zz" gives 0x12 and "" gives 0.
    EXPECT_EQ(ParseHexColour("FF8000"), 0xFF8000u);
    EXPECT_EQ(ParseHexColour("  1a"), 0x1Au);
    EXPECT_EQ(ParseHexColour("12zz"), 0x12u);
    EXPECT_EQ(ParseHexColour(""), 0u);
    int32_t f[4] = {0, 0, 0, 0};
    // The return value counts the fields filled: width and height, then depth after ':' and rate
    // after '@'. "@60" has no width, so it fills nothing.
    EXPECT_EQ(ParseScreenResolution("1024x768", f), 2);
    EXPECT_EQ(f[0], 1024);
    EXPECT_EQ(f[1], 768);
    EXPECT_EQ(ParseScreenResolution("1024x768:32@60", f), 4);
    EXPECT_EQ(f[3], 60);
    EXPECT_EQ(ParseScreenResolution("@60", f), 0);
}

}  // namespace QEM_UNITY_ID
}  // namespace
