/*
 * Checks support code against fixed answers: the lookup of status texts, the expansion of combined
 * codes, the byte-order helpers and the thread wrappers. The tests do not depend on one another.
 * The lookups and conversions are direct calls, while the thread test holds a worker on a
 * condition until its handle has been forgotten, then releases and joins it.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "os/hvobj.h"
#include "os/hvos.h"

// A code without a row gives a null pointer and no default text, so callers have to test the
// result. The end marker does not count as a row.
TEST(StatusTexts, RowsOfTheTable) {
    struct Case {
        int32_t code;
        const char* text;  // null: no row
    } cases[] = {
        {0, "OK"},
        {-2001, "Scanner Busy"},
        {-2023, "System error"},
        {-2044, "Staple detected"},
        {-60001, "EOP+Blank peper"},
        {-2015, "No paper in ADF"},
        {172, "Read data time out"},  // the first of the two rows with 172
        {-2002, nullptr},
        {-3208, nullptr},
        {kErrorTableEnd, nullptr},
    };
    for (const Case& c : cases) {
        const char* text = HVObj::GetErrorText(c.code);
        if (c.text == nullptr) {
            EXPECT_EQ(text, nullptr) << c.code;
        } else {
            ASSERT_NE(text, nullptr) << c.code;
            EXPECT_STREQ(text, c.text) << c.code;
        }
    }
    EXPECT_EQ(HVObj::ErrorTable[31].code, kErrorTableEnd);
    EXPECT_STREQ(HVObj::ErrorTable[26].text, "Send data time out");
}

// The order of the codes matters: -60000 yields -2022 first, then -3101. A plain code such as
// -2022 has no expansion and gives null.
TEST(StatusTexts, CombinedCodesExpandInOrder) {
    const HvMultipleErrorRow* row = HVObj::FindMultipleError(-60000);
    ASSERT_NE(row, nullptr);
    ASSERT_EQ(row->count, 2);
    EXPECT_EQ(row->codes[0], -2022);
    EXPECT_EQ(row->codes[1], -3101);
    row = HVObj::FindMultipleError(-60001);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->codes[1], -2039);
    EXPECT_EQ(HVObj::FindMultipleError(-2022), nullptr);
}

TEST(ByteOrder, ReversesDeviceValues) {
    EXPECT_EQ(DeviceToHostWORD(0x1234), 0x3412);
    EXPECT_EQ(DeviceToHostDWORD(0x11223344u), 0x44332211u);
    uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Reverses the buffer in place and also returns the value, which a little-endian host reads
    // from the reversed bytes.
    EXPECT_EQ(DeviceToHostQWORDPtr(bytes), 0x0102030405060708ull);
    const uint8_t reversed[8] = {8, 7, 6, 5, 4, 3, 2, 1};
    EXPECT_EQ(memcmp(bytes, reversed, 8), 0);
    uint16_t word = 0xA1B2;
    DeviceToHostWORDPtr(&word);
    EXPECT_EQ(word, 0xB2A1);
    uint8_t be[4];
    WriteBE32(be, 0x01020304u);
    EXPECT_EQ(ReadBE32(be), 0x01020304u);
    EXPECT_EQ(be[0], 1);
}

TEST(HvThreads, DestroyOnlyForgetsTheHandle) {
    HvThread thread;
    InitialInvalidHvThread(&thread);
    EXPECT_FALSE(IsValidHvThread(&thread));
    static HvMutex mutex;
    static HvCondition condition;
    static bool released;
    ASSERT_TRUE(CreateHvMutex(&mutex));
    ASSERT_TRUE(CreateHvCondition(&condition));
    released = false;
    auto body = [](void*) -> void* {
        LockHvMutex(&mutex);
        while (!released) WaitHvCondition(&condition, &mutex);
        UnlockHvMutex(&mutex);
        return nullptr;
    };
    unsigned long id = 99;
    ASSERT_TRUE(CreateHvThread(&thread, body, nullptr, &id));
    EXPECT_EQ(id, 0u);
    EXPECT_TRUE(IsValidHvThread(&thread));
    HvThread kept = thread;
    EXPECT_TRUE(DestroyHvThread(&thread));
    EXPECT_FALSE(IsValidHvThread(&thread));
    // The thread still runs and can be joined through the kept id.
    LockHvMutex(&mutex);
    // Set under the mutex, so the worker cannot miss the change between testing released and
    // starting to wait.
    released = true;
    SignalHvCondition(&condition);
    UnlockHvMutex(&mutex);
    EXPECT_TRUE(WaitHvThread(&kept));
    EXPECT_TRUE(DestroyHvCondition(&condition));
    EXPECT_TRUE(DestroyHvMutex(&mutex));
}
