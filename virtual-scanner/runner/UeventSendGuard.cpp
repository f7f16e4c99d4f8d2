// umockdev sends each uevent to every client socket file of the testbed and aborts when one of them
// has no listener any more (a client that closed its monitor or exited). Such a datagram is meant for
// nobody; this definition of sendmsg, which the executable's libumockdev binds to, treats it as sent.
#include <dlfcn.h>
#include <errno.h>
#include <sys/socket.h>
#include <sys/un.h>

namespace {

using SendmsgFn = ssize_t (*)(int, const struct msghdr*, int);

SendmsgFn RealSendmsg() {
    static const SendmsgFn real = reinterpret_cast<SendmsgFn>(dlsym(RTLD_NEXT, "sendmsg"));
    return real;
}

bool IsUnixSocket(int fd) {
    struct sockaddr_storage address {};
    socklen_t length = sizeof address;
    return getsockname(fd, reinterpret_cast<struct sockaddr*>(&address), &length) == 0 &&
           address.ss_family == AF_UNIX;
}

ssize_t Length(const struct msghdr* msg) {
    ssize_t n = 0;
    for (size_t i = 0; i < msg->msg_iovlen; ++i) n += static_cast<ssize_t>(msg->msg_iov[i].iov_len);
    return n;
}

}  // namespace

extern "C" ssize_t sendmsg(int fd, const struct msghdr* msg, int flags) {
    const SendmsgFn real = RealSendmsg();
    if (!real) {
        errno = ENOSYS;
        return -1;
    }
    const ssize_t n = real(fd, msg, flags);
    if (n < 0 && errno == ECONNREFUSED && msg && IsUnixSocket(fd)) return Length(msg);
    return n;
}
