/*
 * Starts the driver on an edition whose two start results are set through globals, and checks that
 * a failure of either gives -2023 and leaves the driver's global objects null.
 */
#include <gtest/gtest.h>

#include "FailingEdition.h"
#include "HVInterface.h"
#include "device/CLLDMemoryManager.h"
#include "device/CScannerManager.h"
#include "entries/hvapi.h"

TEST(DriverStart, AnEditionThatDoesNotStartFailsTheDriverStart) {
    struct Case {
        const char* what;
        long initialize;
        long setDebugMode;
        long result;
    } cases[] = {
        {"InitializeLib fails", 3, 0, -2023},
        {"SetDebugMode fails", 0, -1, -2023},
        {"both start", 0, 0, 0},
    };
    for (const Case& c : cases) {
        gEditionInitializeResult = c.initialize;
        gEditionSetDebugModeResult = c.setDebugMode;
        // Counts add up across starts, so each case begins at 0.
        gEditionTerminateCalls = 0;
        EXPECT_EQ(HVInitializeDriver(1), c.result) << c.what;
        if (c.result != 0) {
            EXPECT_EQ(pManager, nullptr) << c.what;
            EXPECT_EQ(pMemManager, nullptr) << c.what;
            EXPECT_EQ(pLumetra, nullptr) << c.what;
            EXPECT_EQ(gEditionTerminateCalls, 2) << c.what;  // Terminate, then the bridge's destructor
        } else {
            EXPECT_NE(pLumetra, nullptr);
        }
        // Runs after failed starts too, so the next case begins with an ended driver.
        HVTerminateDriver(0);
    }
}
