/*
 * Checks the scanner manager's table of device handles: entries get consecutive handles from 1,
 * lookups go by either of an entry's two names, and the table has a fixed capacity.
 */
#include <gtest/gtest.h>

#include "device/CScannerManager.h"

TEST(HandleMap, HandlesCountFromOneAndNamesAreFoundIgnoringCase) {
    CScannerManager manager;  // outside vscan-run no scanner is attached
    ASSERT_EQ(manager.ItemCount(), 0u);
    DWORD handle = 0;
    // With an empty table even a null name finds nothing; once entries exist, null selects handle
    // 1.
    EXPECT_FALSE(manager.FindDeviceHandle(nullptr, &handle));
    ASSERT_TRUE(manager.AddInDeviceHandleMap("usb:0x3F4A:0x0201:VS0001", "", nullptr));
    ASSERT_TRUE(manager.AddInDeviceHandleMap("usb:0x3F4A:0x0201:VS0002", "second-name", nullptr));
    struct Case {
        const char* name;
        bool found;
        DWORD handle;
    } cases[] = {
        {nullptr, true, 1},
        {"usb:0x3F4A:0x0201:VS0001", true, 1},
        {"USB:0X3F4A:0X0201:vs0002", true, 2},
        {"SECOND-NAME", true, 2},
        {"usb:0x3F4A:0x0201", false, 0},
        {"", false, 0},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so a miss must leave 0 rather than the previous hit.
        handle = 0;
        EXPECT_EQ(manager.FindDeviceHandle(c.name, &handle), c.found) << (c.name ? c.name : "(null)");
        EXPECT_EQ(handle, c.handle) << (c.name ? c.name : "(null)");
    }
    EXPECT_EQ(manager.GetTargetScannerItem(3), nullptr);
}

TEST(HandleMap, TheTableEndsAtHandle127) {
    CScannerManager manager;
    // The same name is added 127 times, so duplicates take up handles too.
    for (int i = 1; i <= 127; ++i) ASSERT_TRUE(manager.AddInDeviceHandleMap("d", "", nullptr)) << i;
    EXPECT_FALSE(manager.AddInDeviceHandleMap("one too many", "", nullptr));
}
