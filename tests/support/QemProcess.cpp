/*
 * Runs the program under test as a child started by posix_spawn and watches it through files or a
 * terminal. The file form sends standard output to the given file and standard error to the same
 * path with .err added, and reads them back whole on every Output, Errors or wait. Running reaps
 * the child without blocking and caches its status. WaitExit, Signal and the destructor rely on
 * that status, so a reaped pid is not signalled again. Shell is a separate helper that captures a
 * command's output.
 */
#include "support/QemProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <thread>

#include "support/ZipWriter.h"

extern char** environ;

namespace qemtest {

QemProcess::QemProcess(const std::string& program, const std::vector<std::string>& arguments,
                       const std::string& outputFile, const std::map<std::string, std::string>& environment,
                       const std::string& workingFolder)
    : m_output(outputFile), m_errors(outputFile + ".err") {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // File actions run in the child in this order, so these files are opened before the change of
    // folder below, and a relative outputFile resolves against this process's folder.
    posix_spawn_file_actions_addopen(&actions, 1, m_output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, m_errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Standard input reads from /dev/null, so the program never waits on the test's own input.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (!workingFolder.empty()) posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
    Spawn(program, arguments, environment, actions);
    posix_spawn_file_actions_destroy(&actions);
}

QemProcess::QemProcess(const std::string& program, const std::vector<std::string>& arguments,
                       const Terminal& terminal, const std::map<std::string, std::string>& environment) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // O_NOCTTY keeps the device from becoming the child's controlling terminal; descriptors 1 and
    // 2 then become copies of 0.
    posix_spawn_file_actions_addopen(&actions, 0, terminal.device.c_str(), O_RDWR | O_NOCTTY, 0);
    posix_spawn_file_actions_adddup2(&actions, 0, 1);
    posix_spawn_file_actions_adddup2(&actions, 0, 2);
    Spawn(program, arguments, environment, actions);
    posix_spawn_file_actions_destroy(&actions);
}

void QemProcess::Spawn(const std::string& program, const std::vector<std::string>& arguments,
                       const std::map<std::string, std::string>& environment, posix_spawn_file_actions_t& streams) {
    // argv[0] is the program path. The pointers refer into all and entries, which outlive the
    // posix_spawn call.
    std::vector<std::string> all = arguments;
    all.insert(all.begin(), program);
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(&a[0]);
    argv.push_back(nullptr);

    std::map<std::string, std::string> variables;
    // This process's environment is copied into a map so that given variables replace same-named
    // ones. Entries without '=' are dropped, and the result is passed sorted by name.
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const size_t eq = entry.find('=');
        if (eq != std::string::npos) variables[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& v : environment) variables[v.first] = v.second;
    std::vector<std::string> entries;
    for (const auto& v : variables) entries.push_back(v.first + "=" + v.second);
    std::vector<char*> envp;
    for (std::string& e : entries) envp.push_back(&e[0]);
    envp.push_back(nullptr);

    // posix_spawn does not search PATH, so program must be a path. On failure m_pid is -1 and
    // Started reports false.
    if (posix_spawn(&m_pid, program.c_str(), &streams, nullptr, argv.data(), envp.data()) != 0) m_pid = -1;
}

QemProcess::~QemProcess() {
    // Only a child that Running has not yet reaped is killed, and waitpid reaps it so that no
    // zombie is left.
    if (m_pid > 0 && !m_exited) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
}

std::string QemProcess::Output() const { return ReadFile(m_output); }

std::string QemProcess::Errors() const { return ReadFile(m_errors); }

bool QemProcess::WaitFor(const std::string& text, std::chrono::milliseconds time) const {
    return WaitIn(&QemProcess::Output, text, time);
}

bool QemProcess::WaitForError(const std::string& text, std::chrono::milliseconds time) const {
    return WaitIn(&QemProcess::Errors, text, time);
}

bool QemProcess::WaitIn(std::string (QemProcess::*stream)() const, const std::string& text,
                        std::chrono::milliseconds time) const {
    const auto end = std::chrono::steady_clock::now() + time;
    // The text is checked before the clock, so a zero time still looks once. The file is reread
    // whole every 20 ms, and a match counts even after the program has ended.
    for (;;) {
        if ((this->*stream)().find(text) != std::string::npos) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bool QemProcess::Running() {
    if (m_pid <= 0 || m_exited) return false;
    int status = 0;
    // WNOHANG returns at once; any result other than the pid means no exit was collected, so the
    // child counts as running.
    if (waitpid(m_pid, &status, WNOHANG) != m_pid) return true;
    m_exited = true;
    // An exit code is kept as it is; a signal gives 128 plus its number, so SIGKILL (9) gives 137.
    m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return false;
}

int QemProcess::WaitExit(std::chrono::milliseconds time) {
    const auto end = std::chrono::steady_clock::now() + time;
    // Polls every 10 ms. A process that never started returns the initial -1, the same value as a
    // timeout.
    while (Running()) {
        if (std::chrono::steady_clock::now() >= end) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return m_status;
}

void QemProcess::Signal(int signal) const {
    // Once the exit has been collected, the pid may belong to another process, so nothing is sent.
    if (m_pid > 0 && !m_exited) kill(m_pid, signal);
}

std::string Shell(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[256];
        while (fgets(buf, sizeof buf, p)) out += buf;
        pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

}  // namespace qemtest
