// The helper processes a process started: its children, found in /proc.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace qemtest {

// The children of `parent` started from an executable of the file name
// `program` that have not ended (zombies not counted).
std::vector<pid_t> ChildProcesses(pid_t parent, const std::string& program);

// Whether the process has ended (gone, or a zombie) within the time.
bool EndsWithin(pid_t pid, std::chrono::milliseconds time);

}  // namespace qemtest
