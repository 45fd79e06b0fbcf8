#include "ftdi_driver.h"

#include <ftdi.h>
#include <libusb.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <condition_variable>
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

// Bounds how long one read of the reader keeps the context when a bridge stops answering; a
// working bridge answers within its latency period.
constexpr int kReadTimeoutMs = 200;

// EEPROM layout: string descriptor lengths (in bytes) at 0x0F, 0x11 and 0x13, the strings from
// 0x18 on R-type chips and 0x14 on the older AM and BM ones, a checksum word at the end.
constexpr int kEepromReadSize = 256;
constexpr int kManufacturerLength = 0x0F;
constexpr int kProductLength = 0x11;
constexpr int kSerialLength = 0x13;
constexpr int kStringsStartR = 0x18;
constexpr int kStringsStartAmBm = 0x14;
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

// ftdi_read_data() passes libusb's error codes on; its own codes say less.
std::string readFailureReason(int result, ftdi_context* context) {
    if (result <= LIBUSB_ERROR_IO && result >= LIBUSB_ERROR_OTHER) return libusb_strerror(result);
    const char* text = ftdi_get_error_string(context);
    return text ? text : "unknown error";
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

std::string firstLineOf(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

}  // namespace

/// One open bridge: its libftdi context, shared by the caller and the reader under one mutex.
/// The reader keeps the context between its reads unless a caller is waiting for it.
class FtdiDriver::OpenBridge {
  public:
    OpenBridge(ftdi_context* context, const Listed& listed, std::int32_t port)
        : serial(listed.serial),
          description(listed.description),
          type(listed.type),
          id(listed.id),
          port(port),
          context_(context) {}

    ~OpenBridge() {
        {
            Turn turn(*this);
            stopping_ = true;
        }
        if (reader_.joinable()) reader_.join();
        ftdi_usb_close(context_);
        ftdi_free(context_);
    }

    OpenBridge(const OpenBridge&) = delete;
    OpenBridge& operator=(const OpenBridge&) = delete;

    void startReading() {
        reader_ = std::thread([this] { readUntilStopped(); });
    }

    /// Runs call(context) while the reader waits; its result is the call's.
    template <typename Call>
    Status withContext(Call&& call) {
        Turn turn(*this);
        return call(context_);
    }

    /// The bytes received since the open or the last purge of the receive side; fails once the
    /// bridge has gone, giving the reason.
    Status waitingCounts(std::uint32_t* waiting, std::string& failure) {
        Turn turn(*this);
        if (readerFailure_.empty()) {
            unsigned short modemStatus = 0;
            if (ftdi_poll_modem_status(context_, &modemStatus) < 0)
                readerFailure_ = ftdi_get_error_string(context_);
        }
        if (!readerFailure_.empty()) {
            if (!failureReported_) failure = readerFailure_;
            failureReported_ = true;
            return kIoError;
        }
        *waiting = received_;
        return kOk;
    }

    /// Flushes the bridge's buffers; a flush of the receive side starts the count again.
    Status purge(std::uint32_t mask) {
        Turn turn(*this);
        int result = 0;
        if ((mask & (kPurgeReceive | kPurgeTransmit)) == (kPurgeReceive | kPurgeTransmit))
            result = ftdi_tcioflush(context_);
        else if (mask & kPurgeReceive)
            result = ftdi_tciflush(context_);
        else if (mask & kPurgeTransmit)
            result = ftdi_tcoflush(context_);
        if (result < 0) return kIoError;
        if (mask & kPurgeReceive) received_ = 0;
        return kOk;
    }

    const std::string serial;
    const std::string description;
    const std::uint32_t type;
    const std::uint32_t id;
    const std::int32_t port;

  private:
    /// Holds the context for a caller: the reader steps aside at its next read.
    class Turn {
      public:
        explicit Turn(OpenBridge& bridge) : bridge_(bridge) {
            bridge_.callersWaiting_.fetch_add(1);
            lock_ = std::unique_lock<std::mutex>(bridge_.mutex_);
            bridge_.callersWaiting_.fetch_sub(1);
        }
        ~Turn() {
            lock_.unlock();
            bridge_.turnOver_.notify_all();
        }
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;

      private:
        OpenBridge& bridge_;
        std::unique_lock<std::mutex> lock_;
    };

    void readUntilStopped() {
        std::vector<unsigned char> rest(4096);
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            turnOver_.wait(lock, [this] { return stopping_ || callersWaiting_.load() == 0; });
            if (stopping_) return;
            // Asking for one byte makes one USB transfer at most; whatever else that transfer
            // brought waits in libftdi's buffer and is counted at once.
            unsigned char first = 0;
            const int result = ftdi_read_data(context_, &first, 1);
            if (result == LIBUSB_ERROR_TIMEOUT || result == 0) continue;
            if (result < 0) {
                readerFailure_ = readFailureReason(result, context_);
                return;
            }
            const unsigned int buffered = context_->readbuffer_remaining;
            if (buffered > rest.size()) rest.resize(buffered);
            if (buffered > 0) ftdi_read_data(context_, rest.data(), static_cast<int>(buffered));
            const std::uint64_t sum = std::uint64_t{received_} + 1 + buffered;
            received_ = static_cast<std::uint32_t>(
                std::min<std::uint64_t>(sum, std::numeric_limits<std::uint32_t>::max()));
        }
    }

    ftdi_context* const context_;
    std::mutex mutex_;  ///< guards the context and everything below
    std::condition_variable turnOver_;
    std::atomic<int> callersWaiting_{0};
    bool stopping_ = false;
    std::uint32_t received_ = 0;
    std::string readerFailure_;  ///< why reading stopped; empty while it goes on
    bool failureReported_ = false;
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
    if (ftdi_usb_open_dev(context, listed.device) < 0) {
        diagnostics() << kPrefix << "cannot open the bridge " << whereOnBus(listed.device) << " ("
                      << listed.description << "): " << openFailureReason(context, listed.device)
                      << '\n';
        ftdi_free(context);
        return kDeviceNotOpened;
    }
    context->usb_read_timeout = kReadTimeoutMs;

    const std::int32_t port = libusb_get_bus_number(listed.device) * kPortsPerBus +
                              libusb_get_device_address(listed.device);
    auto opened = std::make_unique<OpenBridge>(context, listed, port);
    opened->startReading();
    if (nextHandle_ == 0) ++nextHandle_;
    *handle = nextHandle_++;
    open_[*handle] = std::move(opened);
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
    return open->withContext([baud](ftdi_context* context) {
        return ftdi_set_baudrate(context, static_cast<int>(baud)) < 0 ? kInvalidBaudRate : kOk;
    });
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
    return open->withContext([&](ftdi_context* context) {
        unsigned char eeprom[kEepromReadSize] = {};
        if (ftdi_read_eeprom(context) < 0 ||
            ftdi_get_eeprom_buf(context, eeprom, sizeof eeprom) < 0)
            return kEepromReadFailed;
        int eepromSize = 0;
        ftdi_get_eeprom_value(context, CHIP_SIZE, &eepromSize);
        const bool rType = context->type == TYPE_R;
        // An erased EEPROM has no size libftdi can tell; R-type chips have the internal one.
        if (rType || eepromSize <= 0 || eepromSize > kEepromReadSize)
            eepromSize = kInternalEepromSize;
        const int start = (rType ? kStringsStartR : kStringsStartAmBm) +
                          eeprom[kManufacturerLength] + eeprom[kProductLength] +
                          eeprom[kSerialLength];
        const int available = std::max(0, eepromSize - kChecksumSize - start);
        const std::uint32_t n = std::min<std::uint32_t>(size, available);
        std::copy_n(eeprom + start, n, buffer);
        *bytesRead = n;
        return kOk;
    });
}

Status FtdiDriver::queueStatus(Handle handle, std::uint32_t* waiting) {
    OpenBridge* open = bridge(handle);
    if (!open) return kInvalidHandle;
    std::string failure;
    const Status status = open->waitingCounts(waiting, failure);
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
    return open->withContext(
        [](ftdi_context* context) { return ftdi_setrts(context, 0) < 0 ? kIoError : kOk; });
}

Status FtdiDriver::speakerOff(Handle handle) {
    OpenBridge* open = bridge(handle);
    if (!open) return kInvalidHandle;
    return open->withContext(
        [](ftdi_context* context) { return ftdi_setrts(context, 1) < 0 ? kIoError : kOk; });
}

Status FtdiDriver::setLatencyTimer(Handle handle, std::uint32_t milliseconds) {
    OpenBridge* open = bridge(handle);
    if (!open) return kInvalidHandle;
    if (milliseconds < 1 || milliseconds > 255) return kInvalidParameter;
    return open->withContext([milliseconds](ftdi_context* context) {
        return ftdi_set_latency_timer(context, static_cast<unsigned char>(milliseconds)) < 0
                   ? kIoError
                   : kOk;
    });
}

}  // namespace d2xx
