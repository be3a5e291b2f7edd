/*
 * Answers whether the running script came from the web by asking the machine's services; a missing
 * engine or machine counts as not from the web. RefusedToWebScript warns through the handler and
 * answers true only then.
 */
#include "state/WebScript.h"

#include <ostream>

#include "state/EngineState.h"
#include "state/MachineServices.h"
#include "vm/VmRegister.h"

const char* const kWebScriptModuleRefusal = "Cannot use external module in an web based script application";

bool RunningWebScript() {
    MachineServices* services = g_engineState ? g_engineState->Services() : nullptr;
    return services && services->IsWebScript();
}

bool RefusedToWebScript(CVmRegisterClass& handler, const std::string& what) {
    if (!RunningWebScript()) return false;
    handler.WarningStream() << "a script from the web may not " << what << ".";
    return true;
}
