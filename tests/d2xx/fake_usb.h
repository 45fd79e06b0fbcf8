#pragma once
/// @file
/// A USB bus emulated at the libusb-1.0 API. The test program defines libusb's functions itself
/// (and exports them), so the system's unmodified libftdi1 talks to the bridges plugged in here.
///
/// Each bridge is an FTDI chip: device, configuration and string descriptors, an EEPROM, a
/// receive buffer of kReceiveBufferSize bytes that the counter fills at a programmed rate and
/// that bulk-in transfers empty (two modem-status bytes at the head of every 64-byte packet,
/// sent when a packet is full or the latency timer runs out), the kernel's serial driver bound to
/// it, and every control request it got. Failures are injected per bridge.

#include <cstdint>
#include <string>
#include <vector>

namespace fakeusb {

constexpr std::size_t kReceiveBufferSize = 256;

enum class Chip { R, BM };

struct BridgeSpec {
    Chip chip = Chip::R;
    std::uint16_t vendor = 0x0403;
    std::uint16_t product = 0x6001;
    std::string manufacturer = "FTDI";
    std::string description = "USB-QX770";
    std::string serial = "VN3A0042";  ///< empty: the bridge has no serial number
    std::uint8_t bus = 1;
    std::uint8_t address = 5;
    std::vector<std::uint8_t> userArea;  ///< the EEPROM's bytes after the last string
    int openError = 0;                   ///< libusb_open() fails with it, e.g. LIBUSB_ERROR_ACCESS
    int claimError = 0;  ///< claiming the interface fails with it, e.g. LIBUSB_ERROR_BUSY
};

/// A 128-byte EEPROM as the vendor's tools write it: header, the three strings as USB string
/// descriptors from 0x18 (R) or 0x14 (BM) on, the user area right after them, the checksum word.
std::vector<std::uint8_t> makeEeprom(const BridgeSpec& bridgeSetup);

struct ControlRequest {
    std::uint8_t requestType;
    std::uint8_t request;
    std::uint16_t value;
    std::uint16_t index;
};

/// Where a bridge's count bytes went.
struct Traffic {
    std::uint64_t toSend = 0;     ///< what the last sendCounts() asked for
    std::uint64_t sent = 0;       ///< put into the receive buffer by the counter, or dropped
    std::uint64_t delivered = 0;  ///< handed to the host by bulk-in transfers
    std::uint64_t dropped = 0;    ///< lost because the receive buffer was full
    std::uint64_t flushed = 0;    ///< discarded by purge requests
    std::size_t buffered = 0;     ///< waiting in the receive buffer now
    /// The longest time, since the last sendCounts(), between two reads that took counts.
    double longestUnreadMs = 0;
};

using BridgeId = int;

/// Plugs a bridge in, with makeEeprom(bridgeSetup) unless an EEPROM image is given.
BridgeId plug(const BridgeSpec& bridgeSetup, std::vector<std::uint8_t> eeprom = {});
/// The bridge is gone: its transfers fail with LIBUSB_ERROR_NO_DEVICE, its handles stay until
/// closed.
void unplug(BridgeId bridge);
/// Unplugs every bridge and forgets them, and every injected failure.
void reset();

/// The next libusb_init() calls fail with that error; 0 lets them succeed again.
void failInit(int error);
void setOpenError(BridgeId bridge, int error);
void setClaimError(BridgeId bridge, int error);
/// EEPROM reads fail while set.
void failEepromReads(BridgeId bridge, bool fail);

/// The counter sends `total` count bytes at a steady rate, starting now.
void sendCounts(BridgeId bridge, double perMinute, std::uint64_t total);
Traffic traffic(BridgeId bridge);
/// Waits, up to ten seconds, until the bridge has sent all its counts and handed them over;
/// false if it has not by then.
bool waitUntilDelivered(BridgeId bridge);

std::vector<ControlRequest> requests(BridgeId bridge);
void clearRequests(BridgeId bridge);
/// The modem control lines as last set (RTS starts high, as after power-up).
bool rtsHigh(BridgeId bridge);
int latencyMs(BridgeId bridge);
/// Whether the kernel's serial driver is bound to the bridge's interface.
bool kernelDriverBound(BridgeId bridge);
/// libusb handles open on the bridge.
int openHandles(BridgeId bridge);
/// libusb sessions started and not yet ended.
int liveContexts();

}  // namespace fakeusb
