// Options that are device settings: setting one writes the device's memory at once through the
// driver operations, or ejects the paper in the feeder.
#include <cmath>

#include "Backend.h"
#include "DriverOps.h"
#include "OptionRules.h"

namespace {

// Asks the frontend to read the option descriptors again, because a setting here can change the
// state, range or value of other options.
constexpr SANE_Int kReloadOptions = SANE_INFO_RELOAD_OPTIONS;

// Without SANE_CAP_SOFT_SELECT a frontend may still show the option but cannot set it.
void Settable(Halvyne_Scanner* s, int option, bool on) {
    SetOptionCap(s->opt[option], SANE_CAP_SOFT_SELECT, on);
}

// A timer switched on or off: 0 minutes when off, else the time option's value.
StatusCode OnTimerModeChange(Halvyne_Scanner* s, int mode, int time, DeviceSetting setting) {
    const bool on = !OptionIs(s, mode, "Disable");
    // With a stored time of 15, switching on writes 15 and "Disable" writes 0. The stored time
    // itself is not changed, so switching on again brings back 15.
    const uint32_t minutes = on ? static_cast<uint32_t>(s->val[time].w) : 0;
    const StatusCode status = Driver().WriteSetting(setting, minutes);
    // The time option follows the switch only after the device took the value, so a failed write
    // leaves its state as it was.
    if (status == SANE_STATUS_GOOD) Active(s, time, on);
    return status;
}

// The pre-feed time option in seconds (fixed point) as tenths: rounded to 0.001 s, then cut.
uint32_t PrefeedTenths(SANE_Word fixed) {
    // Fixed point cannot hold most decimals exactly: 0.3 s is stored as 19660/65536 = 0.29999,
    // which would be cut to 2 tenths. Rounding to 0.300 first gives 3, while 0.25 s still becomes
    // 2. The tiny addend keeps a product just below a whole number from losing a tenth.
    const double seconds = std::round(SANE_UNFIX(fixed) * 1000.0) / 1000.0;
    return static_cast<uint32_t>(seconds * 10.0 + 1e-9);
}

// Zeroes the counter in the device first and in the handle only after that succeeds, so the shown
// count does not run ahead of the device. The reset button then goes inactive, as the count is
// already 0.
StatusCode OnResetCounter(Halvyne_Scanner* s, int button, int counter, DeviceSetting setting) {
    const StatusCode status = Driver().WriteSetting(setting, 0);
    if (status != SANE_STATUS_GOOD) return status;
    s->val[counter].w = 0;
    Active(s, button, false);
    return SANE_STATUS_GOOD;
}

StatusCode OnEjectPaper(Halvyne_Scanner* s) {
    DBG(3, "=>OnEjectPaper()\n");
    const StatusCode status = Driver().EjectPaper(OptionOn(s, OPT_EJECT_TO_OPPOSITE));
    DBG(3, "<=OnEjectPaper(), status = %s\n", get_error_string(status));
    return status;
}

}  // namespace

// Has to name the same options as the cases in ApplyDeviceSetting; one listed only here would
// reach its default branch and report GOOD without writing anything.
bool IsDeviceSetting(SANE_Int option) {
    switch (option) {
        case OPT_POWERSAVING:
        case OPT_POWERSAVING_TIME:
        case OPT_POWEROFF:
        case OPT_POWEROFF_TIME:
        case OPT_PREFEED:
        case OPT_PREFEED_TIME:
        case OPT_RESET_PADSCAN_COUNT:
        case OPT_RESET_ROLLER_COUNT:
        case OPT_RESET_REVERSE_ROLLER_COUNT:
        case OPT_RESET_PICKUP_ROLLER_COUNT:
        case OPT_EJECTPAPER:
            return true;
        default:
            return false;
    }
}

// Reads the new values from s->val, so the caller has to store them before this call. `info` may
// be null, and it is left alone when the operation fails.
StatusCode ApplyDeviceSetting(Halvyne_Scanner* s, SANE_Int option, SANE_Int* info) {
    StatusCode status = SANE_STATUS_GOOD;
    SANE_Int bits = kReloadOptions;
    switch (option) {
        case OPT_POWERSAVING:
            status =
                OnTimerModeChange(s, OPT_POWERSAVING, OPT_POWERSAVING_TIME, DeviceSetting::PowerSavingTime);
            break;
        case OPT_POWERSAVING_TIME:
            // The new time also becomes the lower bound of the power-off range: 20 minutes here
            // makes 20 the minimum there. The frontend learns of it through the reload bit.
            status = Driver().WriteSetting(DeviceSetting::PowerSavingTime,
                                           static_cast<uint32_t>(s->val[option].w));
            // The power-off time may not be shorter than the power-saving time.
            if (status == SANE_STATUS_GOOD) s->hw->powerofftime_range.min = s->val[option].w;
            break;
        case OPT_POWEROFF:
            status = OnTimerModeChange(s, OPT_POWEROFF, OPT_POWEROFF_TIME, DeviceSetting::PowerOffTime);
            break;
        case OPT_POWEROFF_TIME:
            status =
                Driver().WriteSetting(DeviceSetting::PowerOffTime, static_cast<uint32_t>(s->val[option].w));
            // No other option depends on this value, so no reload is asked for.
            bits = 0;
            break;
        case OPT_PREFEED: {
            const bool on = OptionOn(s, OPT_PREFEED);
            status = Driver().WriteSetting(DeviceSetting::Prefeed, on ? 1 : 2);
            // The time can be edited only while pre-feed is on, and only a successful write
            // changes that.
            if (status == SANE_STATUS_GOOD) Settable(s, OPT_PREFEED_TIME, on);
            break;
        }
        case OPT_PREFEED_TIME:
            status = Driver().WriteSetting(DeviceSetting::PrefeedTime, PrefeedTenths(s->val[option].w));
            bits = 0;
            break;
        case OPT_RESET_PADSCAN_COUNT:
            status = OnResetCounter(s, option, OPT_PADSCAN_COUNT, DeviceSetting::PadScanCount);
            break;
        case OPT_RESET_ROLLER_COUNT:
            status = OnResetCounter(s, option, OPT_ROLLER_COUNT, DeviceSetting::RollerCount);
            break;
        case OPT_RESET_REVERSE_ROLLER_COUNT:
            status = OnResetCounter(s, option, OPT_REVERSE_ROLLER_COUNT, DeviceSetting::ReverseRollerCount);
            break;
        case OPT_RESET_PICKUP_ROLLER_COUNT:
            status = OnResetCounter(s, option, OPT_PICKUP_ROLLER_COUNT, DeviceSetting::PickupRollerCount);
            break;
        case OPT_EJECTPAPER:
            status = OnEjectPaper(s);
            bits = 0;
            break;
        default:
            return SANE_STATUS_GOOD;
    }
    // The bits are added with OR, so flags the caller has already set survive.
    if (status == SANE_STATUS_GOOD && info != nullptr) *info |= bits;
    return status;
}
