// A Unix stream socket on which the program under vscan-run (or a test) asks for device events:
// one line per connection, one line of answer ("ok" or "error: ...").
//   unplug NAME          the device goes away (transfers fail, uevent "remove")
//   plug NAME            a device that is away comes back (new device number, uevent "add")
//   button NAME HEX      queues an 8-byte interrupt report
//   rule NAME STATEMENT  adds a scenario rule (sense, stall, ...; nth= counts from now)
//   buffers NAME         "in-place N socket M": how the device's transfer buffers were reached
//   transfers NAME       "control N bulk-in N bulk-out N interrupt N": transfers the device answered
#pragma once

#include <functional>
#include <string>

namespace vscan {

class ControlServer {
  public:
    using Handler = std::function<std::string(const std::string& line)>;

    ControlServer() = default;
    ~ControlServer();
    ControlServer(const ControlServer&) = delete;
    ControlServer& operator=(const ControlServer&) = delete;

    // Listens on `path` and serves requests from the default GLib main context.
    bool Start(const std::string& path, Handler handler, std::string* error);

    // Client side: sends one request to the socket at `path`; the answer line, or "error: ..."
    static std::string Request(const std::string& path, const std::string& line);

  private:
    static int OnAccept(int fd, unsigned condition, void* self);

    int listen_ = -1;
    unsigned source_ = 0;
    std::string path_;
    Handler handler_;
};

}  // namespace vscan
