#include "ControlServer.h"

#include <glib-unix.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vscan {

namespace {

constexpr size_t kMaxLine = 4096;

bool Address(const std::string& path, sockaddr_un* addr) {
    std::memset(addr, 0, sizeof *addr);
    addr->sun_family = AF_UNIX;
    if (path.size() >= sizeof addr->sun_path) return false;
    std::memcpy(addr->sun_path, path.c_str(), path.size() + 1);
    return true;
}

void SetTimeout(int fd, int seconds) {
    timeval tv{seconds, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

std::string ReadLine(int fd) {
    std::string line;
    char c;
    while (line.size() < kMaxLine && ::read(fd, &c, 1) == 1 && c != '\n') line.push_back(c);
    return line;
}

void WriteAll(int fd, const std::string& text) {
    size_t off = 0;
    while (off < text.size()) {
        ssize_t n = ::write(fd, text.data() + off, text.size() - off);
        if (n <= 0) return;
        off += static_cast<size_t>(n);
    }
}

}  // namespace

ControlServer::~ControlServer() {
    if (source_) g_source_remove(source_);
    if (listen_ >= 0) {
        ::close(listen_);
        ::unlink(path_.c_str());
    }
}

bool ControlServer::Start(const std::string& path, Handler handler, std::string* error) {
    sockaddr_un addr;
    if (!Address(path, &addr)) {
        *error = path + ": socket path too long";
        return false;
    }
    listen_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0 ||
        ::listen(listen_, 8) < 0) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    path_ = path;
    handler_ = std::move(handler);
    source_ =
        g_unix_fd_add(listen_, G_IO_IN, reinterpret_cast<GUnixFDSourceFunc>(&ControlServer::OnAccept), this);
    return true;
}

int ControlServer::OnAccept(int fd, unsigned, void* p) {
    auto* self = static_cast<ControlServer*>(p);
    int conn = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (conn < 0) return G_SOURCE_CONTINUE;
    SetTimeout(conn, 5);
    std::string answer = self->handler_(ReadLine(conn));
    WriteAll(conn, answer + "\n");
    ::close(conn);
    return G_SOURCE_CONTINUE;
}

std::string ControlServer::Request(const std::string& path, const std::string& line) {
    sockaddr_un addr;
    if (!Address(path, &addr)) return "error: socket path too long";
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::string("error: ") + std::strerror(errno);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0) {
        std::string e = std::string("error: ") + path + ": " + std::strerror(errno);
        ::close(fd);
        return e;
    }
    SetTimeout(fd, 10);
    WriteAll(fd, line + "\n");
    std::string answer = ReadLine(fd);
    ::close(fd);
    return answer.empty() ? "error: no answer" : answer;
}

}  // namespace vscan
