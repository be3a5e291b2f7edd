#include "platform/LowAddressJump.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <mutex>

uint32_t LowAddressJump(const void* target) {
#if defined(__x86_64__)
    static std::mutex lock;
    static std::map<const void*, uint32_t> made;
    std::lock_guard<std::mutex> guard(lock);
    if (const auto it = made.find(target); it != made.end()) return it->second;
    // Each jump has a page of its own, written before it becomes executable
    // and never written again, so no thread can run a half-written jump.
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void* memory = mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
    if (memory == MAP_FAILED) return 0;
    const uintptr_t address = reinterpret_cast<uintptr_t>(memory);
    if (address == 0 || address > 0x7FFFFFFF) {  // not a positive Integer
        munmap(memory, page);
        return 0;
    }
    // movabs r11, target; jmp r11. No argument travels in r11: it is the
    // scratch register of calls, as in the linker's own call stubs.
    unsigned char code[13] = {0x49, 0xBB};
    const uint64_t to = reinterpret_cast<uint64_t>(target);
    std::memcpy(code + 2, &to, sizeof to);
    code[10] = 0x41;
    code[11] = 0xFF;
    code[12] = 0xE3;
    std::memcpy(memory, code, sizeof code);
    if (mprotect(memory, page, PROT_READ | PROT_EXEC) != 0) {
        munmap(memory, page);
        return 0;
    }
    return made[target] = static_cast<uint32_t>(address);
#else
    (void)target;
    return 0;
#endif
}
