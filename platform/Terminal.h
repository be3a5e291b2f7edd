// The program's terminal, given up: what the console program does when it
// is asked to run without its console window.
#pragma once

// From now on the program writes nothing to its terminal and reads nothing
// from it: each standard stream that is a terminal is reopened on /dev/null
// (so later writes still succeed), after the buffered output went out. A
// stream redirected to a file or a pipe keeps it. Any thread may call it.
void DetachFromTerminal();
