/*
 * Starts the program under test as a child process in a fresh temporary folder, sends its standard
 * output and error to files there, and lets a benchmark poll the output, wait for the exit and
 * read peak memory from /proc. ProgramArgument should run first to make this process a child
 * subreaper. The destructor then kills the child and any orphaned descendants that were reparented
 * here, and removes the folder.
 */
#include "ProgramRun.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/ProgramBuilder.h"

// The constructor passes every variable in environ on to the child, except TMPDIR.
extern char** environ;

namespace fs = std::filesystem;

namespace bench {

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

double PeakMb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return -1;
}

std::vector<pid_t> Adopted() {
    std::vector<pid_t> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        // Only the all-digit entries of /proc are processes.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = ReadFile(entry.path() / "stat");
        // The command name in stat sits in parentheses and may itself contain ')' or spaces, so
        // the last ')' is used. Two characters past it come the state letter and then the parent
        // pid.
        const size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 2));
        char state;
        pid_t parent = 0;
        rest >> state >> parent;
        // Only processes whose parent is this one are kept, so this finds direct children and the
        // orphans reparented here by the subreaper flag.
        if (parent == getpid()) found.push_back(pid_t(std::stoi(name)));
    }
    return found;
}

bool ProgramArgument(int argc, char** argv, std::string& qem) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <qem program>   (under a display, e.g. xvfb-run -a)\n", argv[0]);
        return false;
    }
    qem = argv[1];
    // Without this flag, orphans left by the program would be reparented elsewhere and Adopted
    // could not see them.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    return true;
}

std::vector<uint8_t> OnInitScript(const std::function<void(qemtest::ProgramBuilder&)>& body) {
    using namespace qemtest;
    ProgramBuilder b;
    b.Return();
    b.Function("ONINIT", 1);
    b.Emit(OP_OUTPUT, VStr("BEGIN\n"));
    body(b);
    b.Emit(OP_OUTPUT, VStr("DONE\n"));
    b.Return();
    for (const char* quiet : {"ONEVENT", "ONEXIT", "ONDOWNLOAD", "ONTIMER", "DOWNLOADREADY", "ONERROR"}) {
        b.Function(quiet, 0);
        b.Return();
    }
    return b.WriteFile();
}

namespace {

std::string MakeFolder() {
    static const fs::path base = fs::temp_directory_path();
    std::string name = (base / "qembenchXXXXXX").string();
    return mkdtemp(name.data());
}

}  // namespace

ProgramRun::ProgramRun(const std::string& qem, const std::vector<uint8_t>& script,
                       const std::function<void(const std::string& work)>& prepare,
                       const std::vector<std::string>& prefix, bool inWorkFolder)
    : m_folder(MakeFolder()), m_work(m_folder + "/Velm00001.tmp/") {
    fs::create_directories(m_work);
    if (prepare) prepare(m_work);
    const std::string scriptPath = m_folder + "/load.bin";
    WriteFile(scriptPath, std::string(script.begin(), script.end()));
    m_output = m_folder + "/out.txt";

    posix_spawn_file_actions_t streams;
    posix_spawn_file_actions_init(&streams);
    posix_spawn_file_actions_addopen(&streams, 1, m_output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&streams, 2, (m_folder + "/err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    if (inWorkFolder) posix_spawn_file_actions_addchdir_np(&streams, m_work.c_str());
    std::vector<std::string> args = prefix;
    for (const std::string& a : {qem, scriptPath, std::string("-w"), std::string("160"), std::string("-h"),
                                 std::string("120")})
        args.push_back(a);
    std::vector<char*> argv;
    // These pointers point into the strings of args, and envp's into variables, so both vectors
    // must outlive the spawn call.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The program's temporary folder (its working folder in it) is the
    // run's folder.
    std::vector<std::string> variables = {"TMPDIR=" + m_folder};
    for (char** v = environ; *v; ++v)
        if (std::string(*v).rfind("TMPDIR=", 0) != 0) variables.push_back(*v);
    std::vector<char*> envp;
    for (std::string& v : variables) envp.push_back(v.data());
    envp.push_back(nullptr);
    // posix_spawnp searches PATH for argv[0], which is the prefix's first word when a prefix is
    // given, else qem.
    posix_spawnp(&m_pid, argv[0], &streams, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&streams);
}

ProgramRun::~ProgramRun() {
    // Once WaitExit has reaped the child, m_ended is true and it is not signalled again. Otherwise
    // it is killed and reaped here.
    if (m_pid > 0 && !m_ended) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    for (pid_t left : Adopted()) {
        kill(left, SIGKILL);
        waitpid(left, nullptr, 0);
    }
    fs::remove_all(m_folder);
}

bool ProgramRun::WaitFor(const std::string& text, double seconds, Clock::time_point& when) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        // The whole file is reread on each poll, so text printed before the call also counts. The
        // time in when may lag the print by up to one 5 ms sleep.
        if (ReadFile(m_output).find(text) != std::string::npos) {
            when = Clock::now();
            return true;
        }
        if (Clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

int ProgramRun::WaitExit(double seconds) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_ended = true;
            // A child killed by SIGKILL (9) gives 128 + 9 = 137. On timeout the result is -1 and
            // m_ended stays false, so the destructor kills the child.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return -1;
}

}  // namespace bench
