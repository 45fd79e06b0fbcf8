#include "ftdi_driver.h"

#include <ftdi.h>
#include <libusb.h>
#include <pthread.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <mutex>
#include <thread>

namespace d2xx {

namespace {

constexpr Status kInvalidParameter = 6;
constexpr Status kInvalidBaudRate = 7;

constexpr std::uint16_t kBridgeVendor = 0x0403;
constexpr std::uint32_t kPurgeReceive = 1;
constexpr std::uint32_t kPurgeTransmit = 2;
constexpr std::int32_t kPortsPerBus = 1000;

// How long a request waits for the bridge's answer; a working bridge answers within a
// millisecond or two.
constexpr int kRequestTimeoutMs = 200;
constexpr unsigned int kDefaultPacketSize = 64;
constexpr int kStatusBytes = 2;
// In the second status byte of a packet: the bridge's receive buffer overflowed before it.
constexpr unsigned char kOverrun = 0x02;
// Only bounds the reader's wait when nothing completes; completions and cancels end it.
constexpr int kEventWaitSeconds = 1;

// EEPROM layout: each string descriptor's pointer and length in bytes (manufacturer at 0x0E,
// product at 0x10, serial number at 0x12); the user area follows the serial number's, which the
// vendor's tools store last; a checksum word ends the EEPROM.
constexpr int kEepromReadSize = 256;
constexpr int kProductString = 0x10;
constexpr int kSerialString = 0x12;
constexpr int kInternalEepromSize = 0x80;
constexpr int kChecksumSize = 2;

constexpr char kPrefix[] = "USB-QX770 driver: ";

// The chip, numbered as the vendor's driver numbers it, from the device release number.
std::uint32_t vendorChipType(const libusb_device_descriptor& descriptor) {
    switch (descriptor.bcdDevice) {
        case 0x0200:
            return descriptor.iSerialNumber == 0 ? 0 : 1;  // BM without serial, else AM
        case 0x0400:
            return 0;
        case 0x0500:
            return 4;
        case 0x0600:
            return 5;
        case 0x0700:
            return 6;
        case 0x0800:
            return 7;
        case 0x0900:
            return 8;
        case 0x1000:
            return 9;
        default:
            return 3;
    }
}

// Copies text zero-terminated into a buffer of `size` bytes, cutting it to fit.
void copyText(const std::string& text, char* buffer, std::size_t size) {
    const std::size_t n = std::min(text.size(), size - 1);
    std::memcpy(buffer, text.data(), n);
    std::memset(buffer + n, 0, size - n);
}

void putLittleEndian(std::uint8_t* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::string whereOnBus(libusb_device* device) {
    return "on bus " + std::to_string(libusb_get_bus_number(device)) + ", device " +
           std::to_string(libusb_get_device_address(device));
}

std::string transferFailureReason(libusb_transfer_status status) {
    switch (status) {
        case LIBUSB_TRANSFER_NO_DEVICE:
            return libusb_strerror(LIBUSB_ERROR_NO_DEVICE);
        case LIBUSB_TRANSFER_STALL:
            return libusb_strerror(LIBUSB_ERROR_PIPE);
        case LIBUSB_TRANSFER_OVERFLOW:
            return libusb_strerror(LIBUSB_ERROR_OVERFLOW);
        default:
            return libusb_strerror(LIBUSB_ERROR_IO);
    }
}

// libftdi says only that the open failed; libusb says why (access denied, busy).
std::string openFailureReason(ftdi_context* context, libusb_device* device) {
    libusb_device_handle* handle = nullptr;
    int result = libusb_open(device, &handle);
    if (result == LIBUSB_SUCCESS) {
        libusb_set_auto_detach_kernel_driver(handle, 1);
        result = libusb_claim_interface(handle, 0);
        if (result == LIBUSB_SUCCESS) libusb_release_interface(handle, 0);
        libusb_close(handle);
    }
    if (result < 0) return libusb_strerror(result);
    const char* text = ftdi_get_error_string(context);
    return text ? text : "unknown error";
}

// The device at the same place on the bus, as the given libusb session lists it; one reference
// held.
libusb_device* sameDeviceIn(libusb_context* session, libusb_device* device) {
    libusb_device** devices = nullptr;
    const ssize_t found = libusb_get_device_list(session, &devices);
    libusb_device* same = nullptr;
    for (ssize_t i = 0; i < found && !same; ++i)
        if (libusb_get_bus_number(devices[i]) == libusb_get_bus_number(device) &&
            libusb_get_device_address(devices[i]) == libusb_get_device_address(device))
            same = libusb_ref_device(devices[i]);
    if (found >= 0) libusb_free_device_list(devices, 1);
    return same;
}

std::string firstLineOf(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

}  // namespace

/// One open bridge: its libftdi context, used by the caller's thread alone, and the bulk-in
/// transfers kept queued on its device handle. A transfer's completion runs on whichever thread
/// handles the events of the bridge's libusb session at that moment: the reader thread, which
/// does little else, or the caller's thread, when one of its requests (modem status, RTS, a flush,
/// the EEPROM) finds the reader outside libusb's event handling and handles the events itself
/// while it waits for its answer, as libusb's synchronous calls do. So nothing here relies on the
/// thread a completion runs on: everything a completion shares with the caller is guarded by
/// mutex_, and no request of the bridge is made while mutex_ is held, since a request may wait
/// for the reader to finish a completion that waits for mutex_.
class FtdiDriver::OpenBridge {
  public:
    OpenBridge(ftdi_context* context, const Listed& listed, std::int32_t port,
               const ReadingLayout& layout)
        : serial(listed.serial),
          description(listed.description),
          type(listed.type),
          id(listed.id),
          port(port),
          context_(context),
          layout_(layout),
          session_(context->usb_ctx) {}

    ~OpenBridge() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            for (Slot& slot : slots_)
                if (slot.queued) libusb_cancel_transfer(slot.transfer);
        }
        // The last completions may have run on this thread, leaving the reader waiting for
        // events that will not come.
        libusb_interrupt_event_handler(session_);
        if (reader_.joinable()) reader_.join();
        for (Slot& slot : slots_) libusb_free_transfer(slot.transfer);
        ftdi_usb_close(context_);
        ftdi_free(context_);
    }

    OpenBridge(const OpenBridge&) = delete;
    OpenBridge& operator=(const OpenBridge&) = delete;

    /// Queues the transfers and starts the thread that handles them; failure says why when the
    /// bridge did not take them all.
    void startReading(std::string& failure) {
        packetSize_ = context_->max_packet_size > kStatusBytes ? context_->max_packet_size
                                                               : kDefaultPacketSize;
        const int size = static_cast<int>(packetSize_) * std::max(1, layout_.packetsPerTransfer);
        const auto transfers = static_cast<std::size_t>(std::max(1, layout_.queuedTransfers));
        buffers_.resize(static_cast<std::size_t>(size) * transfers);
        slots_.resize(transfers);
        std::lock_guard lock(mutex_);
        for (std::size_t i = 0; i < slots_.size(); ++i) {
            Slot& slot = slots_[i];
            slot.owner = this;
            slot.transfer = libusb_alloc_transfer(0);
            if (!slot.transfer) {
                readerFailure_ = "out of memory";
                break;
            }
            libusb_fill_bulk_transfer(slot.transfer, context_->usb_dev,
                                      static_cast<unsigned char>(context_->out_ep),
                                      buffers_.data() + i * static_cast<std::size_t>(size), size,
                                      &OpenBridge::transferDone, &slot, 0);
            const int result = libusb_submit_transfer(slot.transfer);
            if (result != LIBUSB_SUCCESS) {
                readerFailure_ = libusb_strerror(result);
                break;
            }
            slot.queued = true;
            ++queued_;
        }
        if (queued_ > 0) {
            reader_ = std::thread([this] { handleCompletions(); });
            // Named, so that top and a debugger tell the counter's reader from other threads.
            pthread_setname_np(reader_.native_handle(), FtdiDriver::kReaderThreadName);
        }
        failure = readerFailure_;
    }

    ftdi_context* context() const { return context_; }

    /// The bytes received and not yet taken by a purge; fails once the bridge has gone, giving
    /// the reason the first time.
    Status waitingCounts(std::uint32_t* waiting, std::string& failure) {
        // An unplugged bridge answers no request, so this notices it at once.
        unsigned short modemStatus = 0;
        const bool answered = ftdi_poll_modem_status(context_, &modemStatus) >= 0;
        std::lock_guard lock(mutex_);
        if (!answered && readerFailure_.empty()) readerFailure_ = ftdi_get_error_string(context_);
        if (!readerFailure_.empty()) {
            if (!failureReported_) failure = readerFailure_;
            failureReported_ = true;
            return kIoError;
        }
        reported_ = received_;
        hasReported_ = true;
        *waiting = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(received_ - taken_, std::numeric_limits<std::uint32_t>::max()));
        return kOk;
    }

    /// The times the bridge's buffer began to overflow since the last call.
    int newOverflows() {
        std::lock_guard lock(mutex_);
        const int n = overflows_ - overflowsTold_;
        overflowsTold_ = overflows_;
        return n;
    }

    /// A purge of the receive side takes the bytes the last count query reported (all received
    /// when there was none since the last purge); bytes still on their way count in the next
    /// query. A purge of the transmit side flushes the bridge's transmit buffer.
    Status purge(std::uint32_t mask) {
        // Taken even when the transmit side fails, so that no count is reported twice.
        if (mask & kPurgeReceive) {
            std::lock_guard lock(mutex_);
            taken_ = hasReported_ ? reported_ : received_;
            hasReported_ = false;
        }
        if ((mask & kPurgeTransmit) && ftdi_tcoflush(context_) < 0) return kIoError;
        return kOk;
    }

    const std::string serial;
    const std::string description;
    const std::uint32_t type;
    const std::uint32_t id;
    const std::int32_t port;

  private:
    struct Slot {
        OpenBridge* owner = nullptr;
        libusb_transfer* transfer = nullptr;
        bool queued = false;
    };

    static void LIBUSB_CALL transferDone(libusb_transfer* transfer) {
        auto* slot = static_cast<Slot*>(transfer->user_data);
        slot->owner->completed(*slot);
    }

    // The reader thread: handles the session's events while transfers are queued.
    void handleCompletions() {
        for (;;) {
            {
                std::lock_guard lock(mutex_);
                if (queued_ == 0) return;
            }
            timeval wait{kEventWaitSeconds, 0};
            libusb_handle_events_timeout_completed(session_, &wait, nullptr);
        }
    }

    void completed(Slot& slot) {
        libusb_transfer* transfer = slot.transfer;
        std::lock_guard lock(mutex_);
        // Every packet begins with the bridge's two status bytes. An overflow marks the packet
        // after it; one that began before a clean packet came (before the open) is not ours.
        for (int at = 0; at < transfer->actual_length; at += static_cast<int>(packetSize_)) {
            const int packet =
                std::min(static_cast<int>(packetSize_), transfer->actual_length - at);
            if (packet < kStatusBytes) continue;
            received_ += static_cast<std::uint64_t>(packet - kStatusBytes);
            const bool overrun = (transfer->buffer[at + 1] & kOverrun) != 0;
            if (overrun && lastPacketClean_) ++overflows_;
            lastPacketClean_ = !overrun;
        }
        slot.queued = false;
        --queued_;
        if (transfer->status != LIBUSB_TRANSFER_COMPLETED) {
            if (!stopping_ && readerFailure_.empty())
                readerFailure_ = transferFailureReason(transfer->status);
            return;
        }
        if (stopping_ || !readerFailure_.empty()) return;
        const int result = libusb_submit_transfer(transfer);
        if (result != LIBUSB_SUCCESS) {
            readerFailure_ = libusb_strerror(result);
            return;
        }
        slot.queued = true;
        ++queued_;
    }

    ftdi_context* const context_;
    const ReadingLayout layout_;
    libusb_context* const session_;  ///< the context's own, read by the reader thread
    unsigned int packetSize_ = kDefaultPacketSize;
    std::vector<unsigned char> buffers_;
    std::vector<Slot> slots_;
    std::mutex mutex_;  ///< guards what follows, shared by the caller and the reader
    bool stopping_ = false;
    int queued_ = 0;
    std::uint64_t received_ = 0;
    std::uint64_t taken_ = 0;     ///< the part of received_ that purges took
    std::uint64_t reported_ = 0;  ///< received_ at the last count query
    bool hasReported_ = false;    ///< a count query came since the last purge
    std::string readerFailure_;   ///< why reading stopped; empty while it goes on
    bool failureReported_ = false;
    bool lastPacketClean_ = false;
    int overflows_ = 0;      ///< the times the bridge's buffer began to overflow
    int overflowsTold_ = 0;  ///< of them, those newOverflows() gave
    std::thread reader_;
};

FtdiDriver::FtdiDriver(FtdiDriverOptions options) : options_(std::move(options)) {}

FtdiDriver::~FtdiDriver() {
    open_.clear();
    releaseList();
    if (scan_) ftdi_free(scan_);
}

std::ostream& FtdiDriver::diagnostics() const {
    return options_.diagnostics ? *options_.diagnostics : std::cerr;
}

bool FtdiDriver::startScanContext() {
    if (scan_) return true;
    scan_ = ftdi_new();
    if (scan_) return true;
    if (!scanFailureReported_)
        diagnostics() << kPrefix << "libusb could not be started, so no counter can be found\n";
    scanFailureReported_ = true;
    return false;
}

void FtdiDriver::releaseList() {
    for (const Listed& listed : listed_) libusb_unref_device(listed.device);
    listed_.clear();
}

bool FtdiDriver::readSysfsStrings(libusb_device* device, std::string& product,
                                  std::string& serial) const {
    namespace fs = std::filesystem;
    const std::string bus = std::to_string(libusb_get_bus_number(device));
    const std::string address = std::to_string(libusb_get_device_address(device));
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(options_.sysfsDevices, error)) {
        const fs::path folder = entry.path();
        if (firstLineOf(folder / "busnum") != bus || firstLineOf(folder / "devnum") != address)
            continue;
        product = firstLineOf(folder / "product");
        serial = firstLineOf(folder / "serial");
        return !product.empty();
    }
    return false;
}

FtdiDriver::OpenBridge* FtdiDriver::bridge(Handle handle) {
    const auto it = open_.find(handle);
    return it == open_.end() ? nullptr : it->second.get();
}

Status FtdiDriver::countDevices(std::uint32_t* count) {
    *count = 0;
    releaseList();
    if (!startScanContext()) return kOtherError;

    libusb_device** devices = nullptr;
    const ssize_t found = libusb_get_device_list(scan_->usb_ctx, &devices);
    if (found < 0) return kIoError;
    for (ssize_t i = 0; i < found; ++i) {
        libusb_device* device = devices[i];
        libusb_device_descriptor descriptor{};
        if (libusb_get_device_descriptor(device, &descriptor) < 0 ||
            descriptor.idVendor != kBridgeVendor)
            continue;
        Listed listed;
        listed.device = libusb_ref_device(device);
        listed.id = std::uint32_t{descriptor.idVendor} << 16 | descriptor.idProduct;
        listed.type = vendorChipType(descriptor);
        char description[kDescriptionBufferSize] = {};
        char serial[kSerialBufferSize] = {};
        // A bridge without a serial number has no string to ask for.
        const bool hasSerial = descriptor.iSerialNumber != 0;
        const int result =
            ftdi_usb_get_strings2(scan_, device, nullptr, 0, description, sizeof description,
                                  hasSerial ? serial : nullptr, hasSerial ? sizeof serial : 0);
        if (result == 0) {
            listed.description = description;
            listed.serial = serial;
        } else if (!readSysfsStrings(device, listed.description, listed.serial)) {
            diagnostics() << kPrefix << "cannot read the name of the bridge " << whereOnBus(device)
                          << ": " << openFailureReason(scan_, device) << '\n';
        }
        listed_.push_back(std::move(listed));
    }
    libusb_free_device_list(devices, 1);
    *count = static_cast<std::uint32_t>(listed_.size());
    return kOk;
}

Status FtdiDriver::listDevices(std::uint8_t* records, std::uint32_t* count) {
    const std::uint32_t filled = std::min<std::uint32_t>(*count, listed_.size());
    for (std::uint32_t i = 0; i < filled; ++i) {
        const Listed& listed = listed_[i];
        std::uint8_t* record = records + static_cast<std::size_t>(i) * kListRecordSize;
        std::memset(record, 0, kListRecordSize);
        putLittleEndian(record + 4, listed.type);
        putLittleEndian(record + 8, listed.id);
        copyText(listed.serial, reinterpret_cast<char*>(record + 16), kSerialBufferSize);
        copyText(listed.description, reinterpret_cast<char*>(record + kListDescriptionOffset),
                 kDescriptionBufferSize);
    }
    *count = filled;
    return kOk;
}

Status FtdiDriver::open(std::int32_t position, Handle* handle) {
    if (position < 0 || static_cast<std::size_t>(position) >= listed_.size())
        return kDeviceNotFound;
    const Listed& listed = listed_[static_cast<std::size_t>(position)];

    ftdi_context* context = ftdi_new();
    if (!context) {
        diagnostics() << kPrefix << "libusb could not be started\n";
        return kOtherError;
    }
    // The kernel's serial driver gets the bridge back when it is closed.
    context->module_detach_mode = AUTO_DETACH_REATACH_SIO_MODULE;
    context->usb_read_timeout = kRequestTimeoutMs;
    context->usb_write_timeout = kRequestTimeoutMs;
    // The bridge's transfers complete in the libusb session its device belongs to: the bridge's
    // own, so that its reader handles nothing else.
    libusb_device* device = sameDeviceIn(context->usb_ctx, listed.device);
    const bool opened = device && ftdi_usb_open_dev(context, device) == 0;
    if (!opened) {
        diagnostics() << kPrefix << "cannot open the bridge " << whereOnBus(listed.device) << " ("
                      << listed.description << "): "
                      << (device ? openFailureReason(context, device)
                                 : libusb_strerror(LIBUSB_ERROR_NO_DEVICE))
                      << '\n';
        if (device) libusb_unref_device(device);
        ftdi_free(context);
        return kDeviceNotOpened;
    }
    libusb_unref_device(device);

    const std::int32_t port = libusb_get_bus_number(listed.device) * kPortsPerBus +
                              libusb_get_device_address(listed.device);
    auto opening = std::make_unique<OpenBridge>(context, listed, port, options_.reading);
    // Counting starts from an empty bridge that sends on what it receives within the latency.
    std::string failure;
    const auto latency = static_cast<unsigned char>(std::clamp<std::uint32_t>(
        options_.reading.latencyMs, 1, std::numeric_limits<unsigned char>::max()));
    if (ftdi_set_latency_timer(context, latency) < 0 || ftdi_tciflush(context) < 0)
        failure = ftdi_get_error_string(context);
    else
        opening->startReading(failure);
    if (!failure.empty()) {
        diagnostics() << kPrefix << "cannot read the bridge " << whereOnBus(listed.device) << " ("
                      << listed.description << "): " << failure << '\n';
        return kDeviceNotOpened;
    }
    if (nextHandle_ == 0) ++nextHandle_;
    *handle = nextHandle_++;
    open_[*handle] = std::move(opening);
    return kOk;
}

Status FtdiDriver::comPortNumber(Handle handle, std::int32_t* port) {
    OpenBridge* open = bridge(handle);
    if (!open) return kInvalidHandle;
    *port = open->port;
    return kOk;
}

Status FtdiDriver::close(Handle handle) {
    return open_.erase(handle) ? kOk : kInvalidHandle;
}

Status FtdiDriver::setLineSpeed(Handle handle, std::uint32_t baud) {
    OpenBridge* open = bridge(handle);
    if (!open) return kInvalidHandle;
    if (baud > static_cast<std::uint32_t>(INT_MAX)) return kInvalidBaudRate;
    return ftdi_set_baudrate(open->context(), static_cast<int>(baud)) < 0 ? kInvalidBaudRate : kOk;
}

Status FtdiDriver::deviceInformation(Handle handle, std::uint32_t* type, std::uint32_t* id,
                                     char* serial, char* description, void*) {
    OpenBridge* open = bridge(handle);
    if (!open) return kInvalidHandle;
    *type = open->type;
    *id = open->id;
    copyText(open->serial, serial, kSerialBufferSize);
    copyText(open->description, description, kDescriptionBufferSize);
    return kOk;
}

Status FtdiDriver::readConfigArea(Handle handle, std::uint8_t* buffer, std::uint32_t size,
                                  std::uint32_t* bytesRead) {
    OpenBridge* open = bridge(handle);
    if (!open) return kInvalidHandle;
    ftdi_context* context = open->context();
    unsigned char eeprom[kEepromReadSize] = {};
    if (ftdi_read_eeprom(context) < 0 || ftdi_get_eeprom_buf(context, eeprom, sizeof eeprom) < 0)
        return kEepromReadFailed;
    int eepromSize = 0;
    ftdi_get_eeprom_value(context, CHIP_SIZE, &eepromSize);
    // An erased EEPROM has no size libftdi can tell; R-type chips have the internal one.
    if (context->type == TYPE_R || eepromSize <= 0 || eepromSize > kEepromReadSize)
        eepromSize = kInternalEepromSize;
    // A bridge without a serial number may store no descriptor for it.
    const int last = eeprom[kSerialString + 1] > 0 ? kSerialString : kProductString;
    const int start = (eeprom[last] & (eepromSize - 1)) + eeprom[last + 1];
    const int available = std::max(0, eepromSize - kChecksumSize - start);
    const std::uint32_t n = std::min<std::uint32_t>(size, available);
    std::copy_n(eeprom + start, n, buffer);
    *bytesRead = n;
    return kOk;
}

Status FtdiDriver::queueStatus(Handle handle, std::uint32_t* waiting) {
    OpenBridge* open = bridge(handle);
    if (!open) return kInvalidHandle;
    std::string failure;
    const Status status = open->waitingCounts(waiting, failure);
    for (int n = open->newOverflows(); n > 0; --n)
        diagnostics() << kPrefix << "counts were lost on port " << open->port << " ("
                      << open->description
                      << "): the bridge's buffer overflowed while the program was held up\n";
    if (!failure.empty())
        diagnostics() << kPrefix << "lost the bridge on port " << open->port << " ("
                      << open->description << "): " << failure << '\n';
    return status;
}

Status FtdiDriver::purge(Handle handle, std::uint32_t mask) {
    OpenBridge* open = bridge(handle);
    if (!open) return kInvalidHandle;
    return open->purge(mask);
}

Status FtdiDriver::speakerOn(Handle handle) {
    OpenBridge* open = bridge(handle);
    if (!open) return kInvalidHandle;
    return ftdi_setrts(open->context(), 0) < 0 ? kIoError : kOk;
}

Status FtdiDriver::speakerOff(Handle handle) {
    OpenBridge* open = bridge(handle);
    if (!open) return kInvalidHandle;
    return ftdi_setrts(open->context(), 1) < 0 ? kIoError : kOk;
}

Status FtdiDriver::setLatencyTimer(Handle handle, std::uint32_t milliseconds) {
    OpenBridge* open = bridge(handle);
    if (!open) return kInvalidHandle;
    if (milliseconds < 1 || milliseconds > 255) return kInvalidParameter;
    return ftdi_set_latency_timer(open->context(), static_cast<unsigned char>(milliseconds)) < 0
               ? kIoError
               : kOk;
}

}  // namespace d2xx
