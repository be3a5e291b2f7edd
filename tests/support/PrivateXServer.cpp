/*
 * Runs Xvfb in a child process and learns its display number through a pipe. The constructor forks
 * and execs the server, then reads digits from the pipe until a newline, end of file or a
 * 10-second wait. Kill, also run by the destructor, sends SIGKILL and reaps the child.
 */
#include "support/PrivateXServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <vector>

namespace qemtest {

PrivateXServer::PrivateXServer(const char* screen, const std::vector<std::string>& arguments) {
    int fds[2];
    if (pipe(fds) != 0) return;
    // -displayfd: the server picks a free display and writes its number.
    std::vector<std::string> args = {"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen,
                                     "-nolisten", "tcp", "-noreset"};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    const pid_t parent = getpid();
    m_pid = fork();
    if (m_pid == 0) {
        // The server ends with the test process, however that ends.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl took effect, no death signal will come, so the child
        // exits instead.
        if (getppid() != parent) _exit(127);
        close(fds[0]);
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, 1);
            dup2(null, 2);
        }
        execvp("Xvfb", argv.data());
        _exit(127);
    }
    // With the parent's write end closed, a dead server gives end of file instead of a blocked
    // read.
    close(fds[1]);
    if (m_pid < 0) {
        m_pid = -1;
        close(fds[0]);
        return;
    }
    std::string number;
    for (;;) {
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, 10000) <= 0) break;
        char c;
        if (read(fds[0], &c, 1) != 1 || c == '\n') break;
        if (std::isdigit(static_cast<unsigned char>(c))) number += c;
    }
    close(fds[0]);
    // Reading "12\n" gives ":12"; with no digits the server is killed and no display is set.
    if (number.empty()) {
        Kill();
        return;
    }
    m_display = ":" + number;
}

PrivateXServer::~PrivateXServer() { Kill(); }

void PrivateXServer::Kill() {
    // m_pid is -1 after a failed start or an earlier Kill, so repeated calls do nothing.
    if (m_pid <= 0) return;
    kill(m_pid, SIGKILL);
    int status = 0;
    while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    m_pid = -1;
}

}  // namespace qemtest
