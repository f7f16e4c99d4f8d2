// The uevent send guard of vscan-run: a datagram to a unix socket whose listener closed after the
// sender connected counts as sent; every other failure stays a failure.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

struct Listener {
    std::string path;
    int fd = -1;
};

Listener Bind(const char* name) {
    Listener l;
    l.path = std::string(::testing::TempDir()) + name + std::to_string(getpid());
    unlink(l.path.c_str());
    l.fd = socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, l.path.c_str(), sizeof a.sun_path - 1);
    EXPECT_EQ(bind(l.fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << std::strerror(errno);
    return l;
}

int ConnectTo(const Listener& l) {
    const int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, l.path.c_str(), sizeof a.sun_path - 1);
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << std::strerror(errno);
    return fd;
}

ssize_t Send(int fd, const char* text) {
    iovec iov{const_cast<char*>(text), std::strlen(text)};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    return sendmsg(fd, &msg, 0);
}

}  // namespace

TEST(UeventSendGuard, ASendToAClosedListenerCountsAsSentOtherFailuresStay) {
    Listener l = Bind("guard-");
    const int fd = ConnectTo(l);
    EXPECT_EQ(Send(fd, "ACTION=add"), 10);
    char got[32] = {};
    EXPECT_EQ(recv(l.fd, got, sizeof got, 0), 10);
    EXPECT_STREQ(got, "ACTION=add");

    close(l.fd);
    errno = 0;
    EXPECT_EQ(Send(fd, "ACTION=remove"), 13);  // the listener went away after the connect

    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    errno = 0;
    EXPECT_EQ(Send(pipeFds[0], "x"), -1);  // not a socket
    EXPECT_EQ(errno, ENOTSOCK);
    close(pipeFds[0]);
    close(pipeFds[1]);
    close(fd);
    unlink(l.path.c_str());
}
