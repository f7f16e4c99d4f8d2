// Devices that fail to open, seen by a client that binds the driver with dlopen and dlsym only.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>

namespace {

typedef long (*DriverFn)(uint32_t);
typedef long (*InitializeDeviceFn)(uint32_t, char*, uint32_t*);
typedef long (*TerminateDeviceFn)(uint32_t, uint32_t*);

// SetUp loads the driver and starts it before each test; TearDown stops and unloads it, so no
// device state passes through the fixture from one test to the next.
class OpenFailure : public ::testing::Test {
  protected:
    void SetUp() override {
        library_ = dlopen(HV_DRIVER_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library_, nullptr) << dlerror();
        initializeDevice_ = reinterpret_cast<InitializeDeviceFn>(dlsym(library_, "HVInitializeDevice"));
        terminateDevice_ = reinterpret_cast<TerminateDeviceFn>(dlsym(library_, "HVTerminateDevice"));
        ASSERT_NE(initializeDevice_, nullptr);
        ASSERT_NE(terminateDevice_, nullptr);
        ASSERT_EQ(reinterpret_cast<DriverFn>(dlsym(library_, "HVInitializeDriver"))(1), 0);
    }
    void TearDown() override {
        // GoogleTest runs TearDown even after a fatal assertion in SetUp, so a failed dlopen
        // arrives here with a null handle and nothing to stop.
        if (library_ == nullptr) return;
        EXPECT_EQ(reinterpret_cast<DriverFn>(dlsym(library_, "HVTerminateDriver"))(1), 0);
        dlclose(library_);
    }
    void* library_ = nullptr;
    InitializeDeviceFn initializeDevice_ = nullptr;
    TerminateDeviceFn terminateDevice_ = nullptr;
};

}  // namespace

TEST_F(OpenFailure, AFailedOpenReturnsTheDeviceCodeAndLeavesTheDeviceClosed) {
    // A writable array, because InitializeDeviceFn takes a plain char* and a string literal does
    // not convert to that.
    char name[] = "usb:0x3F4A:0x0201:BAD1";
    uint32_t handle = 0;
    EXPECT_EQ(initializeDevice_(1, name, &handle), -3007);
    // The handle starts at 0, so this shows that the driver writes one even when the open fails.
    EXPECT_NE(handle, 0u);
    // Not marked open: a second attempt opens again instead of being refused.
    EXPECT_EQ(initializeDevice_(1, name, &handle), -3007);
}

TEST_F(OpenFailure, AnInquiryBlockOfAnotherVersionFailsTheOpen) {
    char name[] = "usb:0x3F4A:0x0201:BAD2";
    uint32_t handle = 0;
    // A different code from the -3007 of the other test, so the two causes of failure stay
    // distinguishable to the client.
    EXPECT_EQ(initializeDevice_(1, name, &handle), -2004);
}
