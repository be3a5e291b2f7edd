// An X server of the test's own (Xvfb on a display number it picks itself),
// for tests that end the display under a running program, and for the
// program tests, each of which runs on a display of its own.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace qemtest {

class PrivateXServer {
public:
    // Starts Xvfb with one screen of the size given as "<w>x<h>x<depth>"
    // (and the further arguments); Display() is empty when it could not be
    // started (no Xvfb here). The server ends when the object goes or Kill
    // is called, and at the latest with the process that started it.
    explicit PrivateXServer(const char* screen = "640x480x24", const std::vector<std::string>& arguments = {});
    ~PrivateXServer();
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    // ":<n>", or "" when the server did not start.
    const std::string& Display() const { return m_display; }
    // Ends the server at once (SIGKILL) and waits for it.
    void Kill();

private:
    pid_t m_pid = -1;
    std::string m_display;
};

}  // namespace qemtest
