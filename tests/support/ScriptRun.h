// Runs a test script through the program, as the end-to-end tests of the
// script classes and functions do.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace qemtest {

class MethodScript;
class ScratchFolder;
struct Opnd;

// Writes the script as <name>.bin into the scratch folder and runs `program`
// on it in a 160x120 window, with its temporary folder in the scratch folder
// (and the environment changes), until the output holds `until` (30 s at
// most); the whole output. The program is stopped when this returns.
std::string RunScript(const std::string& program, const ScratchFolder& scratch, MethodScript& script,
                      const std::string& name, const std::string& until,
                      const std::map<std::string, std::string>& environment = {});

// What a script does that stops it, and the error it stops with (the text
// after the line's prefix).
struct StoppingScript {
    std::function<void(MethodScript&)> build;
    std::string error;
};

// Runs each as a script whose OnInit prints "BEGIN", runs `build` and then
// prints "DONE", and whose OnError prints "went on": `build` must stop the
// script with the error, and the engine must go on to OnError. With `files`,
// each script first downloads the files below that folder (DownloadEachFile).
void ExpectEachStopsTheScript(const std::string& program, const ScratchFolder& scratch,
                              const std::vector<StoppingScript>& scripts, const std::string& files = "");

// Begins a frame (SCENEBEGIN) whose projection and model-view matrices are
// the identity, so that the window is -1 to 1 on both axes; textures replace
// the colour, and depth test, fog, blending, alpha test and culling are off.
void BeginIdentityFrame(MethodScript& s);

// Sets the window up to show texels as they are: textures replace the
// colour, no lighting, depth test, fog, blending, alpha test or culling,
// and identity projection and model-view matrices (the window is -1 to 1 on
// both axes).
void ShowTexelsAsTheyAre(MethodScript& s);

// Step `name` of a frame script that the test drives with keys: when the
// key the frame reads (`key`, the KEYBOARD function's answer) is `name`, the
// body runs and "END name" is printed.
void KeyStep(MethodScript& s, const Opnd& key, const char* name, const std::function<void()>& body);

// The numbers of the Vector printed on the output's line that starts with
// `label` (empty when there is none); the line is taken out of the output.
std::vector<float> TakeVectorLine(std::string& out, const std::string& label);

// The output after the script's "BEGIN\n" (all of it when there is none), up
// to `end` when that is given and found.
std::string AfterBegin(const std::string& output, const std::string& end = "");

// Ends the script's function and adds an OnDownload that brings every file
// below `folder` into the program's cache under its name there, as a script
// brings its files (the cache is the program's own, made empty).
void DownloadEachFile(MethodScript& script, const std::string& folder);

// The cache folder a program run with the scratch folder as its temporary
// folder uses when it finds no other (with a trailing '/').
std::string FirstCacheFolder(const ScratchFolder& scratch);

// Copies `program`'s engine library and its GLUT, without any plug-in, into
// `folder`: the program started with LD_LIBRARY_PATH=folder runs that engine,
// which looks for its plug-ins beside itself.
void CopyEngineLibraries(const std::string& program, const std::string& folder);

}  // namespace qemtest
