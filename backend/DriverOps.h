// The driver operations the backend calls, one implementation per driver interface. Each operation calls the
// bound entry point only when it is bound; an unbound one is a step that is not available.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Backend.h"
#include "OptionRules.h"

// What the option table takes from the abilities and the device's memory.
struct DeviceFacts {
    uint32_t halftones;
    // The pattern number of each halftone method, counted from 0.
    int halftonePatterns[8];
    bool prefeed, ejectToOpposite, stopEject;
    uint32_t powerSavingTime, powerOffTime;
    const uint8_t* serial;  // 23 characters at least
    uint32_t padScanCount, rollerCount, reverseRollerCount, pickupRollerCount;
    // Whether the reverse and pickup roller counts exist.
    bool rollerDetail;
};

// The features open derives the device record from.
struct DeviceFeatures {
    int ultrasonic, powerSaving, powerOff;
    // Whether settings can be asked by tag (overscan limits, long-page lengths).
    bool settingsByTag;
    bool vertOverscan, horzOverscan;
    // Source bits: 0xA0 flatbed (both: automatic), 0x04 duplex, 0x08 transparency.
    DWORD sources;
    bool adfFront, adfRear;
    // Long pages whatever the sources.
    bool longPage;
};

// The device settings kept in the device's memory that options write at once.
enum class DeviceSetting {
    PowerSavingTime,
    PowerOffTime,
    Prefeed,
    PrefeedTime,
    PadScanCount,
    RollerCount,
    ReverseRollerCount,
    PickupRollerCount
};

class DriverOperations {
  protected:
    // Trivial, so the two static implementations are never destroyed: a frontend's exit handler may
    // close the device after the static destructors ran.
    ~DriverOperations() = default;

  public:
    // Open: starts driver and device and reads the abilities into the handle.
    virtual StatusCode StartDevice(Halvyne_Scanner* s, const char* saneName) const = 0;
    // The device's counters and settings into the handle; 0 with the status written when the read fails.
    virtual int ReadNvram(Halvyne_Scanner* s, StatusCode* status) const = 0;
    // One 16-bit device setting by tag.
    virtual StatusCode ReadSettingWord(int tag, uint16_t* value) const = 0;
    // Close: releases the device (the classic interface has no such step) and stops the driver; true when
    // the step ran.
    virtual bool TerminateDevice() const = 0;
    virtual bool TerminateDriver() const = 0;

    // The feeder's paper check before a page: GOOD with paper or when nothing can be asked.
    virtual StatusCode CheckPaper() const = 0;
    // The paper sensor for the automatic source; false when it cannot be asked.
    virtual bool FeederHasPaper() const = 0;

    // Job start: the interface's scan parameter record built from the options, and the driver's job.
    virtual int BuildScanRecord(Halvyne_Scanner* s, color_mode mode, SANE_Status* status) const = 0;
    virtual void* ScanRecord(Halvyne_Scanner* s) const = 0;
    virtual StatusCode StartJob() const = 0;
    // Whether the device can send compressed pages (the backend then decodes them).
    virtual int CanDoJpegScan(const Halvyne_Scanner* s) const = 0;

    // First page of a job: batch settings, the record (once; `warming` when the device is warming up),
    // gamma table `k`, the device's own image processing.
    virtual StatusCode SendBatchSettings(Halvyne_Scanner* s) const = 0;
    virtual StatusCode SetScanParameter(void* record, bool* warming) const = 0;
    virtual StatusCode SetGamma(int k, uint8_t* table) const = 0;
    virtual StatusCode SendDeviceProcessing(Halvyne_Scanner* s) const = 0;

    // Every page: start, transfer into the driver buffer, stop. A stop that reports a message of the
    // whole page just read (a multiple feed the job takes as a message) keeps the page: GOOD, with the
    // message's status in `message` for the next start.
    virtual StatusCode StartPage(Halvyne_Scanner* s) const = 0;
    virtual StatusCode TransferPage(Halvyne_Scanner* s, Image_Info* info) const = 0;
    virtual StatusCode StopPage(const Halvyne_Scanner* s, StatusCode* message) const = 0;
    // End of job: the page's stop (a cancel when bytes are unread) and the job's; `ret` takes the result
    // of a call made.
    virtual void EndPage(bool unread, long* ret) const = 0;
    virtual void EndJob(long* ret) const = 0;

    // The page the record promises, and the bytes of one line and the lines for its buffer.
    virtual void PromisedPage(const Halvyne_Scanner* s, Image_Info* info) const = 0;
    virtual void PageGeometry(const Halvyne_Scanner* s, uint64_t* pixelBytes, uint64_t* bytesPerLine,
                              uint64_t* lines) const = 0;

    // The abilities and counters as the options and the page processing read them: the maximum sizes, the
    // optical resolution, the pixel multiples of a gray, a colour and a lineart line, whether a counter of
    // the device's memory holds a value, and the source's background colour and maximum width for the
    // image library.
    virtual DeviceLimits Limits(const Halvyne_Scanner* s) const = 0;
    virtual uint32_t OpticalRes(const Halvyne_Scanner* s) const = 0;
    virtual void PixelBounds(const Halvyne_Scanner* s, uint8_t* gray, uint8_t* color,
                             uint8_t* lineart) const = 0;
    virtual bool CounterKnown(uint32_t value) const = 0;
    virtual DeviceFacts Facts(const Halvyne_Scanner* s) const = 0;
    virtual DeviceFeatures Features(const Halvyne_Scanner* s) const = 0;
    // Reads what the device says about long pages; clears bSupportLongPageScan when it has none.
    virtual StatusCode ReadLongPageSupport(Halvyne_Scanner* s) const = 0;
    // The longest page at the handle's resolution in millimetres; false when the device gives none.
    virtual bool LongPageLength(const Halvyne_Scanner* s, double* mm) const = 0;
    // Writes one device setting (minutes, 1 or 2 for pre-feed on or off, tenths of a second, a counter
    // value); GOOD when the interface has no call for it or the call is not bound.
    virtual StatusCode WriteSetting(DeviceSetting setting, uint32_t value) const = 0;
    // Ejects the paper the feeder holds, to the opposite side or back; nothing when it holds none or
    // the interface cannot.
    virtual StatusCode EjectPaper(bool opposite) const = 0;
    virtual void DescribeSource(const Halvyne_Scanner* s, const Image_Info& info, bool feeder,
                                NIINIMAGE* in) const = 0;
};

// The operations of the bound interface.
const DriverOperations& Driver();
const DriverOperations& HvDriver();
const DriverOperations& ClassicDriver();

// The larger steps the tables point to, each beside the rest of its topic.
StatusCode StartHv(Halvyne_Scanner* s, const char* saneName);
// The driver's name of the USB device behind "libusb:BBB:DDD": "usb:0xVVVV:0xPPPP:SERIAL", or without the
// serial when the device has none. False when the device is not found.
bool DriverDeviceName(const char* saneName, char* out, size_t size);
// Whether another program holds the interface of the USB device behind "libusb:BBB:DDD".
bool UsbInterfaceBusy(const char* saneName);
StatusCode StartClassic(Halvyne_Scanner* s, const char* saneName);
int ReadHvNvram(Halvyne_Scanner* s, StatusCode* status);
int ReadClassicNvram(Halvyne_Scanner* s, StatusCode* status);
StatusCode HvTransfer(Halvyne_Scanner* s, Image_Info* info);
StatusCode ClassicTransfer(Halvyne_Scanner* s, Image_Info* info);
