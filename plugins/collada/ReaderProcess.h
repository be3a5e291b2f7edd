// The plug-in's side of its reader process (ReaderProtocol.h): started from
// its executable beside the plug-in on the first document, kept for the
// ones after it, started again after it ended.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "ColladaModel.h"
#include "HelperProcess.h"

class ColladaReaderProcess {
public:
    // The reader executable at `program`.
    explicit ColladaReaderProcess(std::string program);
    ColladaReaderProcess(const ColladaReaderProcess&) = delete;
    ColladaReaderProcess& operator=(const ColladaReaderProcess&) = delete;

    // The model of the open document `fd` (a regular file of `size` bytes):
    // null when it is no COLLADA document; an empty model when the reader
    // could not read it (it broke the reader, ran out of its limits or of
    // time, or the reader cannot start), or when `stop` (a descriptor, or
    // -1) became readable meanwhile. One document at a time.
    std::unique_ptr<ColladaModel> Read(int fd, uint64_t size, int stop);

private:
    HelperProcess m_reader;
    std::mutex m_lock;
    // The bytes of the last model, its room kept for the next.
    std::string m_buffer;
};
