// Reaching a umockdev client's memory: the owner is the one socket peer that holds the URB's bytes,
// never a guess between two; reads and writes reach that process or fail as a whole.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "ClientMemory.h"
#include "CrossProcessMemory.h"

using vscan::ClientMemory;

namespace {

constexpr size_t kPage = 4096;
// Two pages mapped before each fork, so that a child's copy sits at the same address; the child
// fills the first with its pattern and makes the second unreachable.
uint8_t* g_area = nullptr;

// A process connected to the test's listening socket, as a umockdev client is to vscan-run.
class Peer {
  public:
    Peer(int listener, uint8_t pattern) {
        pid_ = fork();
        if (pid_ == 0) {
            std::memset(g_area, pattern, kPage);
            mprotect(g_area + kPage, kPage, PROT_NONE);
            const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un a = Address();
            if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) _exit(2);
            char go;
            (void)!write(fd, "r", 1);
            // Each byte asked for answers with the first page as this process sees it.
            while (read(fd, &go, 1) == 1) (void)!write(fd, g_area, kPage);
            _exit(0);
        }
        fd_ = accept(listener, nullptr, nullptr);
        char ready = 0;
        EXPECT_EQ(read(fd_, &ready, 1), 1);
    }
    ~Peer() {
        close(fd_);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    pid_t Pid() const { return pid_; }
    std::vector<uint8_t> OwnView() const {
        std::vector<uint8_t> seen(kPage);
        EXPECT_EQ(write(fd_, "?", 1), 1);
        size_t got = 0;
        while (got < kPage) {
            const ssize_t n = read(fd_, seen.data() + got, kPage - got);
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        EXPECT_EQ(got, kPage);
        return seen;
    }

    // An abstract name of the test process, the same in its children.
    static sockaddr_un Address() {
        static const std::string name = "vscan-client-memory-test-" + std::to_string(getpid());
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::memcpy(a.sun_path + 1, name.data(), name.size());
        return a;
    }

  private:
    pid_t pid_ = -1;
    int fd_ = -1;
};

class ClientMemoryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!vscan::test::CrossProcessReadsAllowed()) GTEST_SKIP() << "the kernel refuses process_vm_readv";
        g_area = static_cast<uint8_t*>(
            mmap(nullptr, 2 * kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        ASSERT_NE(g_area, MAP_FAILED);
        listener_ = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a = Peer::Address();
        ASSERT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << std::strerror(errno);
        ASSERT_EQ(listen(listener_, 4), 0);
    }
    void TearDown() override {
        if (listener_ >= 0) close(listener_);
        if (g_area) munmap(g_area, 2 * kPage);
        g_area = nullptr;
    }
    unsigned long Address(size_t offset = 0) const {
        return reinterpret_cast<unsigned long>(g_area) + offset;
    }
    int listener_ = -1;
};

std::vector<uint8_t> Filled(uint8_t value, size_t n = kPage) {
    return std::vector<uint8_t>(n, value);
}

}  // namespace

TEST_F(ClientMemoryTest, TheOnePeerHoldingTheBytesIsTheOwnerAndItsMemoryIsReached) {
    Peer a(listener_, 0xA1), b(listener_, 0xB2);
    std::memset(g_area, 0xC3, kPage);  // this process's own copy is never taken for a peer's
    EXPECT_EQ(ClientMemory::FindOwner(Address(), Filled(0xA1).data(), 64), a.Pid());
    EXPECT_EQ(ClientMemory::FindOwner(Address(100), Filled(0xB2).data(), 64), b.Pid());
    EXPECT_EQ(ClientMemory::FindOwner(Address(), Filled(0xC3).data(), 64), 0);

    // A write across the whole page, then the owner's own view and a read agree with it.
    std::vector<uint8_t> page(kPage);
    for (size_t i = 0; i < kPage; ++i) page[i] = static_cast<uint8_t>(i * 7);
    ASSERT_TRUE(ClientMemory::Write(a.Pid(), Address(), page.data(), kPage));
    EXPECT_EQ(a.OwnView(), page);
    EXPECT_EQ(b.OwnView(), Filled(0xB2));
    std::vector<uint8_t> back(kPage);
    ASSERT_TRUE(ClientMemory::Read(a.Pid(), Address(), back.data(), kPage));
    EXPECT_EQ(back, page);
    EXPECT_TRUE(ClientMemory::Holds(a.Pid(), Address(8), page.data() + 8, 200));
    EXPECT_FALSE(ClientMemory::Holds(b.Pid(), Address(8), page.data() + 8, 200));
}

TEST_F(ClientMemoryTest, TwoPeersHoldingTheSameBytesGiveNoOwner) {
    Peer a(listener_, 0x55), b(listener_, 0x55);
    EXPECT_EQ(ClientMemory::FindOwner(Address(), Filled(0x55).data(), 64), 0);
}

TEST_F(ClientMemoryTest, ATransferReachingUnmappedMemoryFails) {
    Peer a(listener_, 0x11);
    std::vector<uint8_t> buffer(512, 0x77);
    ASSERT_NE(ClientMemory::FindOwner(Address(), Filled(0x11).data(), 64), 0);
    // The last 100 bytes of the first page are reachable, the 412 after them are not.
    EXPECT_FALSE(ClientMemory::Read(a.Pid(), Address(kPage - 100), buffer.data(), buffer.size()));
    EXPECT_FALSE(ClientMemory::Write(a.Pid(), Address(kPage - 100), buffer.data(), buffer.size()));
    EXPECT_FALSE(ClientMemory::Read(a.Pid(), 0, buffer.data(), 1));
    EXPECT_TRUE(ClientMemory::Read(a.Pid(), Address(kPage - 100), buffer.data(), 100));
}

// Several ranges in one call: all reached or the call fails; the URB check with the two ends of its
// buffer fails when the bytes differ or either end is not mapped.
TEST_F(ClientMemoryTest, PartsAreReachedTogetherOrTheCallFails) {
    Peer a(listener_, 0x22);
    ASSERT_NE(ClientMemory::FindOwner(Address(), Filled(0x22).data(), 64), 0);
    uint8_t head[16], tail[8];
    std::memset(head, 0x01, sizeof head);
    std::memset(tail, 0x02, sizeof tail);
    ASSERT_TRUE(
        ClientMemory::WriteParts(a.Pid(), {{Address(0), head, sizeof head}, {Address(kPage - 8), tail, 8}}));
    std::vector<uint8_t> want = Filled(0x22);
    std::fill(want.begin(), want.begin() + 16, 0x01);
    std::fill(want.end() - 8, want.end(), 0x02);
    EXPECT_EQ(a.OwnView(), want);
    uint8_t back[16] = {}, end[8] = {};
    ASSERT_TRUE(
        ClientMemory::ReadParts(a.Pid(), {{Address(0), back, sizeof back}, {Address(kPage - 8), end, 8}}));
    EXPECT_EQ(std::memcmp(back, head, sizeof head), 0);
    EXPECT_EQ(std::memcmp(end, tail, sizeof tail), 0);
    EXPECT_FALSE(
        ClientMemory::ReadParts(a.Pid(), {{Address(0), back, sizeof back}, {Address(kPage), end, 8}}));
    EXPECT_FALSE(ClientMemory::WriteParts(a.Pid(), {{Address(kPage - 4), tail, 8}}));

    const struct {
        const char* what;
        uint8_t expected;
        unsigned long buffer;
        size_t length;
        bool holds;
    } cases[] = {
        {"bytes and both ends", 0x01, Address(64), kPage - 64, true},
        {"no buffer", 0x01, 0, 0, true},
        {"other bytes", 0x22, Address(64), 100, false},
        {"last byte unmapped", 0x01, Address(64), kPage - 63, false},
        {"first byte unmapped", 0x01, 0, 1, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ClientMemory::HoldsAndReaches(a.Pid(), Address(), Filled(c.expected, 16).data(), 16,
                                                c.buffer, c.length),
                  c.holds)
            << c.what;
}
