/*
 * Runs media commands on a worker thread through a queue shared with the posting threads. Posters
 * copy m_staging into a circular ring at head under the lock and wake the worker. The worker takes
 * commands from tail, runs them outside the lock and folds each result into an atomic status.
 * Query commands are counted on posting and on answering, so a waiting Query knows when its
 * rectangle has arrived. The destructor empties the ring, posts command 41 and waits for the
 * worker's end flag. All of this lives in a Shared block held by shared_ptr, so a detached worker
 * keeps it alive.
 */
#include "media/CVmMM.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/WindowMessageQueue.h"

struct CVmMM::Shared {
    Shared(MediaDevices& devices, const MciPlayer::Poster& poster)
        : player(devices, poster, [this, poster](const std::string& name, const std::string& reason) {
              {
                  std::lock_guard<std::mutex> guard(lock);
                  refusals.emplace_back(name, reason);
              }
              if (poster) poster(kMciRefusedMessage, 0, 0);
          }) {}

    std::mutex lock;
    std::condition_variable posted;    // a command was added, or the end asked
    std::condition_variable answered;  // a query was answered, or the worker ended
    // head == tail means empty, and one slot always stays unused to tell full from empty, so at
    // most kCapacity - 1 = 1000 commands wait.
    std::vector<CMMEvent> ring = std::vector<CMMEvent>(kCapacity);
    int32_t head = 0;
    int32_t tail = 0;
    // Atomic because Status() reads it without taking the lock.
    std::atomic<int32_t> status{0};
    bool ended = false;
    // Queries posted and answered, and the last answer.
    uint64_t queries = 0;
    // Answers come in posting order, so answers >= n means the n-th posted query has been
    // answered.
    uint64_t answers = 0;
    int32_t rect[4] = {0, 0, 0, 0};
    std::vector<std::pair<std::string, std::string>> refusals;
    MciPlayer player;
};

CVmMM::CVmMM()
    : CVmMM(SystemMediaDevices(), [](uint32_t message, uintptr_t wParam, intptr_t lParam) {
          WindowMessageQueue::EngineWindow().Post(message, wParam, lParam);
      }) {}

CVmMM::CVmMM(MediaDevices& devices, MciPlayer::Poster poster)
    : m_shared(std::make_shared<Shared>(devices, poster)) {
    // The thread gets its own copy of the shared_ptr, so the state outlives this object if the
    // thread is detached.
    m_worker = std::thread(&CVmMM::Run, m_shared);
}

CVmMM::~CVmMM() {
    {
        std::lock_guard<std::mutex> guard(m_shared->lock);
        // Resetting the waiting records frees their text. head and tail then go back to 0, so the
        // ring is empty and the close command goes in first.
        for (int32_t i = m_shared->tail; i != m_shared->head; i = (i + 1) % kCapacity) m_shared->ring[i] = CMMEvent();
        m_shared->head = m_shared->tail = 0;
    }
    Post(kMmCloseAndEnd);
    bool ended;
    {
        std::unique_lock<std::mutex> guard(m_shared->lock);
        // wait_for with a predicate returns the predicate's value, which is false when 1000 ms
        // pass without the end flag.
        ended = m_shared->answered.wait_for(guard, std::chrono::milliseconds(kWaitMs),
                                            [this] { return m_shared->ended; });
    }
    // Join only a worker that has ended; detaching the others keeps the destructor from blocking
    // on a stuck device call.
    if (ended)
        m_worker.join();
    else
        m_worker.detach();
}

int32_t CVmMM::PostCommand() {
    std::lock_guard<std::mutex> guard(m_shared->lock);
    const int32_t next = (m_shared->head + 1) % kCapacity;
    // Example: head = 1000 and tail = 0 give next = 0, which equals tail, so the ring is full and
    // nothing is stored.
    if (next == m_shared->tail) return -1;
    m_shared->ring[m_shared->head] = m_staging;
    m_shared->head = next;
    // The count goes up under the same lock as the insert, so it matches the queue order.
    if (m_staging.type == kMmVideoQuery) ++m_shared->queries;
    m_shared->posted.notify_one();
    return 0;
}

int32_t CVmMM::Post(int32_t type, intptr_t a1, intptr_t a2, const std::string& text) {
    m_staging.type = type;
    m_staging.a1 = a1;
    m_staging.a2 = a2;
    m_staging.text = text;
    return PostCommand();
}

int32_t CVmMM::Query(int32_t& x, int32_t& y, int32_t& width, int32_t& height) {
    if (WorkerEnded()) return -1;
    m_staging.type = kMmVideoQuery;
    if (PostCommand() != 0) return -1;
    std::unique_lock<std::mutex> guard(m_shared->lock);
    const uint64_t mine = m_shared->queries;
    // The predicate also stops on ended. The later answers < mine test turns an end without an
    // answer into -1: with mine = 3, answers = 2 and ended, the result is -1.
    if (!m_shared->answered.wait_for(guard, std::chrono::milliseconds(kWaitMs),
                                     [&] { return m_shared->answers >= mine || m_shared->ended; }) ||
        m_shared->answers < mine)
        return -1;
    x = m_shared->rect[0];
    y = m_shared->rect[1];
    width = m_shared->rect[2];
    height = m_shared->rect[3];
    return 0;
}

int32_t CVmMM::Status() const { return m_shared->status; }

bool CVmMM::WorkerEnded() const {
    std::lock_guard<std::mutex> guard(m_shared->lock);
    return m_shared->ended;
}

const MciPlayer& CVmMM::Player() const { return m_shared->player; }

std::vector<std::pair<std::string, std::string>> CVmMM::TakeRefusals() {
    std::lock_guard<std::mutex> guard(m_shared->lock);
    // Hands back the list and leaves an empty one for the next call.
    return std::exchange(m_shared->refusals, {});
}

int32_t CVmMM::StatusAfter(int32_t status, int32_t result) {
    // Examples: -18 gives 1, -15 gives 2, -4 gives -1, 41 gives -3. A result of -9, -10 or any
    // other unlisted value keeps the previous status.
    if (result == 0) return 0;
    if (result == kMmCloseAndEnd) return -3;
    if ((result >= -21 && result <= -17) || (result >= -13 && result <= -11)) return 1;
    if ((result >= -16 && result <= -14) || (result >= -8 && result <= -6) || result == -3) return 2;
    if (result == -5 || result == -4 || result == -2 || result == -1) return -1;
    return status;
}

void CVmMM::Run(std::shared_ptr<Shared> s) {
    for (;;) {
        CMMEvent command;
        {
            std::unique_lock<std::mutex> guard(s->lock);
            // Waits only for a non-empty ring; the loop ends only through command 41.
            s->posted.wait(guard, [&] { return s->head != s->tail; });
            command = std::move(s->ring[s->tail]);
            // The slot is reset after the move so it holds no leftover text.
            s->ring[s->tail] = CMMEvent();
            s->tail = (s->tail + 1) % kCapacity;
        }
        // Runs without the lock, so posters and Query can still use the ring during a slow device
        // call.
        const int32_t result = s->player.Execute(command);
        s->status = StatusAfter(s->status, result);
        if (command.type == kMmVideoQuery) {
            std::lock_guard<std::mutex> guard(s->lock);
            // The rectangle is taken from the command's four arguments after Execute and narrowed
            // to 32 bits.
            s->rect[0] = static_cast<int32_t>(command.a1);
            s->rect[1] = static_cast<int32_t>(command.a2);
            s->rect[2] = static_cast<int32_t>(command.a3);
            s->rect[3] = static_cast<int32_t>(command.a4);
            ++s->answers;
            s->answered.notify_all();
        }
        if (command.type == kMmCloseAndEnd) break;
    }
    std::lock_guard<std::mutex> guard(s->lock);
    // Set under the lock together with ended, and every waiter is woken, so the destructor and any
    // waiting Query both return.
    s->status = -3;
    s->ended = true;
    s->answered.notify_all();
}
