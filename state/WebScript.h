// What a script from the web may not do. A script whose location is a URL
// (or a page's script fetched from one; CVRMachine::IsWebScript) is held to
// its own folder: it names no local file (ScriptFile.h), loads no native
// code but signed packages, starts no program, opens no device and shares
// no memory with other programs. Each refusal is a warning that says so,
// after which the call fails as it does when the thing it asks for cannot
// be had; a native module is refused with an error, as a failed load is.
#pragma once

#include <string>

class CVmRegisterClass;

// The error text of a plain native module a script from the web asks for.
extern const char* const kWebScriptModuleRefusal;

// Whether the running script came from the web (false without an engine).
bool RunningWebScript();

// True, after the warning "<call>: a script from the web may not <what>."
// from the running handler, when the running script came from the web.
bool RefusedToWebScript(CVmRegisterClass& handler, const std::string& what);
