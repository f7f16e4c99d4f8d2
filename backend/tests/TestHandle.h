// A handle with its option table built in memory, for the option rules and the record builders.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "Backend.h"
#include "OptionRules.h"

// Device: base 300 dpi, flatbed 8.5 x 11.69 inch, feeder 8.27 x 14 inch, optical 600 dpi, pixel multiples
// 8 (gray, colour) and 32 (lineart); sources "ADF Front", "ADF Duplex", "Flatbed", "Automatic".
class TestHandle {
  public:
    explicit TestHandle(bool hv) {
        g_bNewHvApi = hv ? 1 : 0;
        g_bNewApiSupportJpegScan = 0;
        g_bSupportDuplex = 1;
        dev_ = static_cast<Halvyne_Device*>(std::calloc(1, sizeof(Halvyne_Device)));
        s = static_cast<Halvyne_Scanner*>(std::calloc(1, sizeof(Halvyne_Scanner)));
        s->hw = dev_;
        add_color_mode(dev_, HV_THRESHOLDED, "Lineart");
        add_color_mode(dev_, HV_GRAYSCALE, "Gray");
        add_color_mode(dev_, HV_TRUECOLOR, "Color");
        add_color_mode(dev_, HV_AUTO_DETECTION, "Auto Detection");
        add_source_mode(dev_, HV_ADF, "ADF Front");
        add_source_mode(dev_, HV_ADF_DUPLEX, "ADF Duplex");
        add_source_mode(dev_, HV_NORMAL, "Flatbed");
        add_source_mode(dev_, HV_AUTOMATIC, "Automatic");
        Init_ultrasonic_status_list(dev_, 1);
        Init_powersaving_status_list(dev_, 0);
        Init_poweroff_status_list(dev_, 0);
        dev_->additional_length_detection_status_list[0] = strdup("Disable");
        dev_->additional_length_detection_status_list[1] = strdup("Enable");
        SetSizes(s->newAbility);
        SetSizes(s->ability_ex);
        s->newAbility.BaseRes = 300;
        s->newAbility.MinimumRes = 75;
        s->newAbility.ScannerCapability1 = (1u << 23) | (1u << 28);
    }
    ~TestHandle() {
        FreeOptionValues(s);
        std::free(s->pLongPageIndex);
        std::free(s);
        FreeDeviceRecord(dev_);
        g_bNewHvApi = 0;
        g_bNewApiSupportJpegScan = 0;
        g_bSupportDuplex = 0;
    }
    TestHandle(const TestHandle&) = delete;
    TestHandle& operator=(const TestHandle&) = delete;

    // Builds the option table as open does, after the test changed the abilities.
    void Open() { InitSANEOptions(s); }

    SANE_Int Set(int option, const char* text) {
        char buffer[64] = {};
        std::strncpy(buffer, text, sizeof buffer - 1);
        SANE_Int info = 0;
        EXPECT_EQ(ControlOption(s, option, SANE_ACTION_SET_VALUE, buffer, &info), SANE_STATUS_GOOD)
            << "option " << option << " = " << text;
        return info;
    }
    SANE_Int Set(int option, SANE_Word word) {
        SANE_Int info = 0;
        EXPECT_EQ(ControlOption(s, option, SANE_ACTION_SET_VALUE, &word, &info), SANE_STATUS_GOOD)
            << "option " << option << " = " << word;
        return info;
    }

    Halvyne_Scanner* s;

  private:
    // The fields of the same names in the HV and the classic ability.
    template <typename Ability>
    static void SetSizes(Ability& a) {
        a.FlatbedMaxWidth = 2550;
        a.FlatbedMaxLength = 3508;
        a.ADFMaxWidth = 2480;
        a.ADFMaxLength = 4200;
        a.OpticalRes = 600;
        a.GrayPixelBound = a.ColorPixelBound = 8;
        a.LineartPixelBound = 32;
    }

    Halvyne_Device* dev_;
};
