#pragma once
/// @file
/// A USB bus emulated at the libusb-1.0 API. The test program defines libusb's functions itself
/// (and exports them), so the system's unmodified libftdi1 talks to the bridges plugged in here.
///
/// Each bridge is an FTDI chip: device, configuration and string descriptors, an EEPROM, a
/// receive FIFO of kReceiveBufferSize bytes that the counter fills at a programmed rate (what does
/// not fit is dropped and counted), the kernel's serial driver bound to it, and every control
/// request it got. Failures are injected per bridge.
///
/// Time on the bus is emulated: it stands still until the test calls advance(). As it passes, the
/// chip answers the host with 64-byte packets, each led by two modem-status bytes: a full packet
/// as soon as the FIFO holds one, a short one (perhaps status only) each time the latency timer
/// runs out. The emulated host fills the bulk-in transfers the program has submitted, in order; a
/// short packet or a full buffer completes a transfer. Completed transfers reach the program only
/// on a thread of its own that handles its libusb session's events: in libusb_handle_events*()
/// (or the waiting libusb_bulk_transfer()), and, as libusb's synchronous calls do, in a
/// libusb_control_transfer() made while no other thread handles that session's events (holds
/// libusb's event lock). Emulated time waits for the program whenever the host has no transfer
/// left to fill while completions are due, and before advance() returns, so a test is the same on
/// any machine. holdUpReader() keeps completions from the program for a while, as a machine that
/// holds the program's event-handling thread up while it holds the event lock does;
/// holdUpReadersBetweenCalls() holds that thread up outside libusb, so that the program's
/// requests hand the completions over on their own thread. The host goes on filling what stays
/// queued.
///
/// The packet after the FIFO overflowed has the overrun bit (0x02) set in its second status byte,
/// as a real chip's; emptying the FIFO leaves that mark to come.

#include <cstdint>
#include <string>
#include <vector>

namespace fakeusb {

constexpr std::size_t kReceiveBufferSize = 256;
constexpr int kPacketSize = 64;
constexpr int kStatusBytes = 2;

enum class Chip { R, BM };

struct BridgeSetup {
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
    /// The device release number (bcdDevice), which tells the chip; 0: the chip's own (0x0600 for
    /// R, 0x0400 for BM). The EEPROM's layout follows `chip` whatever it says.
    std::uint16_t release = 0;
};

/// Free bytes left between the EEPROM's strings and after the last one.
struct EepromGaps {
    std::size_t afterManufacturer = 0;
    std::size_t afterProduct = 0;
};

/// A 128-byte EEPROM as the vendor's tools write it: header, the three strings as USB string
/// descriptors from 0x18 (R) or 0x14 (BM) on, the user area right after the serial number's, the
/// checksum word. With gaps, the strings are stored apart.
std::vector<std::uint8_t> makeEeprom(const BridgeSetup& bridgeSetup, EepromGaps gaps = {});

struct ControlRequest {
    std::uint8_t requestType;
    std::uint8_t request;
    std::uint16_t value;
    std::uint16_t index;
};

/// Where a bridge's count bytes went.
struct Traffic {
    std::uint64_t toSend = 0;       ///< what the last sendCounts() asked for
    std::uint64_t sent = 0;         ///< sent by the counter since the last sendCounts()
    std::uint64_t dropped = 0;      ///< lost because the FIFO was full
    std::uint64_t flushed = 0;      ///< discarded from the FIFO by the program's requests
    std::uint64_t buffered = 0;     ///< waiting in the FIFO now
    std::uint64_t inTransfers = 0;  ///< in transfers not yet handed back to the program
    std::uint64_t delivered = 0;    ///< in transfers handed back to the program
    std::uint64_t completions = 0;  ///< transfers handed back to the program
    std::uint64_t overruns = 0;     ///< packets sent with the overrun bit set
    /// Still on the way to the program.
    std::uint64_t onTheWay() const { return buffered + inTransfers; }
};

using BridgeId = int;

/// Plugs a bridge in, with makeEeprom(bridgeSetup) unless an EEPROM image is given.
BridgeId plug(const BridgeSetup& bridgeSetup, std::vector<std::uint8_t> eeprom = {});
/// The bridge is gone: its queued transfers complete with LIBUSB_TRANSFER_NO_DEVICE (and are
/// handled before this returns, as in advance()), later requests fail with LIBUSB_ERROR_NO_DEVICE,
/// its handles stay until closed.
void unplug(BridgeId bridge);
/// Unplugs every bridge and forgets them, every injected failure and every misuse; time starts
/// again at 0.
void reset();

/// Emulated time passes on the bus. Throws std::runtime_error when the program leaves a completed
/// transfer unhandled for ten seconds of real time.
void advance(double ms);
/// Emulated time since the last reset().
double nowMs();
/// From now on, for `ms` of emulated time, the bridge's completed transfers wait for the program.
/// Nothing but emulated time ends a hold-up: a program that closes the bridge within one waits.
void holdUpReader(BridgeId bridge, double ms);
/// From now on, for `ms` of emulated time, every thread that handles libusb events is held up
/// between two calls, holding no event lock: completions stay due, emulated time does not wait
/// for them, and a libusb_control_transfer() of the program hands them over on its own thread.
/// Returns once a thread is held up so for each libusb session with transfers on their way.
/// As with holdUpReader(), a program that closes a bridge within a hold-up waits.
void holdUpReadersBetweenCalls(double ms);
/// The bridge's completions handed over inside libusb_control_transfer().
std::uint64_t completionsHandledInRequests(BridgeId bridge);
/// Calls of libusb_handle_events*() that waited with no transfer of their session on its way, and
/// that only their time-out ended: a program that waits for such a call stalls for as long.
int idleEventWaitsTimedOut();

/// The next libusb_init() calls fail with that error; 0 lets them succeed again.
void failInit(int error);
void setOpenError(BridgeId bridge, int error);
void setClaimError(BridgeId bridge, int error);
/// EEPROM reads fail while set.
void failEepromReads(BridgeId bridge, bool fail);
/// Vendor requests with that request code, and that wValue unless `value` is -1, fail with
/// `error` (a libusb error code) while it is not 0.
void failRequests(BridgeId bridge, std::uint8_t request, int value, int error);
/// libusb_alloc_transfer() fails once, after `succeeding` more allocations have succeeded.
void failTransferAllocation(int succeeding);
/// A bulk-in submission to the bridge fails once with `error`, after `succeeding` more have
/// succeeded.
void failTransferSubmission(BridgeId bridge, int succeeding, int error);
/// The bulk-in transfer first in the bridge's queue ends now with `status` (a
/// libusb_transfer_status), holding what it has received; the program is let handle it, as in
/// advance(). Throws std::runtime_error when no transfer is queued.
void endTransfer(BridgeId bridge, int status);

/// The counter sends `total` count bytes at a steady rate, starting now.
void sendCounts(BridgeId bridge, double perMinute, std::uint64_t total);
Traffic traffic(BridgeId bridge);
/// Lets time pass, up to a minute, until the bridge has sent all its counts and they have reached
/// the program; false if they have not by then.
bool deliverAll(BridgeId bridge);

std::vector<ControlRequest> requests(BridgeId bridge);
void clearRequests(BridgeId bridge);
/// The modem control lines as last set (RTS starts high, as after power-up).
bool rtsHigh(BridgeId bridge);
int latencyMs(BridgeId bridge);
/// Whether the kernel's serial driver is bound to the bridge's interface.
bool kernelDriverBound(BridgeId bridge);
/// libusb handles open on the bridge.
int openHandles(BridgeId bridge);
/// Bulk-in transfers submitted to the bridge and not yet completed.
int transfersQueued(BridgeId bridge);
/// libusb sessions started and not yet ended.
int liveContexts();
/// Transfers allocated and not yet freed.
int liveTransfers();
/// What the program did against libusb's rules (a transfer freed, or its handle closed, while
/// the transfer was on its way), one line each.
std::vector<std::string> misuse();

}  // namespace fakeusb
