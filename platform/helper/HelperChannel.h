// The messages between a plug-in and its helper process: whole messages on
// a SOCK_SEQPACKET socket, each a few bytes and at most one descriptor
// (SCM_RIGHTS). Large data travel in the files the descriptors name.
#pragma once

#include <cstddef>
#include <sys/types.h>

// Sends `bytes` bytes (at least 1) and, when `fd` >= 0, the descriptor.
// False when the other end has gone.
bool SendHelperMessage(int channel, const void* data, size_t bytes, int fd);

// Receives one message into data[0..capacity): its length (0 when the other
// end has gone, -1 on a failure), the descriptor it carried in `fd` (-1 when
// none; close-on-exec). A message longer than `capacity`, or whose
// descriptors did not fit, answers -1 and closes what it carried. `flags`
// go to recvmsg (MSG_DONTWAIT).
ssize_t ReceiveHelperMessage(int channel, void* data, size_t capacity, int& fd, int flags = 0);
