// One virtual scanner behind a usbdevfs node: answers the ioctls that libusb issues on
// /dev/bus/usb/BBB/DDD (URB submit, reap, discard, claim, ...) from umockdev's worker thread, and
// what libusb-0.1 uses besides: read() of the node (the device and configuration descriptors, as
// usbfs gives them) and the synchronous control and bulk transfers.
#pragma once

#include <umockdev.h>

#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "VirtualScanner.h"

namespace vscan {

class UsbdevfsDevice {
  public:
    UsbdevfsDevice(Scenario scenario, int busnum, int devnum, bool verbose);
    ~UsbdevfsDevice();
    UsbdevfsDevice(const UsbdevfsDevice&) = delete;
    UsbdevfsDevice& operator=(const UsbdevfsDevice&) = delete;

    const std::string& Name() const { return name_; }
    std::string DevNode() const;  // /dev/bus/usb/BBB/DDD
    int BusNumber() const { return busnum_; }
    int DeviceNumber() const { return devnum_; }
    // For setting up before the device is attached; afterwards only under the ioctl path.
    VirtualScanner& Scanner() { return scanner_; }

    // The node becomes a FIFO whose writability tells libusb that a URB can be reaped, so
    // that it sleeps in poll() while the device has nothing to say.
    bool CreateNode(const std::string& path, std::string* error);
    UMockdevIoctlBase* Handler() const { return handler_; }
    // The device's sysfs folder in the testbed; its bConfigurationValue follows SET_CONFIGURATION.
    void SetSysfsDir(const std::string& dir);
    // bConfigurationValue as the kernel writes it: empty when not configured.
    static std::string ConfigurationText(int value) { return value ? std::to_string(value) + "\n" : ""; }

    // Called (from umockdev's worker thread) when a scenario fault unplugs the device.
    void SetFaultUnplugListener(std::function<void()> listener) { faultListener_ = std::move(listener); }
    // The device goes away: pending and later transfers fail with ENODEV. Any thread.
    void Unplug();
    // Adds a scripted answer or fault; false for a device without a command set. Any thread.
    bool AddRule(const Rule& rule);
    // Queues a report for the interrupt endpoint. Any thread.
    void QueueInterruptReport(const Bytes& report);
    // "in-place N socket M": URBs with a buffer so far used in the client's process, and those
    // resolved through umockdev. Any thread.
    std::string BufferCounts();
    // "control N bulk-in N bulk-out N interrupt N": transfers the device answered so far (not those
    // it refused with a NAK), by either way in (URBs or the synchronous ioctls). Any thread.
    std::string TransferCounts();

  private:
    struct Urb;
    struct Client;
    struct Gate;

    static gboolean OnIoctl(UMockdevIoctlBase* handler, UMockdevIoctlClient* client, gpointer gate);
    static gboolean OnRead(UMockdevIoctlBase* handler, UMockdevIoctlClient* client, gpointer gate);
    bool HandleIoctl(UMockdevIoctlClient* client);
    bool HandleRead(UMockdevIoctlClient* client);
    // USBDEVFS_CONTROL and USBDEVFS_BULK: the transfer at once; a bulk IN with nothing to say times out.
    void SyncControl(UMockdevIoctlClient* ioctl, UMockdevIoctlData* arg);
    void SyncBulk(UMockdevIoctlClient* ioctl, UMockdevIoctlData* arg);
    Client* ClientOf(UMockdevIoctlClient* client);
    static void DropClient(gpointer client);

    void Submit(Client& c, UMockdevIoctlClient* ioctl, UMockdevIoctlData* arg);
    void Discard(Client& c, UMockdevIoctlClient* ioctl, unsigned long address);
    void Reap(Client& c, UMockdevIoctlClient* ioctl, UMockdevIoctlData* arg);
    // The process whose transfer buffers the client's URBs use in place, or 0 to resolve them.
    pid_t DirectOwner(Client& c, UMockdevIoctlData* urb);
    bool TryComplete(Urb& u);
    // A control URB's transfer: setup packet and OUT stage read from its buffer, IN stage written
    // back; NoDevice when the buffer's process cannot be reached.
    TransferOutcome ControlTransfer(Urb& u, size_t length);
    bool CanComplete(Urb& u) const;
    void Pump();
    void FailAllPending();
    void UpdateReadiness();
    // Claims or releases `interface` for the client: 0 or the errno the kernel gives.
    int ClaimOrRelease(Client& c, unsigned int interface, bool claim);
    void Finish(UMockdevIoctlClient* client, const char* name, long result, int error);
    void AfterFaultUnplug();

    std::string name_;
    int busnum_, devnum_;
    bool verbose_;
    VirtualScanner scanner_;
    // Guards the scanner and the URB state; re-entered when umockdev drops a client.
    std::recursive_mutex mutex_;
    std::set<Client*> clients_;
    // The client holding interface 0, or none.
    Client* claimant_ = nullptr;
    UMockdevIoctlBase* handler_ = nullptr;
    gulong handlerId_ = 0;
    gulong readHandlerId_ = 0;
    // How umockdev's worker thread reaches the device; it outlives the device while that thread holds it.
    std::shared_ptr<Gate> gate_;
    std::string sysfsDir_;
    int fifo_ = -1;
    bool fifoFull_ = false;
    // One pipe page: a single write fills the FIFO and a single read drains it.
    std::vector<char> fifoJunk_;
    bool faultUnplugged_ = false;
    // Transfer buffers read and written in the client process (VSCAN_BUFFERS=socket: resolved
    // through umockdev, whole buffers crossing its socket both ways).
    bool directBuffers_ = true;
    Bytes outData_;  // an OUT transfer's bytes read from its process
    unsigned long inPlaceUrbs_ = 0, socketUrbs_ = 0;
    enum TransferKind { kControl, kBulkIn, kBulkOut, kInterrupt, kTransferKinds };
    unsigned long transfers_[kTransferKinds] = {};
    // Counts `o` under `kind` unless the device refused it with a NAK; returns it.
    TransferOutcome Counted(TransferKind kind, TransferOutcome o);
    std::function<void()> faultListener_;
};

}  // namespace vscan
