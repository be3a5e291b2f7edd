/*
 * Finds processes through /proc. ChildProcesses scans the stat line and exe link of every numeric
 * entry for a given parent and program. EndsWithin polls one process's stat line until the process
 * is gone or a zombie.
 */
#include "support/ChildProcesses.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace qemtest {

std::vector<pid_t> ChildProcesses(pid_t parent, const std::string& program) {
    std::vector<pid_t> children;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // The command name in parentheses can itself hold spaces or ')', so the fields are read
        // after the last ')': first the state, then the parent pid.
        const size_t close = line.rfind(')');
        if (close == std::string::npos || close + 2 >= line.size()) continue;
        std::istringstream rest(line.substr(close + 2));
        char state = 0;
        pid_t parentPid = 0;
        rest >> state >> parentPid;
        // Reading the link can fail, for example for another user's process or one that just
        // ended; the empty path then matches no program.
        const std::filesystem::path exe = std::filesystem::read_symlink(entry.path() / "exe", error);
        if (parentPid == parent && state != 'Z' && exe.filename() == program)
            children.push_back(static_cast<pid_t>(std::stoi(name)));
    }
    return children;
}

bool EndsWithin(pid_t pid, std::chrono::milliseconds time) {
    const auto until = std::chrono::steady_clock::now() + time;
    for (;;) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        const size_t close = std::getline(stat, line) ? line.rfind(')') : std::string::npos;
        if (close == std::string::npos || close + 2 >= line.size() || line[close + 2] == 'Z') return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        // Polls every 5 ms. The process is checked at least once, even with a zero time.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace qemtest
