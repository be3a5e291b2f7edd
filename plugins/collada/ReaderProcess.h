// The plug-in's side of its reader process (ReaderProtocol.h): started from
// its executable beside the plug-in on the first document, kept for the
// ones after it, started again after it ended.
#pragma once

#include <sys/types.h>

#include <memory>
#include <mutex>
#include <string>

#include "ColladaModel.h"

class ColladaReaderProcess {
public:
    // The reader executable at `program`.
    explicit ColladaReaderProcess(std::string program);
    // Closes the reader's input, so that it ends, and reaps it.
    ~ColladaReaderProcess();
    ColladaReaderProcess(const ColladaReaderProcess&) = delete;
    ColladaReaderProcess& operator=(const ColladaReaderProcess&) = delete;

    // The model of the open document `fd` (a regular file of `size` bytes):
    // null when it is no COLLADA document; an empty model when the reader
    // could not read it (it broke the reader, ran out of its limits or of
    // time, or the reader cannot start), or when `stop` (a descriptor, or
    // -1) became readable meanwhile. One document at a time.
    std::unique_ptr<ColladaModel> Read(int fd, uint64_t size, int stop);

private:
    bool Start();
    // Kills the reader (when it runs) and reaps it.
    void End();

    const std::string m_program;
    std::mutex m_lock;
    pid_t m_pid = -1;
    pid_t m_owner = -1;  // the process that started the reader
    int m_channel = -1;
    // The bytes of the last model, its room kept for the next.
    std::string m_buffer;
};
