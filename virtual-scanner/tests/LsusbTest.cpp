// lsusb -v, run under vscan-run, shows the virtual scanners as the scenario describes them.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "Scenario.h"
#include "TestRegex.h"

namespace {

// A status of -1 means the command could not be started or was ended by a signal. It cannot be
// mistaken for an exit code, which lies in 0 to 255.
struct Output {
    int status = -1;
    std::string out;
};

// popen hands the string to sh, so quoting and redirection work, but only stdout is read. A test
// that needs stderr in out must add 2>&1 to the command.
Output Capture(const std::string& command) {
    Output r;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    // The pipe is read to its end first, since closing it early could kill a command that is still
    // writing.
    int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

std::string ScenarioPath(const char* file) {
    return std::string(VSCAN_SCENARIOS) + "/" + file;
}

// The lsusb -v section of one device: from its "Bus ... ID vvvv:pppp" line to the next one.
std::string Section(const std::string& out, const std::string& id) {
    // The section begins at ID, past the Bus and Device numbers. The last device has no following
    // Bus line, so it runs to the end of the output. An id that is not listed gives an empty
    // string.
    size_t begin = out.find("ID " + id);
    if (begin == std::string::npos) return {};
    size_t end = out.find("\nBus ", begin);
    return out.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

// Pads to four lower-case digits, the way lsusb prints ids: 0x00AB becomes 00ab.
std::string Hex4(uint16_t v) {
    char b[8];
    std::snprintf(b, sizeof b, "%04x", v);
    return b;
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

}  // namespace

TEST(Lsusb, ShowsTheScannerWithItsIdsStringsAndThreeEndpoints) {
    vscan::Scenario s = vscan::LoadScenario(ScenarioPath("hv-basic.vscan"));
    Output r = Capture(std::string(VSCAN_RUN) + " --scenario " + ScenarioPath("hv-basic.vscan") +
                       " -- lsusb -v 2>&1");
    ASSERT_EQ(r.status, 0) << r.out;

    std::string dev = Section(r.out, Hex4(s.vendorId) + ":" + Hex4(s.productId));
    ASSERT_FALSE(dev.empty()) << r.out;
    EXPECT_TRUE(orlix_test::RegexSearch(dev, "idVendor +0x" + Hex4(s.vendorId))) << dev;
    EXPECT_TRUE(orlix_test::RegexSearch(dev, "idProduct +0x" + Hex4(s.productId))) << dev;
    EXPECT_NE(dev.find("iManufacturer           1 " + s.manufacturer + "\n"), std::string::npos) << dev;
    EXPECT_NE(dev.find("iProduct                2 " + s.product + "\n"), std::string::npos) << dev;
    EXPECT_NE(dev.find("iSerial                 3 " + s.serial + "\n"), std::string::npos) << dev;
    EXPECT_TRUE(orlix_test::RegexSearch(dev, "bNumEndpoints +3")) << dev;
    // bNumEndpoints is just the number the interface states, so the printed descriptors are
    // counted as well.
    EXPECT_EQ(Count(dev, "Endpoint Descriptor:"), 3u) << dev;
    // Bit 7 of an endpoint address is the direction and the low bits are the number, so 0x81 is IN
    // 1 and 0x02 is OUT 2. The \s+ parts cross the line breaks between fields.
    EXPECT_TRUE(orlix_test::RegexSearch(
        dev, "bEndpointAddress +0x81 +EP 1 IN\\s+bmAttributes +2\\s+Transfer Type +Bulk"))
        << dev;
    EXPECT_TRUE(orlix_test::RegexSearch(
        dev, "bEndpointAddress +0x02 +EP 2 OUT\\s+bmAttributes +2\\s+Transfer Type +Bulk"))
        << dev;
    EXPECT_TRUE(orlix_test::RegexSearch(
        dev, "bEndpointAddress +0x83 +EP 3 IN\\s+bmAttributes +3\\s+Transfer Type +Interrupt"))
        << dev;
    // GET_STATUS is answered: lsusb prints the device status only when it is.
    EXPECT_TRUE(orlix_test::RegexSearch(dev, "Device Status: +0x0001\\s+Self Powered")) << dev;
    // Looks at the whole output, because a message from stderr can land outside the device's
    // section.
    EXPECT_EQ(r.out.find("Couldn't open device"), std::string::npos) << r.out;
}

TEST(Lsusb, ListsEveryAttachedDevice) {
    Output r = Capture(std::string(VSCAN_RUN) + " --scenario " + ScenarioPath("hv-basic.vscan") +
                       " --scenario " + ScenarioPath("hv-second.vscan") + " --scenario " +
                       ScenarioPath("foreign.vscan") + " -- lsusb 2>&1");
    ASSERT_EQ(r.status, 0) << r.out;
    vscan::Scenario scanner = vscan::LoadScenario(ScenarioPath("hv-basic.vscan"));
    vscan::Scenario foreign = vscan::LoadScenario(ScenarioPath("foreign.vscan"));
    // The count is 2 only while hv-basic and hv-second carry the same id pair, so their ids must
    // change together.
    EXPECT_EQ(Count(r.out, "ID " + Hex4(scanner.vendorId) + ":" + Hex4(scanner.productId)), 2u) << r.out;
    EXPECT_EQ(Count(r.out, "ID " + Hex4(foreign.vendorId) + ":" + Hex4(foreign.productId)), 1u) << r.out;
    // Counted without gaps, three devices reach 004 only when the first one is 002.
    EXPECT_NE(r.out.find("Bus 001 Device 004"), std::string::npos) << r.out;
}

TEST(VscanRun, BadScenarioStopsTheRunWithTheReason) {
    Output r = Capture(std::string(VSCAN_RUN) + " --scenario /nonexistent/x.vscan -- true 2>&1");
    // The command, true, would exit with 0, so 125 has to come from vscan-run itself.
    EXPECT_EQ(r.status, 125);
    EXPECT_NE(r.out.find("/nonexistent/x.vscan: cannot open scenario file"), std::string::npos) << r.out;
}

TEST(VscanRun, ExitStatusIsTheCommands) {
    EXPECT_EQ(Capture(std::string(VSCAN_RUN) + " -- sh -c 'exit 7'").status, 7);
    // The single quotes keep $$ away from the shell popen starts, so the inner sh kills itself.
    // Its death by signal 9 must come back as an ordinary exit with 137.
    EXPECT_EQ(Capture(std::string(VSCAN_RUN) + " -- sh -c 'kill -9 $$'").status, 128 + 9);
}

TEST(VscanRun, GivenPreloadStaysInFrontOfUmockdevs) {
    // An ASan program needs the runtime first in its own LD_PRELOAD.
    std::string given = VSCAN_ASAN_RUNTIME[0] ? std::string(VSCAN_ASAN_RUNTIME) + ":libm.so.6" : "libm.so.6";
    // The assignment applies to vscan-run, while the quoted $LD_PRELOAD is expanded by the inner
    // sh and so shows what vscan-run passed on.
    Output r = Capture("LD_PRELOAD=" + given + " " + VSCAN_RUN + " -- sh -c 'echo $LD_PRELOAD'");
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string tail = "libm.so.6:libumockdev-preload.so.0\n";
    // Without this check a short output would make the subtraction below wrap around, and substr
    // would throw.
    ASSERT_GE(r.out.size(), tail.size()) << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail) << r.out;
}

TEST(VscanRun, ControlRequestFromTheCommandRemovesTheDevice) {
    vscan::Scenario s = vscan::LoadScenario(ScenarioPath("hv-basic.vscan"));
    const std::string id = "ID " + Hex4(s.vendorId) + ":" + Hex4(s.productId);
    // The outer vscan-run keeps the device attached while the inner calls send it control
    // requests. The -- lines cut the output into three parts: before the unplug, after it, and
    // after a second unplug.
    Output r =
        Capture(std::string(VSCAN_RUN) + " --scenario " + ScenarioPath("hv-basic.vscan") + " -- sh -c '" +
                "lsusb; echo --; " + VSCAN_RUN + " --control \"unplug scanner\"; lsusb; echo --; " +
                VSCAN_RUN + " --control \"unplug scanner\"; echo rc=$?' 2>&1");
    ASSERT_EQ(r.status, 0) << r.out;
    // Adding 3 steps over the first separator. If there is none, the second search finds nothing
    // either, so the assertion on second covers both.
    size_t first = r.out.find("--\n"), second = r.out.find("--\n", first + 3);
    ASSERT_NE(second, std::string::npos) << r.out;
    EXPECT_NE(r.out.substr(0, first).find(id), std::string::npos) << r.out;
    // The ok is the control request's answer; the lsusb after it must print nothing at all.
    EXPECT_EQ(r.out.substr(first, second - first), "--\nok\n") << r.out;
    // The failed request shows as rc=1 in the text only. The run still ends with 0 because echo is
    // the last command.
    EXPECT_EQ(r.out.substr(second), "--\nerror: 'scanner' is not attached\nrc=1\n") << r.out;
}
