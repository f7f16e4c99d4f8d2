// The debug upload against a loopback HTTP sink (upload_sink.py, an ephemeral port): the request it
// sends, the settings file it needs, what it logs and how it ends with a peer that does not answer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "DebugWord.h"
#include "NovaqManager.h"
#include "TempDir.h"
#include "debug.h"

namespace {

const std::string kToken = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
constexpr uint32_t kUploadOn = kDebugUpload | 5;

// The sink runs while the object lives; Finish waits for it and gives what it saw.
class Sink {
  public:
    Sink(const std::string& mode, const std::string& output) : output_(output) {
        const std::string command =
            "/usr/bin/python3 " + std::string(UPLOAD_SINK) + " " + mode + " " + output;
        pipe_ = popen(command.c_str(), "r");
        if (pipe_ != nullptr && fscanf(pipe_, "%d", &port_) != 1) port_ = 0;
    }
    ~Sink() {
        if (pipe_ != nullptr) pclose(pipe_);
    }
    int port() const { return port_; }
    // The connection count, then each answered request's lines.
    std::vector<std::string> Finish() {
        if (pipe_ != nullptr) pclose(pipe_);
        pipe_ = nullptr;
        std::vector<std::string> lines;
        std::ifstream in(output_);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

  private:
    std::string output_;
    FILE* pipe_ = nullptr;
    int port_ = 0;
};

class Upload : public ::testing::Test {
  protected:
    void TearDown() override { NovaqUseSettingsFile(""); }

    void WriteSettings(const std::string& text, mode_t mode = 0600) {
        const std::string path = dir_.file("debug-upload.conf");
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        fchmod(fd, mode);
        close(fd);
        NovaqUseSettingsFile(path.c_str());
    }
    void WriteSettingsFor(int port, const std::string& extra = "") {
        WriteSettings("# the debug service\nhost=127.0.0.1\nport=" + std::to_string(port) +
                      "\ntoken=" + kToken + "\n" + extra);
    }
    std::string Log() const {
        std::ifstream in(logs_.file("DebugLog.Log"));
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static size_t Count(const std::string& text, const std::string& what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }

    TempDir dir_;
    TempDir logs_;
};

TEST_F(Upload, OnePostWithCleanedNamesLengthAndToken) {
    ScopedDebugWord word(kUploadOn, logs_.path().string().c_str());
    Sink sink("answer", dir_.file("seen.txt"));
    ASSERT_NE(sink.port(), 0);
    WriteSettingsFor(sink.port());
    const std::string body("detection records\r\n\0 and more", 29);
    Novaq_UploadData(body.data(), static_cast<long>(body.size()), "Lumetra/DeskewCrop?OnlyDetectAngle",
                     "Thu Dec 17 09:30:05 2026\n_page-1.bin");
    const std::vector<std::string> seen = sink.Finish();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen[0], "1") << "one connection";
    ASSERT_GE(seen.size(), 8u);
    EXPECT_EQ(seen[1],
              "POST /debug/uploadlog?logtype=LumetraDeskewCropOnlyDetectAngle&filename=ThuDec17093005"
              "2026_page-1.bin HTTP/1.1");
    const std::vector<std::string> headers(seen.begin() + 2, seen.end() - 1);
    const std::vector<std::string> expected = {
        "Host: 127.0.0.1:" + std::to_string(sink.port()),
        "Authorization: Bearer " + kToken,
        "User-Agent: Mozilla/5.0 (Macintosh; Intel Mac OS X 10.12; rv:53.0) Gecko/20100101 Firefox/53.0",
        "Content-Type: text/plain",
        "Content-length: " + std::to_string(body.size()),
    };
    EXPECT_EQ(headers, expected);
    std::string hex;
    for (unsigned char c : body) {
        char two[3];
        snprintf(two, sizeof two, "%02x", c);
        hex += two;
    }
    EXPECT_EQ(seen.back(), "BODY " + hex);
    const std::string log = Log();
    EXPECT_EQ(Count(log, kToken), 0u) << "the token is never logged";
    EXPECT_EQ(Count(log, "response: HTTP/1.0 200 OK"), 1u) << log;
}

TEST_F(Upload, NoConnectionWithoutTheBitOrAFileOfTheUsersAlone) {
    ScopedDebugWord word(kUploadOn, logs_.path().string().c_str());
    Sink sink("answer", dir_.file("seen.txt"));
    ASSERT_NE(sink.port(), 0);
    const char data[] = "x";
    // No settings file at all.
    NovaqUseSettingsFile(dir_.file("missing.conf").c_str());
    Novaq_UploadData(data, 1, "t", "f");
    // A file others may write, or read.
    for (mode_t mode : {0602, 0644, 0660}) {
        WriteSettingsFor(sink.port());
        chmod(dir_.file("debug-upload.conf").c_str(), mode);
        Novaq_UploadData(data, 1, "t", "f");
    }
    // A file without a token, one with a short token.
    WriteSettings("host=127.0.0.1\nport=" + std::to_string(sink.port()) + "\n");
    Novaq_UploadData(data, 1, "t", "f");
    WriteSettings("host=127.0.0.1\nport=" + std::to_string(sink.port()) + "\ntoken=abc\n");
    Novaq_UploadData(data, 1, "t", "f");
    // A good file, but bit 28 clear.
    WriteSettingsFor(sink.port());
    {
        ScopedDebugWord off(5, logs_.path().string().c_str());
        Novaq_UploadData(data, 1, "t", "f");
    }
    EXPECT_EQ(sink.Finish(), std::vector<std::string>{"0"});
    EXPECT_EQ(Count(Log(), "bytes sent"), 0u);
    EXPECT_EQ(Count(Log(), "connect failed"), 0u);
}

TEST_F(Upload, UnreachableHostLogsOneConnectFailure) {
    ScopedDebugWord word(kUploadOn, logs_.path().string().c_str());
    // A port that was free a moment ago and has no listener now.
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size), 0);
    close(probe);
    WriteSettingsFor(ntohs(address.sin_port));
    Novaq_UploadData("x", 1, "t", "f");
    const std::string log = Log();
    EXPECT_EQ(Count(log, "connect failed"), 1u) << log;
    EXPECT_EQ(Count(log, "bytes sent"), 0u);
}

TEST_F(Upload, ClosingPeerGivesOneReceiveFailureAndNoRetry) {
    ScopedDebugWord word(kUploadOn, logs_.path().string().c_str());
    Sink sink("close", dir_.file("seen.txt"));
    ASSERT_NE(sink.port(), 0);
    WriteSettingsFor(sink.port());
    Novaq_UploadData("x", 1, "t", "f");
    EXPECT_EQ(sink.Finish(), std::vector<std::string>{"1"});
    EXPECT_EQ(Count(Log(), "recv failed"), 1u) << Log();
}

TEST_F(Upload, SilentPeerIsEndedByTheTimeOut) {
    ScopedDebugWord word(kUploadOn, logs_.path().string().c_str());
    Sink sink("silent", dir_.file("seen.txt"));
    ASSERT_NE(sink.port(), 0);
    WriteSettingsFor(sink.port(), "timeout=0.3\n");
    const auto start = std::chrono::steady_clock::now();
    Novaq_UploadData("x", 1, "t", "f");
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::milliseconds(2500)) << "the peer holds the connection for 3 s";
    EXPECT_EQ(Count(Log(), "recv failed"), 1u) << Log();
    EXPECT_EQ(sink.Finish(), std::vector<std::string>{"1"});
}

TEST(UploadNames, OnlyLettersDigitsDotUnderscoreAndDashRemain) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {{"a b:c\nd/e?f&g=h", "abcdefgh"}, {"Log_1.2-x", "Log_1.2-x"}, {"", ""}, {"%20é", "20"}};
    for (const auto& c : cases) {
        char out[64];
        NovaqSanitizeName(c.in, out);
        EXPECT_STREQ(out, c.out) << c.in;
    }
}

}  // namespace
