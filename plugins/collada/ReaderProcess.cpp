#include "ReaderProcess.h"

#include <sys/stat.h>
#include <unistd.h>

#include "HelperFiles.h"
#include "ModelStream.h"
#include "ReaderProtocol.h"

namespace {

// The most room the buffer of the models' bytes keeps between documents.
constexpr size_t kKeptBufferBytes = size_t{16} << 20;

// The model of the first `bytes` bytes of the memory file, read into
// `buffer`; null when it holds no model, or one that would take more than
// `budget` bytes (then `overBudget`).
std::unique_ptr<ColladaModel> ReadModelFile(int fd, uint64_t bytes, int32_t upAxis, uint64_t budget,
                                            std::string& buffer, bool& overBudget) {
    overBudget = false;
    struct stat info;
    if (fstat(fd, &info) != 0 || info.st_size < 0 || bytes > static_cast<uint64_t>(info.st_size)) return nullptr;
    buffer.resize(static_cast<size_t>(bytes));
    if (!ReadFileBytes(fd, buffer.data(), buffer.size())) return nullptr;
    return ReadModel(buffer, upAxis, budget, &overBudget);
}

}  // namespace

ColladaReaderProcess::ColladaReaderProcess(std::string program) : m_reader(std::move(program)) {}

std::unique_ptr<ColladaModel> ColladaReaderProcess::Read(int fd, uint64_t size, int stop) {
    const std::lock_guard<std::mutex> lock(m_lock);
    ScanReply reply;
    int fdModel = -1;
    // A reader that broke off, ran out of time or was stopped is ended; the
    // next document starts another.
    const char request = kReaderRequest;
    if (m_reader.Call(&request, 1, fd, &reply, sizeof reply, fdModel,
                      std::chrono::seconds(2 * ReaderSeconds(size)), stop) != HelperProcess::Outcome::kAnswered)
        return EmptyColladaModel(DAE_UP_Y);
    if (reply.upAxis != DAE_UP_X && reply.upAxis != DAE_UP_Z) reply.upAxis = DAE_UP_Y;
    // Nothing is made of a model larger than the document allows, nor read
    // past what the reader could have held: the bytes the reply declares
    // are checked against the document's budget first, each count of the
    // model against what is left of it as it is read, the model's size once
    // read.
    const uint64_t largest = daeLargestModelSize(size);
    const uint64_t budget = ReplyBudget(size);
    bool tooLarge = reply.status == kReplyTooLarge;
    std::unique_ptr<ColladaModel> model;
    if (fdModel >= 0) {
        if (!tooLarge && (reply.modelBytes > budget || reply.modelBytes > ReaderMemory(size))) tooLarge = true;
        bool overBudget = false;
        if (!tooLarge) model = ReadModelFile(fdModel, reply.modelBytes, reply.upAxis, budget, m_buffer, overBudget);
        tooLarge = tooLarge || overBudget;
        close(fdModel);
        // The buffer keeps the room of small models for the next; a large
        // one's goes.
        if (m_buffer.capacity() > kKeptBufferBytes) std::string().swap(m_buffer);
    }
    if (model && model->Size() > largest) {
        model.reset();
        tooLarge = true;
    }
    if (reply.status != kReplyCollada && reply.status != kReplyTooLarge) return nullptr;
    return model ? std::move(model) : EmptyColladaModel(reply.upAxis, tooLarge);
}
