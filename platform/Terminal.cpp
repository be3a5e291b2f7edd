#include "platform/Terminal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

void DetachFromTerminal() {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null < 0) return;
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
        if (fd != null && isatty(fd)) dup2(null, fd);
    // A standard stream that was closed got the descriptor: it stays.
    if (null > STDERR_FILENO) close(null);
}
