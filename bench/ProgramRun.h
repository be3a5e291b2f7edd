// The program run on a script of the benchmark's in a folder of its own, as
// a user runs it: the script's files go in its working folder, and the
// benchmark reads what it prints, its peak memory and how it ends.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qemtest {
class ProgramBuilder;
}

namespace bench {

using Clock = std::chrono::steady_clock;

void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);
// The peak resident memory of the process so far, in MB.
double PeakMb(pid_t pid);
// The processes this one adopted (as a subreaper, it reaps what the program
// leaves).
std::vector<pid_t> Adopted();

// The program named on the command line of a benchmark that runs it (false
// with the usage said); makes this process the reaper of what it leaves.
bool ProgramArgument(int argc, char** argv, std::string& qem);
// A script whose OnInit prints "BEGIN", runs the body and prints "DONE";
// its other handlers do nothing.
std::vector<uint8_t> OnInitScript(const std::function<void(qemtest::ProgramBuilder&)>& body);

class ProgramRun {
public:
    // Writes the script, lets `prepare` fill the working folder (its path
    // ends in '/'), and starts the program on the script; with `prefix`, a
    // command that runs the program (its arguments follow the prefix's).
    // `inWorkFolder`: the program starts there.
    ProgramRun(const std::string& qem, const std::vector<uint8_t>& script,
               const std::function<void(const std::string& work)>& prepare,
               const std::vector<std::string>& prefix = {}, bool inWorkFolder = false);
    ~ProgramRun();
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    // Waits up to the time for the text in the output: when it came.
    bool WaitFor(const std::string& text, double seconds, Clock::time_point& when);
    // Waits up to the time for the program to end: its exit code (128 + the
    // signal), or -1.
    int WaitExit(double seconds);
    pid_t Pid() const { return m_pid; }
    const std::string& Folder() const { return m_folder; }
    const std::string& WorkFolder() const { return m_work; }
    std::string Errors() const { return ReadFile(m_folder + "/err.txt"); }
    std::string Output() const { return ReadFile(m_output); }

private:
    std::string m_folder, m_work, m_output;
    pid_t m_pid = -1;
    bool m_ended = false;
};

}  // namespace bench
