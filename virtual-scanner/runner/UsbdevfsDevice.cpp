/*
 * Plays the usbdevfs side of one virtual scanner, answering the ioctls and reads that umockdev
 * passes on from clients of its node. A submitted URB waits in its client's pending queue; a reap
 * lets Pump offer waiting URBs to the scanner, moves the answered ones to the done queues and
 * hands back the oldest of its own client. Poll readiness is shown by draining or filling the FIFO
 * behind the node, so changes to the queues are followed by UpdateReadiness. Where both locks are
 * needed, the gate's is taken before mutex_. An unplug fails the pending URBs but leaves them to
 * be reaped.
 */
#include "UsbdevfsDevice.h"

#include <fcntl.h>
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>

#include "ClientMemory.h"

namespace vscan {

// A submitted URB: resolved through umockdev, struct and buffer crossing its socket, or used in
// place in its process's memory, the struct copied here and written back when it is reaped.
struct UsbdevfsDevice::Urb {
    UMockdevIoctlData* urb = nullptr;     // resolved struct usbdevfs_urb
    UMockdevIoctlData* buffer = nullptr;  // resolved transfer buffer
    pid_t owner = 0;                      // in place: the process, the URB's address and a copy
    unsigned long address = 0;
    // Aligned so that Struct() can use these bytes as a usbdevfs_urb.
    alignas(usbdevfs_urb) uint8_t copy[sizeof(usbdevfs_urb)] = {};

    // A non-zero owner selects the in-place form. Submit fills either owner, address and copy, or
    // urb, so code that needs the struct must come through here.
    usbdevfs_urb* Struct() { return reinterpret_cast<usbdevfs_urb*>(owner ? copy : urb->data); }
    // The URB's address in the client's memory, by which DISCARDURB names it.
    unsigned long Address() const { return owner ? address : urb->client_addr; }
    // Bytes of the transfer buffer from `offset`; false when its process cannot be reached.
    bool Get(size_t offset, void* to, size_t n) const {
        // A URB without data has no resolved buffer, so this return must come before the pointer
        // is used.
        if (n == 0) return true;
        if (owner) return ClientMemory::Read(owner, BufferAddress() + offset, to, n);
        std::memcpy(to, buffer->data + offset, n);
        return true;
    }
    bool Put(size_t offset, const void* from, size_t n) const {
        if (n == 0) return true;
        if (owner) return ClientMemory::Write(owner, BufferAddress() + offset, from, n);
        std::memcpy(buffer->data + offset, from, n);
        return true;
    }
    // Only meaningful in place: on the socket path the copy stays zeroed.
    unsigned long BufferAddress() const {
        return reinterpret_cast<unsigned long>(reinterpret_cast<const usbdevfs_urb*>(copy)->buffer);
    }
    ~Urb() {
        if (buffer) umockdev_ioctl_data_unref(buffer);
        if (urb) umockdev_ioctl_data_unref(urb);
    }
};

// The worker thread's way to the device: its calls and the release of its clients hold the lock, and the
// device, going away, clears its pointer under the lock, so that a call still in flight finishes first
// and later ones answer ENODEV.
struct UsbdevfsDevice::Gate {
    // Recursive, so that a client released while the same thread is inside a call can take it
    // again.
    std::recursive_mutex mutex;
    UsbdevfsDevice* device = nullptr;
};

// What the device keeps for one umockdev client: ClientOf makes it at the client's first request,
// DropClient frees it. It holds the gate itself, because it may be released after the device is
// gone.
struct UsbdevfsDevice::Client {
    std::shared_ptr<Gate> gate;
    pid_t owner = -1;  // the process behind the client: -1 not looked for, 0 not known
    std::deque<std::unique_ptr<Urb>> pending;  // submitted, not complete
    std::deque<std::unique_ptr<Urb>> done;     // complete, not reaped
    size_t readOffset = 0;                     // of read() in the node's descriptors
};

namespace {

constexpr const char* kClientKey = "vscan-client";

// Names requests for the verbose log only; the dispatch in HandleIoctl compares the request
// numbers themselves.
const char* RequestName(unsigned long req) {
    switch (req) {
        case USBDEVFS_SUBMITURB:
            return "SUBMITURB";
        case USBDEVFS_REAPURB:
            return "REAPURB";
        case USBDEVFS_REAPURBNDELAY:
            return "REAPURBNDELAY";
        case USBDEVFS_DISCARDURB:
            return "DISCARDURB";
        case USBDEVFS_CLAIMINTERFACE:
            return "CLAIMINTERFACE";
        case USBDEVFS_RELEASEINTERFACE:
            return "RELEASEINTERFACE";
        case USBDEVFS_DISCONNECT_CLAIM:
            return "DISCONNECT_CLAIM";
        case USBDEVFS_GET_CAPABILITIES:
            return "GET_CAPABILITIES";
        case USBDEVFS_GETDRIVER:
            return "GETDRIVER";
        case USBDEVFS_IOCTL:
            return "IOCTL";
        case USBDEVFS_SETCONFIGURATION:
            return "SETCONFIGURATION";
        case USBDEVFS_SETINTERFACE:
            return "SETINTERFACE";
        case USBDEVFS_CLEAR_HALT:
            return "CLEAR_HALT";
        case USBDEVFS_RESETEP:
            return "RESETEP";
        case USBDEVFS_RESET:
            return "RESET";
        case USBDEVFS_GET_SPEED:
            return "GET_SPEED";
        case USBDEVFS_CONNECTINFO:
            return "CONNECTINFO";
        case USBDEVFS_CONTROL:
            return "CONTROL";
        case USBDEVFS_BULK:
            return "BULK";
        default:
            return "other";
    }
}

// Gives the negative errno that a URB's status carries; the synchronous calls turn the sign round
// again. Nak is no final status: TryComplete and SyncBulk deal with it before they ask here.
int StatusOf(TransferResult r) {
    switch (r) {
        case TransferResult::Done:
            return 0;
        case TransferResult::Stall:
            return -EPIPE;
        case TransferResult::NoDevice:
            return -ENODEV;
        case TransferResult::Nak:
            break;
    }
    return 0;
}

}  // namespace

// name_ has to be copied before scanner_ takes the scenario by move. The order in which the class
// declares its members decides this, not the order of this list.
UsbdevfsDevice::UsbdevfsDevice(Scenario scenario, int busnum, int devnum, bool verbose)
    : name_(scenario.name),
      busnum_(busnum),
      devnum_(devnum),
      verbose_(verbose),
      scanner_(std::move(scenario)) {
    // VSCAN_BUFFERS=socket sends transfer buffers through umockdev's socket; with another value or
    // none, they are used in the client's memory where its process can be found.
    const char* buffers = std::getenv("VSCAN_BUFFERS");
    directBuffers_ = !(buffers && std::strcmp(buffers, "socket") == 0);
    // Only a flag is set, since the scanner may report the unplug from within a transfer, while
    // Pump is walking the queues. AfterFaultUnplug acts on it once the request has been answered.
    scanner_.SetUnplugListener([this] { faultUnplugged_ = true; });
    gate_ = std::make_shared<Gate>();
    gate_->device = this;
    handler_ = umockdev_ioctl_base_new();
    // A signal emission holds its closure, and with it the gate, until the call returns.
    handlerId_ = g_signal_connect_data(
        handler_, "handle-ioctl", G_CALLBACK(&UsbdevfsDevice::OnIoctl), new std::shared_ptr<Gate>(gate_),
        [](gpointer gate, GClosure*) { delete static_cast<std::shared_ptr<Gate>*>(gate); }, GConnectFlags(0));
    readHandlerId_ = g_signal_connect_data(
        handler_, "handle-read", G_CALLBACK(&UsbdevfsDevice::OnRead), new std::shared_ptr<Gate>(gate_),
        [](gpointer gate, GClosure*) { delete static_cast<std::shared_ptr<Gate>*>(gate); }, GConnectFlags(0));
}

UsbdevfsDevice::~UsbdevfsDevice() {
    {
        // Waits for a call that is running on the worker thread. Clients that still exist are not
        // freed here; DropClient frees them when umockdev lets them go.
        std::lock_guard<std::recursive_mutex> lock(gate_->mutex);
        gate_->device = nullptr;
    }
    // Disconnecting does not wait for an emission already under way, which is why the gate had to
    // be cleared first.
    g_signal_handler_disconnect(handler_, handlerId_);
    g_signal_handler_disconnect(handler_, readHandlerId_);
    g_object_unref(handler_);
    if (fifo_ >= 0) ::close(fifo_);
}

// The path as the client sees it, without the testbed's root: bus 1, device 2 gives
// /dev/bus/usb/001/002.
std::string UsbdevfsDevice::DevNode() const {
    char node[32];
    std::snprintf(node, sizeof node, "/dev/bus/usb/%03d/%03d", busnum_, devnum_);
    return node;
}

// The node is a FIFO because its readiness for writing can be switched by filling and draining it,
// while ioctls and reads go to the handlers. Opening it for reading and writing needs no peer, so
// the open does not wait or fail for lack of one. The directory of `path` must exist.
bool UsbdevfsDevice::CreateNode(const std::string& path, std::string* error) {
    if (::mkfifo(path.c_str(), 0600) < 0 ||
        (fifo_ = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC)) < 0) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    // The smallest pipe the kernel gives: toggling readiness then costs one system call and no
    // more than a page of copying.
    ::fcntl(fifo_, F_SETPIPE_SZ, 4096);
    // The kernel rounds the size up to whole pages, so the real capacity is asked for: with 16 KiB
    // pages the 4096 become 16384. The fallback is the usual default capacity of a pipe.
    const int capacity = ::fcntl(fifo_, F_GETPIPE_SZ);
    fifoJunk_.assign(capacity > 0 ? static_cast<size_t>(capacity) : 65536, 0);
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // With nothing to reap yet this fills the FIFO, so that a client's first poll sleeps instead
    // of returning at once.
    UpdateReadiness();
    return true;
}

// Until this is called, SETCONFIGURATION changes the scanner but leaves sysfs alone.
void UsbdevfsDevice::SetSysfsDir(const std::string& dir) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    sysfsDir_ = dir;
}

// Runs on umockdev's worker thread. The gate stays locked for the whole call, so the destructor
// cannot pass its first step meanwhile. Returning TRUE tells umockdev that the request has been
// dealt with.
gboolean UsbdevfsDevice::OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer gate) {
    Gate& g = **static_cast<std::shared_ptr<Gate>*>(gate);
    std::lock_guard<std::recursive_mutex> lock(g.mutex);
    if (g.device) return g.device->HandleIoctl(client);
    umockdev_ioctl_client_complete(client, -1, ENODEV);
    return TRUE;
}

gboolean UsbdevfsDevice::OnRead(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer gate) {
    Gate& g = **static_cast<std::shared_ptr<Gate>*>(gate);
    std::lock_guard<std::recursive_mutex> lock(g.mutex);
    if (g.device) return g.device->HandleRead(client);
    umockdev_ioctl_client_complete(client, -1, ENODEV);
    return TRUE;
}

// Serves the descriptors like a file, with an offset for each client. If there are 50 bytes, reads
// of 18 and then 256 return 18 and 32, and the next one returns 0 for the end.
bool UsbdevfsDevice::HandleRead(UMockdevIoctlClient* client) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    Client& c = *ClientOf(client);
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    if (scanner_.Unplugged()) {
        Finish(client, "read", -1, ENODEV);
        return true;
    }
    // As usbfs: the device descriptor and every configuration descriptor, read on from the offset.
    const Bytes descriptors = scanner_.SysfsDescriptors();
    const size_t wanted = arg->data_len > 0 ? static_cast<size_t>(arg->data_len) : 0;
    // Capping the offset keeps the unsigned subtraction on the next line from wrapping.
    const size_t from = std::min(c.readOffset, descriptors.size());
    const size_t n = std::min(wanted, descriptors.size() - from);
    if (n > 0)
        umockdev_ioctl_data_update(arg, 0, const_cast<uint8_t*>(descriptors.data() + from),
                                   static_cast<gint>(n));
    c.readOffset = from + n;
    Finish(client, "read", static_cast<long>(n), 0);
    return true;
}

// Carries out a USBDEVFS_CONTROL within the ioctl itself, without a URB or a queue. The ioctl's
// result is the number of bytes in the data stage, or -1 with an errno.
void UsbdevfsDevice::SyncControl(UMockdevIoctlClient* ioctl, UMockdevIoctlData* arg) {
    const auto* t = reinterpret_cast<const usbdevfs_ctrltransfer*>(arg->data);
    // The ioctl's struct holds the setup fields as host integers, the scanner takes the eight
    // bytes of the wire, low byte first: a wLength of 0x0112 is sent as 12 01.
    uint8_t packet[8] = {t->bRequestType,
                         t->bRequest,
                         static_cast<uint8_t>(t->wValue),
                         static_cast<uint8_t>(t->wValue >> 8),
                         static_cast<uint8_t>(t->wIndex),
                         static_cast<uint8_t>(t->wIndex >> 8),
                         static_cast<uint8_t>(t->wLength),
                         static_cast<uint8_t>(t->wLength >> 8)};
    const SetupPacket setup = SetupPacket::FromBytes(packet);
    const bool in = (setup.bmRequestType & 0x80) != 0;
    UMockdevIoctlData* stage = nullptr;
    if (t->wLength > 0) {
        GError* error = nullptr;
        // The struct carries only a pointer into the client, so the data stage takes a resolve of
        // its own; a pointer that cannot be followed gives EFAULT.
        stage = umockdev_ioctl_data_resolve(arg, offsetof(usbdevfs_ctrltransfer, data), t->wLength, &error);
        if (!stage) {
            g_clear_error(&error);
            Finish(ioctl, "CONTROL", -1, EFAULT);
            return;
        }
    }
    const Bytes out = in || !stage ? Bytes() : Bytes(stage->data, stage->data + t->wLength);
    TransferOutcome o = Counted(kControl, scanner_.Control(setup, out));
    // An IN transfer may be short: with wLength 64 and an answer of 18 bytes the result is 18. An
    // OUT transfer counts its whole stage.
    size_t n = in ? std::min<size_t>(o.data.size(), t->wLength) : t->wLength;
    if (o.result == TransferResult::Done && in && n > 0)
        umockdev_ioctl_data_update(stage, 0, o.data.data(), static_cast<gint>(n));
    if (stage) umockdev_ioctl_data_unref(stage);
    const int error = o.result == TransferResult::Done ? 0 : -StatusOf(o.result);
    Finish(ioctl, "CONTROL", error ? -1 : static_cast<long>(n), error ? error : 0);
}

// Carries out a USBDEVFS_BULK within the ioctl. As nothing can be waited for here, the timeout the
// client passes is not looked at.
void UsbdevfsDevice::SyncBulk(UMockdevIoctlClient* ioctl, UMockdevIoctlData* arg) {
    const auto* t = reinterpret_cast<const usbdevfs_bulktransfer*>(arg->data);
    const uint8_t endpoint = static_cast<uint8_t>(t->ep);
    UMockdevIoctlData* buffer = nullptr;
    // A zero-length transfer resolves nothing, and BulkOut then gets a null pointer with length 0.
    if (t->len > 0) {
        GError* error = nullptr;
        buffer = umockdev_ioctl_data_resolve(arg, offsetof(usbdevfs_bulktransfer, data), t->len, &error);
        if (!buffer) {
            g_clear_error(&error);
            Finish(ioctl, "BULK", -1, EFAULT);
            return;
        }
    }
    TransferOutcome o;
    size_t n = 0;
    if (endpoint & 0x80) {
        // The handler cannot wait for the device: an IN transfer it would NAK times out at once.
        o = scanner_.InReady(endpoint) ? Counted(kBulkIn, scanner_.BulkIn(endpoint, t->len))
                                       : TransferOutcome{TransferResult::Nak, {}, 0};
        n = o.data.size();
        if (o.result == TransferResult::Done && n > 0)
            umockdev_ioctl_data_update(buffer, 0, o.data.data(), static_cast<gint>(n));
    } else {
        // The scanner may accept only part of the data; the ioctl then returns the accepted count,
        // not the length asked for.
        o = Counted(kBulkOut, scanner_.BulkOut(endpoint, buffer ? buffer->data : nullptr, t->len));
        n = o.accepted;
    }
    if (buffer) umockdev_ioctl_data_unref(buffer);
    // Nak has to be picked out first, because StatusOf would turn it into 0 and the client would
    // see a success.
    const int error = o.result == TransferResult::Nak    ? ETIMEDOUT
                      : o.result == TransferResult::Done ? 0
                                                         : -StatusOf(o.result);
    Finish(ioctl, "BULK", error ? -1 : static_cast<long>(n), error);
}

// Finds the Client stored on umockdev's object, or makes it at the first request. The object's
// destroy notification is DropClient, so the Client lives as long as the object does. Callers hold
// mutex_, as clients_ may change.
UsbdevfsDevice::Client* UsbdevfsDevice::ClientOf(UMockdevIoctlClient* ioctl) {
    auto* c = static_cast<Client*>(g_object_get_data(G_OBJECT(ioctl), kClientKey));
    if (!c) {
        c = new Client;
        c->gate = gate_;
        clients_.insert(c);
        g_object_set_data_full(G_OBJECT(ioctl), kClientKey, c, &UsbdevfsDevice::DropClient);
    }
    return c;
}

void UsbdevfsDevice::DropClient(gpointer p) {
    auto* c = static_cast<Client*>(p);
    // A copy, not a reference: deleting the client drops its share of the gate, and the lock taken
    // below must still have a living mutex to release.
    const std::shared_ptr<Gate> gate = c->gate;
    std::lock_guard<std::recursive_mutex> gateLock(gate->mutex);
    UsbdevfsDevice* d = gate->device;
    // With the device gone its client set is gone too, so the client itself is all that is left to
    // free.
    if (!d) {
        delete c;
        return;
    }
    std::lock_guard<std::recursive_mutex> lock(d->mutex_);
    d->clients_.erase(c);
    // A closed descriptor gives up its claim, as the kernel releases it.
    if (d->claimant_ == c) d->claimant_ = nullptr;
    delete c;
    // The URBs that went with the client may have been the only reason for the node to be ready.
    d->UpdateReadiness();
}

// Returns 0 or a positive errno. Interface 0 is the only one. Claiming it again through the same
// client succeeds, and a release by a client that does not hold it succeeds without touching the
// holder's claim.
int UsbdevfsDevice::ClaimOrRelease(Client& c, unsigned int interface, bool claim) {
    if (interface != 0) return ENOENT;
    if (!claim) {
        if (claimant_ == &c) claimant_ = nullptr;
        return 0;
    }
    // As the kernel: an interface claimed through another descriptor is busy.
    if (claimant_ != nullptr && claimant_ != &c) return EBUSY;
    claimant_ = &c;
    return 0;
}

// Completes a request; each path through a handler must get here exactly once, or the client's
// call stays unanswered or is answered twice. EAGAIN is kept out of the log because a client gets
// it for each reap that finds nothing.
void UsbdevfsDevice::Finish(UMockdevIoctlClient* client, const char* name, long result, int error) {
    if (verbose_ && !(error == EAGAIN))
        std::fprintf(stderr, "vscan-run: %s %s -> %ld%s%s\n", name_.c_str(), name, result, error ? " " : "",
                     error ? std::strerror(error) : "");
    umockdev_ioctl_client_complete(client, result, error);
}

// Dispatches one request under mutex_. Handlers called from here complete the request themselves,
// so a new branch must do so too, with Finish.
bool UsbdevfsDevice::HandleIoctl(UMockdevIoctlClient* client) {
    const unsigned long req = umockdev_ioctl_client_get_request(client);
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    const char* name = RequestName(req);
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    Client& c = *ClientOf(client);

    // usbdevfs requests carry the type 'U'; another kind, such as a terminal query, gets the errno
    // that the kernel gives for it.
    if (_IOC_TYPE(req) != 'U') {
        Finish(client, name, -1, ENOTTY);
        return true;
    }
    UMockdevIoctlData* data = nullptr;
    const size_t size = _IOC_SIZE(req);
    const bool reap = req == USBDEVFS_REAPURBNDELAY || req == USBDEVFS_REAPURB;
    // Submits and reaps resolve their argument only when needed: each resolve is a round trip.
    if (size > 0 && _IOC_DIR(req) != _IOC_NONE && !reap && req != USBDEVFS_SUBMITURB) {
        GError* error = nullptr;
        data = umockdev_ioctl_data_resolve(arg, 0, size, &error);
        if (!data) {
            g_clear_error(&error);
            Finish(client, name, -1, EFAULT);
            return true;
        }
    }

    // After an unplug only the URBs that already completed can still be reaped.
    if (scanner_.Unplugged() && !(reap && !c.done.empty())) {
        // Only this client's own done queue lets a reap through; completed URBs of another client
        // do not count.
        Finish(client, name, -1, ENODEV);
    } else if (req == USBDEVFS_GET_CAPABILITIES) {
        // Scatter-gather: libusb sends every bulk transfer as one URB.
        *reinterpret_cast<uint32_t*>(data->data) =
            USBDEVFS_CAP_ZERO_PACKET | USBDEVFS_CAP_BULK_CONTINUATION | USBDEVFS_CAP_NO_PACKET_SIZE_LIM |
            USBDEVFS_CAP_BULK_SCATTER_GATHER | USBDEVFS_CAP_REAP_AFTER_DISCONNECT;
        Finish(client, name, 0, 0);
    } else if (req == USBDEVFS_CLAIMINTERFACE || req == USBDEVFS_RELEASEINTERFACE ||
               req == USBDEVFS_DISCONNECT_CLAIM) {
        // DISCONNECT_CLAIM wraps the interface number in a struct, the other two pass it bare. As
        // no kernel driver is bound there is nothing to disconnect, and it is handled as a plain
        // claim.
        const unsigned int interface =
            req == USBDEVFS_DISCONNECT_CLAIM ? reinterpret_cast<usbdevfs_disconnect_claim*>(data->data)->interface : *reinterpret_cast<unsigned int*>(data->data);
        const int error = ClaimOrRelease(c, interface, req != USBDEVFS_RELEASEINTERFACE);
        Finish(client, name, error ? -1 : 0, error);
    } else if (req == USBDEVFS_GETDRIVER || req == USBDEVFS_IOCTL) {
        Finish(client, name, -1, ENODATA);  // no kernel driver is bound
    } else if (req == USBDEVFS_SETCONFIGURATION) {
        // usbdevfs takes -1 for "unconfigured", which is configuration 0 on the wire.
        int value = *reinterpret_cast<int*>(data->data);
        bool ok = scanner_.SetConfiguration(value < 0 ? 0 : value);
        if (ok && !sysfsDir_.empty()) {
            // libusb reads the active configuration from sysfs.
            std::string text = ConfigurationText(scanner_.ActiveConfiguration());
            g_file_set_contents((sysfsDir_ + "/bConfigurationValue").c_str(), text.c_str(),
                                static_cast<gssize>(text.size()), nullptr);
        }
        Finish(client, name, ok ? 0 : -1, ok ? 0 : EINVAL);
    } else if (req == USBDEVFS_SETINTERFACE) {
        auto* si = reinterpret_cast<usbdevfs_setinterface*>(data->data);
        // The one interface has a single setting, so only 0/0 can be selected.
        bool ok = si->interface == 0 && si->altsetting == 0;
        Finish(client, name, ok ? 0 : -1, ok ? 0 : EINVAL);
    } else if (req == USBDEVFS_CLEAR_HALT) {
        bool ok = scanner_.ClearHalt(static_cast<uint8_t>(*reinterpret_cast<unsigned int*>(data->data)));
        Finish(client, name, ok ? 0 : -1, ok ? 0 : ENOENT);
    } else if (req == USBDEVFS_RESETEP) {
        Finish(client, name, 0, 0);
    } else if (req == USBDEVFS_RESET) {
        // A reset only leaves a note in the journal: the claim and the queued URBs stay as they
        // are.
        scanner_.GetJournal().Note("usb-reset");
        Finish(client, name, 0, 0);
    } else if (req == USBDEVFS_GET_SPEED) {
        // This request returns the speed as the ioctl's result, not through its argument. It
        // agrees with the 480 that Testbed writes to sysfs.
        Finish(client, name, 3 /* high speed */, 0);
    } else if (req == USBDEVFS_CONNECTINFO) {
        auto* ci = reinterpret_cast<usbdevfs_connectinfo*>(data->data);
        // The resolved data is written back to the client when the request completes, so it must
        // be filled in before Finish.
        ci->devnum = static_cast<unsigned int>(devnum_);
        ci->slow = 0;
        Finish(client, name, 0, 0);
    } else if (req == USBDEVFS_CONTROL) {
        SyncControl(client, data);
    } else if (req == USBDEVFS_BULK) {
        SyncBulk(client, data);
    } else if (req == USBDEVFS_SUBMITURB) {
        Submit(c, client, arg);
    } else if (req == USBDEVFS_DISCARDURB) {
        // _IO request: the argument is the client's URB address itself.
        Discard(c, client, *reinterpret_cast<unsigned long*>(arg->data));
    } else if (reap) {
        Reap(c, client, arg);
    } else {
        Finish(client, name, -1, ENOTTY);
    }
    if (data) umockdev_ioctl_data_unref(data);
    // Comes after the answer, so that the request whose transfer set off the unplug still gets its
    // own result, and the remaining URBs are failed afterwards.
    AfterFaultUnplug();
    return true;
}

// Checks a URB, settles how its buffer will be reached and queues it; no transfer takes place yet.
// Each refusal happens before the URB is queued, so a failed submit leaves nothing to reap.
void UsbdevfsDevice::Submit(Client& c, UMockdevIoctlClient* ioctl, UMockdevIoctlData* arg) {
    auto u = std::make_unique<Urb>();
    // Every URB is resolved: the process that sent it is only known by holding the same bytes, as a
    // forked child shares the client with its parent but not the parent's memory.
    GError* error = nullptr;
    UMockdevIoctlData* data = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), &error);
    if (!data) {
        g_clear_error(&error);
        Finish(ioctl, "SUBMITURB", -1, EFAULT);
        return;
    }
    // The known client's URB and both ends of its buffer in one read; else the search and the probes.
    const auto* resolved = reinterpret_cast<const usbdevfs_urb*>(data->data);
    // The sign is tested before the cast to size_t, which would turn a length of -1 into a huge
    // one. When this check succeeds, the search in DirectOwner and the probes further down are
    // skipped.
    const bool probed =
        directBuffers_ && c.owner > 0 && resolved->buffer_length >= 0 &&
        ClientMemory::HoldsAndReaches(c.owner, data->client_addr, data->data, sizeof(usbdevfs_urb),
                                      reinterpret_cast<unsigned long>(resolved->buffer),
                                      static_cast<size_t>(resolved->buffer_length));
    // The assignment is meant: a pid selects the in-place form, 0 the socket.
    if ((u->owner = probed ? c.owner : DirectOwner(c, data))) {
        u->address = data->client_addr;
        std::memcpy(u->copy, data->data, sizeof u->copy);
        umockdev_ioctl_data_unref(data);
    } else {
        u->urb = data;
    }
    usbdevfs_urb* s = u->Struct();
    // Endpoint 0 is accepted with or without the direction bit, the others only by their exact
    // address, and the interrupt endpoint only if the scenario has one.
    const bool known = (s->type == USBDEVFS_URB_TYPE_CONTROL && (s->endpoint & 0x7F) == 0) ||
                       (s->type == USBDEVFS_URB_TYPE_BULK &&
                        (s->endpoint == usb::kEndpointBulkIn || s->endpoint == usb::kEndpointBulkOut)) ||
                       (s->type == USBDEVFS_URB_TYPE_INTERRUPT && s->endpoint == usb::kEndpointInterruptIn &&
                        scanner_.GetScenario().interruptEndpoint);
    // A control buffer starts with the 8-byte setup packet. ControlTransfer subtracts 8 from the
    // length without asking again, so a shorter buffer must be stopped here: 7 would wrap to a
    // huge size.
    if (!known || s->buffer_length < 0 || (s->type == USBDEVFS_URB_TYPE_CONTROL && s->buffer_length < 8)) {
        Finish(ioctl, "SUBMITURB", -1, s->type == USBDEVFS_URB_TYPE_ISO ? EINVAL : ENOENT);
        return;
    }
    if (s->buffer_length > 0 && u->owner) {
        ++inPlaceUrbs_;
        // As the kernel does, refuse a buffer the process cannot reach at submission.
        uint8_t probe;
        // The first and the last byte stand for the whole buffer: for 4096 bytes, offsets 0 and
        // 4095 are tried.
        if (!probed &&
            (!u->Get(0, &probe, 1) || !u->Get(static_cast<size_t>(s->buffer_length) - 1, &probe, 1))) {
            Finish(ioctl, "SUBMITURB", -1, EFAULT);
            return;
        }
    } else if (s->buffer_length > 0) {
        ++socketUrbs_;
        // Fetches the buffer across the socket now, so that TryComplete can later work on it
        // without another round trip.
        u->buffer = umockdev_ioctl_data_resolve(u->urb, offsetof(usbdevfs_urb, buffer),
                                                static_cast<gsize>(s->buffer_length), &error);
        if (!u->buffer) {
            g_clear_error(&error);
            Finish(ioctl, "SUBMITURB", -1, EFAULT);
            return;
        }
    }
    // The device answers at reap time: filling the buffer now would have this completion
    // and the reap's both write it back.
    c.pending.push_back(std::move(u));
    // A control or OUT URB counts as completable at once, so the node turns ready here and wakes a
    // client that is about to poll for its completion.
    UpdateReadiness();
    Finish(ioctl, "SUBMITURB", 0, 0);
}

// Returns the process whose memory holds this URB, or 0 if the buffers have to cross the socket. A
// failed search is remembered as 0 in the client and not repeated, so its later URBs take the
// socket as well and the message below appears once for it.
pid_t UsbdevfsDevice::DirectOwner(Client& c, UMockdevIoctlData* urb) {
    if (!directBuffers_ || c.owner == 0) return 0;
    // The URB as the process holds it identifies the process; a known process that no longer holds
    // it (the client used from a forked child) is looked for again.
    if (c.owner < 0 || !ClientMemory::Holds(c.owner, urb->client_addr, urb->data, sizeof(usbdevfs_urb)))
        c.owner = ClientMemory::FindOwner(urb->client_addr, urb->data, sizeof(usbdevfs_urb));
    if (verbose_ && c.owner == 0)
        std::fprintf(stderr, "vscan-run: %s: transfer buffers cross the socket\n", name_.c_str());
    return c.owner;
}

// Takes back a URB that the scanner has not answered. It is not dropped but completed with
// -ENOENT, and the client still has to reap it, as with the kernel.
void UsbdevfsDevice::Discard(Client& c, UMockdevIoctlClient* ioctl, unsigned long address) {
    for (auto it = c.pending.begin(); it != c.pending.end(); ++it) {
        if ((*it)->Address() == address) {
            (*it)->Struct()->status = -ENOENT;
            (*it)->Struct()->actual_length = 0;
            // The move leaves an empty slot in pending, which the erase removes at once.
            c.done.push_back(std::move(*it));
            c.pending.erase(it);
            UpdateReadiness();
            Finish(ioctl, "DISCARDURB", 0, 0);
            return;
        }
    }
    Finish(ioctl, "DISCARDURB", -1, EINVAL);  // already complete
}

// Serves both reap requests. The transfers themselves take place here, by way of Pump; then the
// oldest completed URB of this client is handed back.
void UsbdevfsDevice::Reap(Client& c, UMockdevIoctlClient* ioctl, UMockdevIoctlData* arg) {
    // Covers all clients, so URBs of others may move to their done queues as well.
    Pump();
    if (c.done.empty()) {
        // Fills the FIFO again if nothing can complete, so that the client sleeps in poll instead
        // of coming straight back.
        UpdateReadiness();
        // Blocking REAPURB would sleep in the kernel; libusb only uses the non-blocking one.
        Finish(ioctl, "REAPURBNDELAY", -1, scanner_.Unplugged() ? ENODEV : EAGAIN);
        return;
    }
    std::unique_ptr<Urb> u = std::move(c.done.front());
    c.done.pop_front();
    // Settled before the answer goes out, so that a client polling right after this reap is not
    // woken for the URB it has just received.
    UpdateReadiness();
    bool handed = false;
    if (u->owner) {
        // The URB's status and length, then the client's pointer to it, written in place.
        const unsigned long slot = *reinterpret_cast<unsigned long*>(arg->data);
        void* urb = reinterpret_cast<void*>(u->address);
        // Both writes go into one call: the finished struct to the URB's own address, and that
        // address to the place the client's argument points to.
        handed = ClientMemory::WriteParts(u->owner,
                                          {{u->address, u->copy, sizeof u->copy}, {slot, &urb, sizeof urb}});
    } else {
        GError* error = nullptr;
        UMockdevIoctlData* slot = umockdev_ioctl_data_resolve(arg, 0, sizeof(void*), &error);
        g_clear_error(&error);
        // The client's pointer now names its URB; completion writes back status, length and data.
        if (slot) handed = umockdev_ioctl_data_set_ptr(slot, 0, u->urb);
        if (slot) umockdev_ioctl_data_unref(slot);
    }
    Finish(ioctl, "REAPURBNDELAY", handed ? 0 : -1, handed ? 0 : EFAULT);
}

// Predicts whether the scanner would answer, without starting a transfer or using up data. Only
// bulk and interrupt IN can lack something to send; control and OUT URBs are always taken as
// ready.
bool UsbdevfsDevice::CanComplete(Urb& u) const {
    const usbdevfs_urb* s = u.Struct();
    if (s->type == USBDEVFS_URB_TYPE_INTERRUPT) return scanner_.InReady(s->endpoint);
    if (s->type == USBDEVFS_URB_TYPE_BULK && (s->endpoint & 0x80)) return scanner_.InReady(s->endpoint);
    return true;
}

// The URB's buffer is the 8-byte setup packet followed by the data stage. An early return reports
// NoDevice, the value set at the top.
TransferOutcome UsbdevfsDevice::ControlTransfer(Urb& u, size_t length) {
    TransferOutcome o;
    o.result = TransferResult::NoDevice;  // the process went away
    uint8_t packet[8];
    if (!u.Get(0, packet, sizeof packet)) return o;
    SetupPacket setup = SetupPacket::FromBytes(packet);
    const bool in = (setup.bmRequestType & 0x80) != 0;
    // The stage is bounded by both the setup packet and the buffer: with wLength 255 in a 72-byte
    // buffer, 64 bytes are left for it.
    const size_t stage = std::min<size_t>(setup.wLength, length - 8);
    Bytes out(in ? 0 : stage);
    if (!u.Get(8, out.data(), out.size())) return o;
    o = Counted(kControl, scanner_.Control(setup, out));
    const size_t n = in ? std::min(o.data.size(), stage) : stage;
    if (o.result == TransferResult::Done && in && !u.Put(8, o.data.data(), n))
        o.result = TransferResult::NoDevice;
    // The setup packet is not counted: an 18-byte answer gives 18, not 26.
    if (o.result == TransferResult::Done) u.Struct()->actual_length = static_cast<int>(n);
    return o;
}

// Offers one URB to the scanner. False means Nak: status and length are untouched, and the URB
// stays pending for the next Pump. True means that both are set and the URB can go to a done
// queue, whether it succeeded or failed.
bool UsbdevfsDevice::TryComplete(Urb& u) {
    usbdevfs_urb* s = u.Struct();
    const size_t length = static_cast<size_t>(s->buffer_length);
    TransferOutcome o;
    if (s->type == USBDEVFS_URB_TYPE_CONTROL) {
        o = ControlTransfer(u, length);
    } else if (s->endpoint & 0x80) {
        o = s->type == USBDEVFS_URB_TYPE_INTERRUPT
                ? Counted(kInterrupt, scanner_.InterruptIn(s->endpoint, length))
                : Counted(kBulkIn, scanner_.BulkIn(s->endpoint, length));
        if (o.result == TransferResult::Done && !u.Put(0, o.data.data(), o.data.size()))
            o.result = TransferResult::NoDevice;
        if (o.result == TransferResult::Done) s->actual_length = static_cast<int>(o.data.size());
    } else {
        const uint8_t* data = nullptr;
        // On the socket path the resolved buffer is used as it is. In place, the bytes are first
        // copied to outData_, which is reused between transfers under mutex_; the comma in the
        // condition sizes it before Get fills it.
        if (!u.owner) {
            data = u.buffer ? u.buffer->data : nullptr;
        } else if (outData_.resize(length), u.Get(0, outData_.data(), length)) {
            data = outData_.data();
        }
        // A null pointer is fine for a zero-length transfer; with a length it means that the
        // client's memory could not be read.
        if (data || length == 0)
            o = Counted(kBulkOut, scanner_.BulkOut(s->endpoint, data, length));
        else
            o.result = TransferResult::NoDevice;
        if (o.result == TransferResult::Done) s->actual_length = static_cast<int>(o.accepted);
    }
    if (o.result == TransferResult::Nak) return false;
    // A failed transfer reports no bytes, whatever the client had left in the field.
    if (o.result != TransferResult::Done) s->actual_length = 0;
    s->status = StatusOf(o.result);
    return true;
}

// Tries each client's URBs in the order of submission, but one that gets a Nak does not hold up
// those behind it: a control URB queued after a bulk IN without data completes first.
void UsbdevfsDevice::Pump() {
    for (Client* c : clients_) {
        for (auto it = c->pending.begin(); it != c->pending.end();) {
            // Asked before each transfer, because the previous one may have unplugged the scanner.
            // The URBs left over are failed by FailAllPending.
            if (scanner_.Unplugged()) return;
            if (TryComplete(**it)) {
                c->done.push_back(std::move(*it));
                it = c->pending.erase(it);
            } else {
                ++it;
            }
        }
    }
}

// Completes what is still pending with -ENODEV. It goes behind the URBs that were already done,
// which keep their results and are reaped first.
void UsbdevfsDevice::FailAllPending() {
    for (Client* c : clients_) {
        for (auto& u : c->pending) {
            u->Struct()->status = -ENODEV;
            u->Struct()->actual_length = 0;
            // The slots stay behind empty until the clear() after the loop; erasing here would
            // upset the iteration.
            c->done.push_back(std::move(u));
        }
        c->pending.clear();
    }
}

// Makes the node ready when the scanner is unplugged, a URB is done, or a pending one could
// complete. The last case matters because transfers only run in a reap: without the wake-up the
// client would not come to start them. There is one FIFO for all clients, so work for one wakes
// the others too. After an unplug the node stays ready, which brings clients back to get their
// ENODEV.
void UsbdevfsDevice::UpdateReadiness() {
    // Before CreateNode there is no FIFO to switch.
    if (fifo_ < 0) return;
    bool ready = scanner_.Unplugged();
    for (const Client* c : clients_) {
        if (ready) break;
        ready = !c->done.empty();
        for (const auto& u : c->pending) ready = ready || CanComplete(*u);
    }
    // libusb polls the node for POLLOUT: a full FIFO keeps it asleep, a drained one wakes it. The
    // buffer is the FIFO's capacity, so one read empties it and one write into the empty FIFO fills it.
    if (ready && fifoFull_) {
        // fifoFull_ mirrors the FIFO's state, so a system call is made only when readiness
        // changes. A call interrupted by a signal is repeated, since otherwise flag and FIFO would
        // disagree.
        while (::read(fifo_, fifoJunk_.data(), fifoJunk_.size()) < 0 && errno == EINTR) {
        }
        fifoFull_ = false;
    } else if (!ready && !fifoFull_) {
        while (::write(fifo_, fifoJunk_.data(), fifoJunk_.size()) < 0 && errno == EINTR) {
        }
        fifoFull_ = true;
    }
}

// Finishes an unplug that a scenario fault set off. The flag is cleared first, so one fault is
// handled once. The listener runs on the worker thread with both locks held, so it must neither
// destroy the device nor wait for the main thread; Runner queues the removal for that reason.
void UsbdevfsDevice::AfterFaultUnplug() {
    if (!faultUnplugged_) return;
    faultUnplugged_ = false;
    FailAllPending();
    UpdateReadiness();
    if (faultListener_) faultListener_();
}

// An unplug on request. URBs that had completed keep their results, and the FIFO is drained so
// that sleeping clients notice.
void UsbdevfsDevice::Unplug() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    scanner_.Unplug();
    FailAllPending();
    UpdateReadiness();
}

// Passes the rule to whichever of the two protocol models the scanner has; false means that it has
// neither and the rule was not added.
bool UsbdevfsDevice::AddRule(const Rule& rule) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (scanner_.Hv() != nullptr) {
        scanner_.Hv()->AddRule(rule);
    } else if (scanner_.Classic() != nullptr) {
        scanner_.Classic()->AddRule(rule);
    } else {
        return false;
    }
    return true;
}

// Counts submitted URBs with data by the way their buffer was reached, including those then
// refused with EFAULT; URBs of length 0 are in neither number.
std::string UsbdevfsDevice::BufferCounts() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return "in-place " + std::to_string(inPlaceUrbs_) + " socket " + std::to_string(socketUrbs_);
}

std::string UsbdevfsDevice::TransferCounts() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return "control " + std::to_string(transfers_[kControl]) + " bulk-in " +
           std::to_string(transfers_[kBulkIn]) + " bulk-out " + std::to_string(transfers_[kBulkOut]) +
           " interrupt " + std::to_string(transfers_[kInterrupt]);
}

// The transfer has already taken place when this is called; its outcome is passed through
// unchanged. A Nak is left out because the URB is tried again: three Naks and then an answer count
// as one transfer. Stalls do count.
TransferOutcome UsbdevfsDevice::Counted(TransferKind kind, TransferOutcome o) {
    if (o.result != TransferResult::Nak) ++transfers_[kind];
    return o;
}

void UsbdevfsDevice::QueueInterruptReport(const Bytes& report) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    scanner_.QueueInterruptReport(report);
    // A pending interrupt URB may now be able to complete, and no ioctl is under way that would
    // wake its client.
    UpdateReadiness();
}

}  // namespace vscan
