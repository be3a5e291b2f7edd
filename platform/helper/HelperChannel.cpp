#include "HelperChannel.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Room for more descriptors than a message may carry, so that the extra
// ones that come are received, and closed, here; any past this room the
// kernel drops itself (and says so with MSG_CTRUNC).
constexpr size_t kDescriptorRoom = 16;

}  // namespace

bool SendHelperMessage(int channel, const void* data, size_t bytes, int fd) {
    iovec part{const_cast<void*>(data), bytes};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    if (fd >= 0) {
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* c = CMSG_FIRSTHDR(&message);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
    }
    ssize_t n;
    while ((n = sendmsg(channel, &message, MSG_NOSIGNAL)) < 0 && errno == EINTR) {
    }
    return n == static_cast<ssize_t>(bytes);
}

ssize_t ReceiveHelperMessage(int channel, void* data, size_t capacity, int& fd, int flags) {
    fd = -1;
    iovec part{data, capacity};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kDescriptorRoom)];
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t n;
    while ((n = recvmsg(channel, &message, flags | MSG_CMSG_CLOEXEC)) < 0 && errno == EINTR) {
    }
    if (n < 0) return -1;
    // Every descriptor that came, in any part of the message, is taken: the
    // first is the message's, and any other makes it a message that breaks
    // the protocol, whose descriptors are all closed at once.
    int count = 0;
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS || c->cmsg_len < CMSG_LEN(0)) continue;
        const size_t received = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < received; ++i) {
            int one;
            std::memcpy(&one, CMSG_DATA(c) + i * sizeof(int), sizeof one);
            if (count++ == 0)
                fd = one;
            else
                close(one);
        }
    }
    // A message of no bytes is the end of the other side's messages: it
    // carries nothing.
    if (n > 0 && count <= 1 && !(message.msg_flags & (MSG_TRUNC | MSG_CTRUNC))) return n;
    if (fd >= 0) close(fd);
    fd = -1;
    if (n == 0) return 0;
    errno = count > 1 ? EPROTO : EMSGSIZE;
    return -1;
}
