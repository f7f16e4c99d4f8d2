// The debug upload against a loopback HTTP sink (upload_sink.py, an ephemeral port): the request it
// sends, the settings file it needs, what it logs and how it ends with a peer that does not answer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "CropBlock.h"
#include "DebugWord.h"
#include "TempDir.h"
#include "core/NovaqManager.h"
#include "core/debug.h"
#include "include/Lumetra.h"

namespace {

const std::string kToken = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
// The low bits keep logging on beside the upload bit, since the tests read the outcome from the
// log; 5 alone is the word with uploads off.
constexpr uint32_t kUploadOn = kDebugUpload | 5;

// The sink runs while the object lives; Finish tells it that the uploads are over (its input is
// closed), waits for it and gives what it saw.
class Sink {
  public:
    // Two pipes join the test to the child: one is the child's input and serves as the stop
    // signal, the other is its output and brings back the port. If a step fails, the port stays 0,
    // which the tests assert on before they upload.
    Sink(const std::string& mode, const std::string& output) : output_(output) {
        int toSink[2], fromSink[2];
        // Without close-on-exec the child would inherit the writing end of its own input pipe and
        // would not see the end of input when Stop closes ours. The copies made for descriptors 0
        // and 1 stay open in the child.
        if (pipe2(toSink, O_CLOEXEC) != 0) return;
        if (pipe2(fromSink, O_CLOEXEC) != 0) {
            close(toSink[0]);
            close(toSink[1]);
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toSink[0], 0);
        posix_spawn_file_actions_adddup2(&actions, fromSink[1], 1);
        // argv needs writable character arrays, so the arguments are copied into local strings
        // that live until the spawn call has returned.
        std::string python = "/usr/bin/python3", script = UPLOAD_SINK, m = mode, out = output;
        char* argv[] = {python.data(), script.data(), m.data(), out.data(), nullptr};
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv, environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        // The parent gives up the child's ends. While it still held the output's writing end, a
        // child that died early would leave the read below waiting forever.
        close(toSink[0]);
        close(fromSink[1]);
        end_ = toSink[1];
        FILE* in = fdopen(fromSink[0], "r");
        // Blocks until the sink has printed its port, so no upload starts before the port is
        // known. End of input without a number gives 0.
        if (in == nullptr || fscanf(in, "%d", &port_) != 1) port_ = 0;
        if (in != nullptr) fclose(in);
    }
    ~Sink() { Stop(); }
    int port() const { return port_; }
    // The connection count, then each answered request's lines.
    std::vector<std::string> Finish() {
        // The sink must have exited before its output is read, or the file could still be
        // incomplete.
        Stop();
        std::vector<std::string> lines;
        std::ifstream in(output_);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

  private:
    // The pipe is closed before the wait, because the sink ends on its end of input and the
    // opposite order would hang. Both members are then set to -1, so the destructor's call after
    // Finish does nothing.
    void Stop() {
        if (end_ >= 0) close(end_);
        end_ = -1;
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    std::string output_;
    pid_t pid_ = -1;
    int end_ = -1;
    int port_ = 0;
};

class Upload : public ::testing::Test {
  protected:
    // The settings path is global to the process and points into dir_, which is removed after
    // this.
    void TearDown() override { NovaqUseSettingsFile(""); }

    // Replaces the settings file and makes it the current one. The mode is a parameter because the
    // upload depends on the file's permissions.
    void WriteSettings(const std::string& text, mode_t mode = 0600) {
        const std::string path = dir_.file("debug-upload.conf");
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        // The mode given to open counts only for a new file and is cut by the umask; fchmod sets
        // it exactly.
        fchmod(fd, mode);
        close(fd);
        NovaqUseSettingsFile(path.c_str());
    }
    // Writes a complete, usable file; extra lines come after the token.
    void WriteSettingsFor(int port, const std::string& extra = "") {
        WriteSettings("# the debug service\nhost=127.0.0.1\nport=" + std::to_string(port) +
                      "\ntoken=" + kToken + "\n" + extra);
    }
    // A log that was not created reads as an empty text, so a count of 0 also holds when nothing
    // was logged.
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

// Uploads one buffer and compares the whole request with what the sink recorded. In the two names
// the slash, question mark, spaces, colons and line break drop out, so "09:30:05 2026" becomes
// "0930052026".
TEST_F(Upload, OnePostWithCleanedNamesLengthAndToken) {
    ScopedDebugWord word(kUploadOn, logs_.path().string().c_str());
    Sink sink("answer", dir_.file("seen.txt"));
    ASSERT_NE(sink.port(), 0);
    WriteSettingsFor(sink.port());
    // The length is given because the body contains a zero byte, at which a plain C string would
    // end: 17 letters and spaces, two line characters, the zero and 9 more make 29.
    const std::string body("detection records\r\n\0 and more", 29);
    Novaq_UploadData(body.data(), static_cast<long>(body.size()), "Lumetra/DeskewCrop?OnlyDetectAngle",
                     "Thu Dec 17 09:30:05 2026\n_page-1.bin");
    const std::vector<std::string> seen = sink.Finish();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen[0], "1") << "one connection";
    // One count line, the request line, five headers and the body make 8. The check must come
    // first, as the iterators below skip two lines at the front and one at the back.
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
    // Comparing whole lists also fixes the order of the headers and rules out an extra one.
    EXPECT_EQ(headers, expected);
    std::string hex;
    // An unsigned char keeps bytes from 0x80 up from being sign-extended into longer hex text.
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

// One sink listens through all the attempts, so its final count covers them together: if one
// attempt connected, the test would fail, and the scoped parts show what was tried.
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
        // The file is written with 0600 first and then opened up, so its content is good and the
        // permissions are the sole reason for the refusal.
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
        // The inner word hides the outer one until the end of this block, then the upload bit is
        // back.
        ScopedDebugWord off(5, logs_.path().string().c_str());
        Novaq_UploadData(data, 1, "t", "f");
    }
    EXPECT_EQ(sink.Finish(), std::vector<std::string>{"0"});
    EXPECT_EQ(Count(Log(), "bytes sent"), 0u);
    // Neither a sent nor a failed connection is logged, so the refusals come before a connection
    // is tried.
    EXPECT_EQ(Count(Log(), "connect failed"), 0u);
}

TEST_F(Upload, UnreachableHostLogsOneConnectFailure) {
    ScopedDebugWord word(kUploadOn, logs_.path().string().c_str());
    // A port that was free a moment ago and has no listener now.
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    // The port is left at 0, which makes bind pick a free one; getsockname then tells which. The
    // socket is closed without having listened, so a connection to that port is turned down.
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

// The sink accepts and closes without an answer. Its count of 1 shows that the failed receive did
// not lead to a second connection.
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
    // The time-out is an optional line of the settings file and may be a fraction.
    WriteSettingsFor(sink.port(), "timeout=0.3\n");
    // The peer holds the connection until the sink ends: only the time-out returns the call.
    Novaq_UploadData("x", 1, "t", "f");
    // Finish, which ends the sink, comes after the upload has returned, so a closing sink can't be
    // what ended the call.
    EXPECT_EQ(Count(Log(), "recv failed"), 1u) << Log();
    EXPECT_EQ(sink.Finish(), std::vector<std::string>{"1"});
}

// With bit 28 the detect-only call posts its record, its block and its gray source, named after the
// call's start time, and still fills its record.
TEST_F(Upload, DetectOnlyPostsRecordBlockAndSource) {
    ScopedDebugWord word(kUploadOn, logs_.path().string().c_str());
    Sink sink("answer", dir_.file("seen.txt"));
    ASSERT_NE(sink.port(), 0);
    WriteSettingsFor(sink.port());
    // A 100 dpi gray page: paper 230 on a background of 20.
    constexpr int kW = 260, kH = 240;
    // The bright area covers columns 50 to 219 and rows 40 to 199, that is 170 by 160 pixels, with
    // background on all four sides for the edge search.
    std::vector<uint8_t> page(kW * kH, 20);
    for (int y = 40; y < 200; ++y)
        for (int x = 50; x < 220; ++x) page[static_cast<size_t>(y * kW + x)] = 230;
    NIDATA ni = CropBlock(kW, kH, 100, 2, 8);
    DetectAngleResult record{};
    // des points to the caller's own record, which the call fills in place; nothing has to be
    // freed.
    void* des = &record;
    long max = 1, status = 0;
    ASSERT_EQ(DeskewCropOnlyDetectAngle(page.data(), &des, &ni, &max, &status), 0);
    EXPECT_EQ(status, 1);
    EXPECT_GT(record.Width, 0);
    const std::vector<std::string> seen = sink.Finish();
    ASSERT_FALSE(seen.empty());
    // The three items are posted over a connection of their own each.
    EXPECT_EQ(seen[0], "3");
    std::vector<std::string> requests, bodies;
    // Requests and bodies are sorted by their prefix and keep their order, so equal indexes in the
    // two lists belong to the same upload.
    for (const std::string& line : seen) {
        if (line.rfind("POST ", 0) == 0) requests.push_back(line);
        if (line.rfind("BODY ", 0) == 0) bodies.push_back(line.substr(5));
    }
    ASSERT_EQ(requests.size(), 3u);
    ASSERT_EQ(bodies.size(), 3u);
    // The order of the rows is the order of the posts, and bytes is the raw size, which the sink's
    // hex text doubles.
    const struct {
        const char* suffix;
        size_t bytes;
    } items[] = {
        {"_LMDCODALOG.txt", sizeof record}, {"_LMDCODANI.txt", sizeof ni}, {"_LMDCODAIMG", page.size()}};
    const std::string head = "POST /debug/uploadlog?logtype=LumetraDeskewCropOnlyDetectAngle&filename=";
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(items[i].suffix);
        ASSERT_EQ(requests[i].rfind(head, 0), 0u) << requests[i];
        // "Www_Mmm_dd_hh_mm_ss_yyyy" and the item's suffix.
        const std::string name =
            requests[i].substr(head.size(), requests[i].find(' ', head.size()) - head.size());
        // The time takes 24 characters: three for the weekday, three for the month, two each for
        // day, hour, minute and second, four for the year and six underscores. Positions 3 and 13
        // are the underscores after the weekday and after the hour.
        EXPECT_EQ(name.size(), 24 + strlen(items[i].suffix)) << name;
        EXPECT_EQ(name.substr(24), items[i].suffix);
        EXPECT_EQ(name.substr(0, 24), requests[0].substr(head.size(), 24)) << "one start time";
        EXPECT_EQ(name[3], '_');
        EXPECT_EQ(name[13], '_');
        EXPECT_EQ(bodies[i].size(), 2 * items[i].bytes);
    }
    // The record as filled and the source's first bytes.
    std::string hex;
    // The posted bytes equal the record as it stands after the call, so the upload must come after
    // the record has been filled.
    for (size_t k = 0; k < sizeof record; ++k) {
        char two[3];
        snprintf(two, sizeof two, "%02x", reinterpret_cast<const uint8_t*>(&record)[k]);
        hex += two;
    }
    EXPECT_EQ(bodies[0], hex);
    // The first pixels are background, and 20 is 0x14 in hex.
    EXPECT_EQ(bodies[2].substr(0, 4), "1414");
}

// Characters are dropped, not replaced or decoded: of "%20" the digits remain, and the accented
// letter disappears because its bytes are not ASCII letters. The caller provides the output
// buffer, and an empty name gives an empty string.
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
