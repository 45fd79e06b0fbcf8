#pragma once
/// @file
/// The driver of real bridges: every FTDI bridge (vendor 0x0403) on the USB bus, reached through
/// libftdi1 and libusb-1.0.
///
/// The list that countDevices() takes stays until the next countDevices(); listDevices() and
/// open() refer to it. open() empties the bridge's receive buffer and sets its latency timer, then
/// keeps bulk-in transfers queued on it (ReadingLayout), whose completions are counted on a thread
/// of the bridge's own (see below for when the caller's thread takes them): the bridge goes on
/// sending while the program is held up, for 2 s at 600,000 counts per minute before its own
/// buffer of 256 bytes overflows (longer at lower rates).
/// Counts the bridge had to drop are lost; each time that begins, one line on the diagnostics says
/// so at the next queueStatus().
/// queueStatus() gives the bytes received since the last purge(); a purge of the receive side
/// takes what the last queueStatus() reported (everything received, without one since the last
/// purge) and leaves what is still on its way for the next, so each byte is counted once. The COM
/// port number of a bridge is its USB bus number times 1000 plus its device address, so it stays
/// the same while the bridge stays plugged in.
/// All calls are meant for one thread. A call that makes a request of the bridge (line speed,
/// latency timer, purge of the transmit side, speaker, the EEPROM, and queueStatus(), which asks
/// for the modem status to notice an unplugged bridge at once) waits for its answer: a bridge that
/// stops answering holds the caller up to 200 ms for each request, and open() for each of its own.
/// While a request waits, libusb has it handle the bridge's USB events unless the reader is doing
/// so (then it waits for the reader to hand its answer over), so the transfers' completions run on
/// the caller's thread now and then. close() waits for the queued transfers to be cancelled.

#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "driver.h"

struct ftdi_context;
struct libusb_device;

namespace d2xx {

/// How an open bridge is read. A bulk-in transfer completes when a packet fills it or a short
/// packet ends it, and only then do its counts reach the program; the bridge sends a packet as soon
/// as it holds 62 bytes, or what it holds (perhaps nothing) when its latency timer runs out. So the
/// three are chosen together:
/// - one 64-byte packet a transfer: every packet completes one, so a reading lags the counter by
///   less than a packet's 62 counts at any rate, never by a transfer's worth;
/// - the latency timer: idle, the bridge sends a packet of status bytes, and the reader wakes,
///   1000 / latencyMs times a second, 62.5 at 16 ms;
/// - the queued transfers: at the counter's top rate every 62 counts fill one, so they and the
///   bridge's 256 bytes cover a reader held up for 2 s; at lower rates each latency period ends
///   one, so they cover 319 × 16 ms, 5.1 s, before the bridge's own buffer begins to fill.
struct ReadingLayout {
    static constexpr int kTopRateBytesPerSecond = 10000;  ///< 600,000 counts a minute
    static constexpr int kHoldUpCoveredMs = 2000;         ///< at the top rate
    static constexpr int kBridgeBufferBytes = 256;
    static constexpr int kCountsPerPacket = 62;  ///< a 64-byte packet less its 2 status bytes
    static constexpr int kBytesToHold =
        kTopRateBytesPerSecond * kHoldUpCoveredMs / 1000 - kBridgeBufferBytes;
    /// 319 transfers of one packet.
    static constexpr int kTransfersForTheTopRate =
        (kBytesToHold + kCountsPerPacket - 1) / kCountsPerPacket;

    std::uint32_t latencyMs = kLatencyTimerMs;      ///< 1 to 255
    int packetsPerTransfer = 1;                     ///< of the bridge's largest; at least 1
    int queuedTransfers = kTransfersForTheTopRate;  ///< at least 1
};

/// Where the driver of real bridges looks for what it cannot ask the bridge, and where it says
/// why a bridge could not be used.
struct FtdiDriverOptions {
    /// The sysfs folder of USB devices: a bridge that may not be opened is listed under the
    /// product text found there.
    std::string sysfsDevices = "/sys/bus/usb/devices";
    /// Receives one line for each bridge that could not be opened or read, with libusb's reason,
    /// and one each time an open bridge's buffer overflowed.
    std::ostream* diagnostics = nullptr;  ///< null: standard error
    ReadingLayout reading;
};

class FtdiDriver : public Driver {
  public:
    static constexpr Status kInvalidHandle = 1;
    static constexpr Status kDeviceNotFound = 2;
    static constexpr Status kDeviceNotOpened = 3;
    static constexpr Status kIoError = 4;
    static constexpr Status kEepromReadFailed = 11;
    static constexpr Status kOtherError = 18;
    /// The name of the thread that receives an open bridge's bytes, as top and ps show it.
    static constexpr const char* kReaderThreadName = "usb-qx770 read";

    explicit FtdiDriver(FtdiDriverOptions options = {});
    /// Closes every bridge still open.
    ~FtdiDriver() override;
    FtdiDriver(const FtdiDriver&) = delete;
    FtdiDriver& operator=(const FtdiDriver&) = delete;

    /// Scans the bus afresh.
    Status countDevices(std::uint32_t* count) override;
    Status listDevices(std::uint8_t* records, std::uint32_t* count) override;
    Status open(std::int32_t position, Handle* handle) override;
    Status comPortNumber(Handle handle, std::int32_t* port) override;
    /// Releases the handle, also when its bridge has been unplugged.
    Status close(Handle handle) override;
    Status setLineSpeed(Handle handle, std::uint32_t baud) override;
    Status deviceInformation(Handle handle, std::uint32_t* type, std::uint32_t* id, char* serial,
                             char* description, void* reserved) override;
    /// The EEPROM's user area, which begins right after the serial number's string descriptor.
    Status readConfigArea(Handle handle, std::uint8_t* buffer, std::uint32_t size,
                          std::uint32_t* bytesRead) override;
    /// Fails once the bridge has gone.
    Status queueStatus(Handle handle, std::uint32_t* waiting) override;
    Status purge(Handle handle, std::uint32_t mask) override;
    /// The speaker sounds while RTS is cleared.
    Status speakerOn(Handle handle) override;
    Status speakerOff(Handle handle) override;
    Status setLatencyTimer(Handle handle, std::uint32_t milliseconds) override;

    /// Bridges open now.
    std::size_t openHandles() const { return open_.size(); }

  private:
    class OpenBridge;

    /// One bridge of the last scan.
    struct Listed {
        libusb_device* device = nullptr;  ///< one reference held
        std::string description;
        std::string serial;
        std::uint32_t id = 0;    ///< vendor << 16 | product
        std::uint32_t type = 0;  ///< the chip, numbered as the vendor's driver does
    };

    bool startScanContext();
    void releaseList();
    /// Product text and serial number from sysfs, for a bridge that may not be opened.
    bool readSysfsStrings(libusb_device* device, std::string& product, std::string& serial) const;
    OpenBridge* bridge(Handle handle);
    std::ostream& diagnostics() const;

    FtdiDriverOptions options_;
    ftdi_context* scan_ = nullptr;  ///< the context whose libusb session enumerates the bus
    bool scanFailureReported_ = false;
    std::vector<Listed> listed_;
    std::map<Handle, std::unique_ptr<OpenBridge>> open_;
    Handle nextHandle_ = 1;
};

}  // namespace d2xx
