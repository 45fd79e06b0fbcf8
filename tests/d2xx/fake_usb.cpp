/*
 * Emulates in process the libusb-1.0 calls a USB serial driver makes, over simulated bridges and a
 * simulated microsecond clock. Tests plug bridges, set a count rate with sendCounts and move time
 * with advance(). Each step, every bridge's serve() fills queued bulk-in transfers from its FIFO
 * and completes them by deadline, full packet, overflow or latency timer. Completed transfers wait
 * in the completed list until a program thread takes them, in
 * libusb_handle_events_timeout_completed or a synchronous control request, and runs their
 * callbacks with the bus unlocked. advance() and the other hand-over points block in
 * letTheProgramHandle until every due completion is handled, throwing after ten real seconds.
 * busMutex guards the shared state; completionsDue wakes the program's threads, handled wakes the
 * test thread, and misuse() reports misuses such as freeing a transfer on its way.
 */
#include "fake_usb.h"

#include <libusb.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace {

using fakeusb::kPacketSize;
using fakeusb::kStatusBytes;
using RealClock = std::chrono::steady_clock;

// Every packet starts with these two status bytes; sendPacket sets kOverrunError in its copy of
// the second byte when counts were dropped.
constexpr std::uint8_t kModemStatus[kStatusBytes] = {0x01, 0x60};
constexpr std::uint8_t kOverrunError = 0x02;  // in the second status byte
// Each count the bridge sends is one byte of this value.
constexpr std::uint8_t kCountByte = 0x55;
// The EEPROM is 128 bytes, and makeEeprom writes its checksum into the last two.
constexpr std::size_t kEepromSize = 128;
// A bridge uses this latency timer until a kSetLatencyTimer request changes it.
constexpr int kDefaultLatencyMs = 16;
constexpr std::uint16_t kRtsMask = 0x0200;
constexpr std::uint16_t kRtsHigh = 0x0002;
// advance() moves the clock at most this far at a time, so deadlines and the latency timer are met
// to within 100 µs.
constexpr std::int64_t kStepUs = 100;
// This is real time, not simulated: how long letTheProgramHandle and holdUpReadersBetweenCalls
// wait for the program's threads before throwing.
constexpr auto kProgramGivesUpAfter = std::chrono::seconds(10);

// Vendor requests of FTDI bridges.
constexpr std::uint8_t kReset = 0x00;
constexpr std::uint8_t kModemControl = 0x01;
constexpr std::uint8_t kSetLatencyTimer = 0x09;
constexpr std::uint8_t kPollModemStatus = 0x05;
constexpr std::uint8_t kReadEeprom = 0x90;
// These are kReset values; answerRequest empties the bridge's receive FIFO for either of them.
constexpr std::uint16_t kResetSio = 0;
constexpr std::uint16_t kFlushReceive = 2;  // the chip's buffer towards the host

struct Bridge;

// What the emulated host knows of one transfer.
struct TransferState {
    // Idle after allocation and after handling. Queued, for bulk-in only, until serve, complete or
    // cancel ends it. Completed until a thread takes it, and Handling while its callback runs.
    // Bulk-out goes from Idle straight to Completed.
    enum class Stage { Idle, Queued, Completed, Handling };
    Stage stage = Stage::Idle;
    std::shared_ptr<Bridge> bridge;
    libusb_context* context = nullptr;
    libusb_device_handle* handle = nullptr;
    bool waited = false;          // a libusb_bulk_transfer() waits for it; it has no callback
    std::int64_t deadlineUs = 0;  // 0: no time-out
    // Count bytes in the transfer not yet handed to the program; handOver moves them from
    // inTransfers to delivered.
    std::uint64_t countBytes = 0;
};

// Guards the globals below and the state of the bridges.
std::mutex busMutex;
std::condition_variable completionsDue;  // for the program's threads
std::condition_variable handled;         // for advance()
std::int64_t nowUs = 0;
// An entry is made by libusb_alloc_transfer and erased by libusb_free_transfer.
std::map<libusb_transfer*, TransferState> transfers;
std::deque<libusb_transfer*> completed;  // in the order they completed
// While this is above 0, advance() and the other waits treat the program as still busy.
int callbacksRunning = 0;
// Set by complete(); when it is set, advance() wakes program threads once per step.
bool newCompletions = false;
std::vector<std::string> misuses;
// Threads that handle libusb events are held up between two calls until then.
std::int64_t readersHeldUntilUs = 0;
int eventLocksHeld = 0;  // sessions whose events a thread handles now
// Counts event-handling waits that timed out with none of their session's transfers in flight.
int idleWaitsTimedOut = 0;
// Each allocation counts this down; the allocation that finds 0 fails, and the count becomes -1.
int allocationsBeforeFailure = -1;  // -1: none fails

// During a between-calls hold-up no program thread can take completions, so advance() must not
// wait for one.
bool readersHeldBetweenCalls() {
    return nowUs < readersHeldUntilUs;
}

struct Bridge {
    fakeusb::BridgeSetup bridgeSetup;
    std::vector<std::uint8_t> eeprom;
    bool plugged = true;
    bool kernelDriverBound = true;
    bool claimed = false;
    bool failEepromReads = false;
    bool rtsHigh = true;
    // A short packet leaves only after this many milliseconds have passed since the last packet.
    int latencyMs = kDefaultLatencyMs;
    int openHandles = 0;
    std::vector<fakeusb::ControlRequest> requests;
    // Counts the bridge sends per minute, measured from sendingSinceUs.
    double perMinute = 0;
    std::int64_t sendingSinceUs = 0;
    fakeusb::Traffic traffic;
    std::int64_t lastPacketUs = 0;
    bool overran = false;  // the FIFO dropped counts since the last packet
    // Until this time, holdUpReader keeps this bridge's completions from being due.
    std::int64_t heldUntilUs = 0;
    std::deque<libusb_transfer*> queued;  // bulk-in, in the order submitted
    int timedQueued = 0;                  // of them with a time-out
    int awaiting = 0;                     // completed, not yet handed to the program
    // Completions of this bridge that ran inside libusb_control_transfer.
    std::uint64_t completionsInRequests = 0;
    // A failRequests rule: a matching control request returns error instead of being answered.
    struct FailingRequest {
        std::uint8_t request;
        int value;  // -1: any
        int error;
    };
    std::vector<FailingRequest> failingRequests;
    // Counted down like allocationsBeforeFailure, but for bulk-in submissions only; the failing
    // submission returns submissionError.
    int submissionsBeforeFailure = -1;  // -1: none fails
    int submissionError = 0;

    // Moves the counts sent since the last look into the FIFO, dropping what does not fit.
    void catchUp() {
        // sent counts up from the time of sendCounts: due = perMinute × elapsed µs / 60e6, capped
        // at toSend. At 600 a minute, 1.5 s after sendCounts 15 are due; if 10 were already sent,
        // 5 more join buffered. What exceeds kReceiveBufferSize counts as dropped and marks the
        // next packet as overrun.
        if (traffic.sent >= traffic.toSend || perMinute <= 0) return;
        const double elapsedUs = static_cast<double>(nowUs - sendingSinceUs);
        const std::uint64_t due = std::min<std::uint64_t>(
            traffic.toSend, static_cast<std::uint64_t>(perMinute * elapsedUs / 60e6));
        if (due <= traffic.sent) return;
        traffic.buffered += due - traffic.sent;
        traffic.sent = due;
        if (traffic.buffered > fakeusb::kReceiveBufferSize) {
            traffic.dropped += traffic.buffered - fakeusb::kReceiveBufferSize;
            traffic.buffered = fakeusb::kReceiveBufferSize;
            overran = true;
        }
    }

    void flushReceive() {
        // Catches up first, so counts sent up to now are flushed rather than arriving after the
        // flush.
        catchUp();
        traffic.flushed += traffic.buffered;
        traffic.buffered = 0;
    }

    bool holdsCompletions() const { return nowUs < heldUntilUs; }

    // The host has nothing to fill while the program has transfers to hand back: it waits for
    // the program, which in truth takes microseconds.
    bool waitsForTheProgram() const {
        // With nothing queued and completions awaiting, passing time changes nothing until the
        // program resubmits, so advance() waits for the program in that step.
        return plugged && queued.empty() && awaiting > 0 && !holdsCompletions();
    }

    // Removes the transfer from this bridge's queue, keeps timedQueued in step, and appends the
    // transfer to completed, so threads take completions in the order they happened.
    void complete(libusb_transfer* transfer, libusb_transfer_status status) {
        queued.erase(std::find(queued.begin(), queued.end(), transfer));
        transfer->status = status;
        TransferState& state = transfers[transfer];
        if (state.deadlineUs != 0) --timedQueued;
        state.stage = TransferState::Stage::Completed;
        completed.push_back(transfer);
        ++awaiting;
        newCompletions = true;
    }

    // One packet into the transfer at the head of the queue: `data` count bytes after the status.
    void sendPacket(libusb_transfer* transfer, std::size_t data) {
        // Writes after what the transfer already holds, so several full packets add up in one
        // transfer, each kStatusBytes plus data long.
        unsigned char* at = transfer->buffer + transfer->actual_length;
        std::memcpy(at, kModemStatus, kStatusBytes);
        if (overran) {
            at[1] |= kOverrunError;
            ++traffic.overruns;
            overran = false;
        }
        std::memset(at + kStatusBytes, kCountByte, data);
        transfer->actual_length += kStatusBytes + static_cast<int>(data);
        // The counts leave the FIFO and stay in inTransfers until handOver delivers them.
        traffic.buffered -= data;
        traffic.inTransfers += data;
        transfers[transfer].countBytes += data;
        lastPacketUs = nowUs;
    }

    // The chip answers the host's requests for the transfers queued.
    void serve() {
        // An unplugged bridge neither times out transfers nor fills them; unplugged() has already
        // failed its queue.
        if (!plugged) return;
        catchUp();
        // The deadline pass runs only while some queued transfer has a deadline. The iterator
        // moves on before complete() erases the transfer.
        for (auto it = queued.begin(); timedQueued > 0 && it != queued.end();) {
            libusb_transfer* transfer = *it++;
            const TransferState& state = transfers[transfer];
            if (state.deadlineUs != 0 && nowUs >= state.deadlineUs)
                complete(transfer, LIBUSB_TRANSFER_TIMED_OUT);
        }
        constexpr std::size_t kFullData = kPacketSize - kStatusBytes;
        // Only the head of the queue is filled. A full packet needs kPacketSize of room, and with
        // less the transfer ends as an overflow. After a full packet, the transfer ends once less
        // than a packet's room remains, so a transfer three packets long ends after its third
        // packet, with room 0.
        while (!queued.empty()) {
            libusb_transfer* transfer = queued.front();
            const int room = transfer->length - transfer->actual_length;
            if (traffic.buffered >= kFullData) {
                if (room < kPacketSize) {
                    complete(transfer, LIBUSB_TRANSFER_OVERFLOW);
                    continue;
                }
                sendPacket(transfer, kFullData);
                if (room - kPacketSize < kPacketSize) complete(transfer, LIBUSB_TRANSFER_COMPLETED);
                continue;
            }
            // With less than a full packet buffered, the chip waits for the latency timer. It then
            // sends what it has, which may be status bytes only, and ends the transfer.
            if (nowUs - lastPacketUs < std::int64_t{latencyMs} * 1000 || room < kStatusBytes) break;
            sendPacket(transfer, std::min<std::size_t>(traffic.buffered, static_cast<std::size_t>(
                                                                             room - kStatusBytes)));
            complete(transfer, LIBUSB_TRANSFER_COMPLETED);
        }
    }

    // The bridge is gone: what was queued comes back failed.
    void unplugged() {
        plugged = false;
        while (!queued.empty()) complete(queued.front(), LIBUSB_TRANSFER_NO_DEVICE);
    }
};

std::map<fakeusb::BridgeId, std::shared_ptr<Bridge>> bridges;
fakeusb::BridgeId nextBridge = 1;
int initError = 0;
int contexts = 0;

// An unknown id gives nullptr; most calls below then do nothing or return an empty value, while
// endTransfer throws.
std::shared_ptr<Bridge> find(fakeusb::BridgeId id) {
    const auto it = bridges.find(id);
    return it == bridges.end() ? nullptr : it->second;
}

bool due(libusb_transfer* transfer) {
    // A completion is due unless holdUpReader holds its bridge.
    return !transfers[transfer].bridge->holdsCompletions();
}

// The program still has work while a callback runs or a due completion waits. During a
// between-calls hold-up no program thread can come, so waiting would only time out.
bool completionsWaitForTheProgram() {
    if (callbacksRunning > 0) return true;
    // Only a request of the program hands them over now.
    if (readersHeldBetweenCalls()) return false;
    return std::any_of(completed.begin(), completed.end(), due);
}

// Waits until the program has handled every completion due.
void letTheProgramHandle(std::unique_lock<std::mutex>& lock) {
    // busMutex must be held through lock. wait_for releases it while program threads take
    // completions, and the call throws when ten real seconds pass with work left.
    if (!completionsWaitForTheProgram()) return;
    completionsDue.notify_all();
    if (!handled.wait_for(lock, kProgramGivesUpAfter,
                          [] { return !completionsWaitForTheProgram(); }))
        throw std::runtime_error("the program left a completed USB transfer unhandled");
}

// Hands a transfer's count bytes to the program.
void handOver(TransferState& state) {
    // Count bytes move from inTransfers to delivered when the program receives the transfer, not
    // when the chip fills it.
    state.bridge->traffic.inTransfers -= state.countBytes;
    state.bridge->traffic.delivered += state.countBytes;
    ++state.bridge->traffic.completions;
    state.countBytes = 0;
}

void putUtf16String(std::vector<std::uint8_t>& eeprom, std::size_t& at, const std::string& text,
                    std::size_t offsetField) {
    // length covers two header bytes and two bytes per character, so "AB" takes 6. The field at
    // offsetField gets the string's offset with its top bit set, followed by the length. Each
    // character goes in the low byte of its pair, and the high byte keeps the 0 from the fill. The
    // string must end before the two checksum bytes, or the call throws.
    const std::size_t length = 2 + 2 * text.size();
    if (at + length > kEepromSize - 2) throw std::length_error("strings too long for the EEPROM");
    eeprom[offsetField] = static_cast<std::uint8_t>(0x80 | at);
    eeprom[offsetField + 1] = static_cast<std::uint8_t>(length);
    eeprom[at] = static_cast<std::uint8_t>(length);
    eeprom[at + 1] = LIBUSB_DT_STRING;
    for (std::size_t i = 0; i < text.size(); ++i) eeprom[at + 2 + 2 * i] = text[i];
    at += length;
}

}  // namespace

// One is made for each libusb_init. devices keeps one libusb_device per bridge, so repeated device
// lists return the same pointers.
struct libusb_context {
    std::map<fakeusb::BridgeId, libusb_device*> devices;
    bool eventsLocked = false;  // a thread handles the session's events
    bool interrupted = false;   // libusb_interrupt_event_handler() not yet taken
    int threadsHeldUp = 0;      // in libusb_handle_events*(), held up before the call
};

struct libusb_device {
    libusb_context* context;
    fakeusb::BridgeId id;
    std::shared_ptr<Bridge> bridge;
    // List entries, libusb_ref_device and each open handle add one reference; unrefLocked deletes
    // the device when the count reaches 0.
    int references;
};

struct libusb_device_handle {
    libusb_device* device;
    bool autoDetach = false;
    // Set by a successful claim; close and release clear the bridge's claim through it.
    bool claimed = false;
    // Set when the claim itself unbound the kernel driver, so that only this handle's release
    // binds it again.
    bool detachedKernelDriver = false;
};

namespace {

// Must be called with busMutex held. The device leaves its context's cache only if the context
// still exists, since libusb_exit nulls the context of each device it leaves behind.
void unrefLocked(libusb_device* device) {
    if (--device->references > 0) return;
    if (device->context) device->context->devices.erase(device->id);
    delete device;
}

// A release set in the setup wins; otherwise the chip kind picks the default.
std::uint16_t releaseOf(const fakeusb::BridgeSetup& bridgeSetup) {
    if (bridgeSetup.release != 0) return bridgeSetup.release;
    return bridgeSetup.chip == fakeusb::Chip::R ? 0x0600 : 0x0400;
}

void lockEvents(libusb_context* context) {
    // eventLocksHeld totals the sessions whose events some thread handles;
    // holdUpReadersBetweenCalls waits for it to reach 0.
    context->eventsLocked = true;
    ++eventLocksHeld;
}

void unlockEvents(libusb_context* context) {
    context->eventsLocked = false;
    --eventLocksHeld;
    // Wakes threads waiting in libusb_handle_events for the event lock to come free, and the test
    // thread in its own waits.
    completionsDue.notify_all();
    handled.notify_all();
}

// A transfer of the session is queued, completed or being handled.
bool inFlight(const libusb_context* context) {
    // Used only to decide whether a timed-out event wait counts as idle.
    return std::any_of(transfers.begin(), transfers.end(), [context](const auto& entry) {
        return entry.second.context == context && entry.second.stage != TransferState::Stage::Idle;
    });
}

// Takes the session's completions that are due, in the order they completed.
std::vector<libusb_transfer*> takeDueCompletions(const libusb_context* context) {
    // Waited transfers are left for the libusb_bulk_transfer that waits on them, and held ones are
    // left for later. Each transfer taken lowers its bridge's awaiting.
    std::vector<libusb_transfer*> batch;
    for (auto it = completed.begin(); it != completed.end();) {
        TransferState& state = transfers[*it];
        if (state.context == context && !state.waited && due(*it)) {
            batch.push_back(*it);
            --state.bridge->awaiting;
            it = completed.erase(it);
        } else {
            ++it;
        }
    }
    return batch;
}

// Hands the transfers to the program and runs their callbacks on this thread, the bus unlocked
// meanwhile.
void runCallbacks(std::unique_lock<std::mutex>& lock, const std::vector<libusb_transfer*>& batch) {
    // The whole batch is marked and handed over before any callback runs, and callbacksRunning
    // covers all of it, so advance() keeps waiting until the last callback returns.
    for (libusb_transfer* transfer : batch) {
        TransferState& state = transfers[transfer];
        state.stage = TransferState::Stage::Handling;
        handOver(state);
    }
    callbacksRunning += static_cast<int>(batch.size());
    for (libusb_transfer* transfer : batch) {
        // The bus is unlocked around each callback so the callback can resubmit, cancel or free
        // transfers, which lock it again. The free flag is read beforehand because the callback
        // may change the transfer.
        lock.unlock();
        const bool freeAfter = (transfer->flags & LIBUSB_TRANSFER_FREE_TRANSFER) != 0;
        if (transfer->callback) transfer->callback(transfer);
        if (freeAfter) libusb_free_transfer(transfer);
        lock.lock();
        // The callback may have freed the transfer or resubmitted it, so only a transfer still
        // Handling goes back to Idle.
        const auto it = transfers.find(transfer);
        if (it != transfers.end() && it->second.stage == TransferState::Stage::Handling)
            it->second.stage = TransferState::Stage::Idle;
        --callbacksRunning;
    }
    handled.notify_all();
}

}  // namespace

namespace fakeusb {

// Lays out a 128-byte EEPROM: four little-endian words, a few fixed bytes, the three strings with
// their pointer fields, the user area, and a checksum over every earlier word.
std::vector<std::uint8_t> makeEeprom(const BridgeSetup& bridgeSetup, EepromGaps gaps) {
    std::vector<std::uint8_t> eeprom(kEepromSize, 0);
    const std::uint16_t release = releaseOf(bridgeSetup);
    const std::uint16_t words[] = {0x4000, bridgeSetup.vendor, bridgeSetup.product, release};
    for (std::size_t i = 0; i < std::size(words); ++i) {
        // Each word is little-endian: its low byte at 2i and its high byte at 2i + 1.
        eeprom[2 * i] = static_cast<std::uint8_t>(words[i]);
        eeprom[2 * i + 1] = static_cast<std::uint8_t>(words[i] >> 8);
    }
    eeprom[0x08] = 0xA0;  // bus powered, remote wake-up
    eeprom[0x09] = 45;    // 90 mA
    // Nonzero only when the setup has a serial.
    eeprom[0x0A] = bridgeSetup.serial.empty() ? 0x00 : 0x08;
    eeprom[0x0C] = 0x00;
    eeprom[0x0D] = 0x02;
    // Strings start at 0x18 for Chip::R and at 0x14 otherwise; gaps leave unused bytes after the
    // first two strings.
    std::size_t at = bridgeSetup.chip == Chip::R ? 0x18 : 0x14;
    putUtf16String(eeprom, at, bridgeSetup.manufacturer, 0x0E);
    at += gaps.afterManufacturer;
    putUtf16String(eeprom, at, bridgeSetup.description, 0x10);
    at += gaps.afterProduct;
    putUtf16String(eeprom, at, bridgeSetup.serial, 0x12);
    // The user area follows the serial and is cut off before the checksum.
    std::copy_n(bridgeSetup.userArea.begin(),
                std::min(bridgeSetup.userArea.size(), kEepromSize - 2 - at),
                eeprom.begin() + static_cast<std::ptrdiff_t>(at));
    // Each 16-bit word except the last is XORed in, and the result is rotated left one bit; for
    // example, 0x8001 rotates to 0x0003.
    std::uint16_t checksum = 0xAAAA;
    for (std::size_t i = 0; i + 2 < kEepromSize; i += 2) {
        checksum ^= static_cast<std::uint16_t>(eeprom[i] | eeprom[i + 1] << 8);
        checksum = static_cast<std::uint16_t>(checksum << 1 | checksum >> 15);
    }
    eeprom[kEepromSize - 2] = static_cast<std::uint8_t>(checksum);
    eeprom[kEepromSize - 1] = static_cast<std::uint8_t>(checksum >> 8);
    return eeprom;
}

// An empty eeprom is replaced by one built from the setup. Ids count up from 1, and reset() leaves
// nextBridge alone, so no id is given out twice.
BridgeId plug(const BridgeSetup& bridgeSetup, std::vector<std::uint8_t> eeprom) {
    auto bridge = std::make_shared<Bridge>();
    bridge->bridgeSetup = bridgeSetup;
    bridge->eeprom = eeprom.empty() ? makeEeprom(bridgeSetup) : std::move(eeprom);
    std::lock_guard lock(busMutex);
    // The latency timer counts from the moment of plugging.
    bridge->lastPacketUs = nowUs;
    bridges[nextBridge] = bridge;
    return nextBridge++;
}

// Fails the bridge's queue, then waits for the program to handle those completions before
// returning.
void unplug(BridgeId id) {
    std::unique_lock lock(busMutex);
    auto bridge = find(id);
    if (!bridge) return;
    bridge->unplugged();
    letTheProgramHandle(lock);
}

// Transfer entries are kept and only reset to Idle, so transfers the program still holds can be
// freed without a misuse. contexts and nextBridge carry over.
void reset() {
    std::lock_guard lock(busMutex);
    for (auto& [id, bridge] : bridges) bridge->unplugged();
    bridges.clear();
    completed.clear();
    for (auto& [transfer, state] : transfers) state = {};
    newCompletions = false;
    initError = 0;
    misuses.clear();
    nowUs = 0;
    readersHeldUntilUs = 0;
    idleWaitsTimedOut = 0;
    allocationsBeforeFailure = -1;
}

// ms is converted to whole µs and walked in steps of kStepUs, so advance(1) makes ten steps. Each
// step serves every bridge, wakes program threads for new completions, ends a between-calls
// hold-up once its time has come, and waits where a host would wait for the program. The final
// wait makes sure every completion of the last step is handled before return.
void advance(double ms) {
    std::unique_lock lock(busMutex);
    const std::int64_t end = nowUs + static_cast<std::int64_t>(ms * 1000);
    while (nowUs < end) {
        nowUs = std::min(nowUs + kStepUs, end);
        bool hostWaits = false;
        for (auto& [id, bridge] : bridges) {
            bridge->serve();
            hostWaits = hostWaits || bridge->waitsForTheProgram();
        }
        if (newCompletions) completionsDue.notify_all();
        newCompletions = false;
        if (readersHeldUntilUs != 0 && !readersHeldBetweenCalls()) {
            readersHeldUntilUs = 0;
            completionsDue.notify_all();
        }
        if (hostWaits) letTheProgramHandle(lock);
    }
    letTheProgramHandle(lock);
}

double nowMs() {
    std::lock_guard lock(busMutex);
    return static_cast<double>(nowUs) / 1000;
}

void holdUpReader(BridgeId id, double ms) {
    std::unique_lock lock(busMutex);
    // Pending completions are handled first, so the hold-up applies only to what completes later.
    letTheProgramHandle(lock);
    if (auto bridge = find(id)) bridge->heldUntilUs = nowUs + static_cast<std::int64_t>(ms * 1000);
}

void holdUpReadersBetweenCalls(double ms) {
    std::unique_lock lock(busMutex);
    letTheProgramHandle(lock);
    readersHeldUntilUs = nowUs + static_cast<std::int64_t>(ms * 1000);
    completionsDue.notify_all();
    // The wait ends when no thread holds an event lock and each session with a non-waited transfer
    // not Idle has a thread parked in libusb_handle_events.
    const auto everyReaderHeldUp = [] {
        if (eventLocksHeld > 0) return false;
        for (const auto& [transfer, state] : transfers)
            if (state.stage != TransferState::Stage::Idle && !state.waited && state.context &&
                state.context->threadsHeldUp == 0)
                return false;
        return true;
    };
    if (!handled.wait_for(lock, kProgramGivesUpAfter, everyReaderHeldUp))
        throw std::runtime_error("no thread of the program came to handle USB events");
}

std::uint64_t completionsHandledInRequests(BridgeId id) {
    std::lock_guard lock(busMutex);
    auto bridge = find(id);
    return bridge ? bridge->completionsInRequests : 0;
}

int idleEventWaitsTimedOut() {
    std::lock_guard lock(busMutex);
    return idleWaitsTimedOut;
}

void failInit(int error) {
    std::lock_guard lock(busMutex);
    initError = error;
}

void setOpenError(BridgeId id, int error) {
    std::lock_guard lock(busMutex);
    if (auto bridge = find(id)) bridge->bridgeSetup.openError = error;
}

void setClaimError(BridgeId id, int error) {
    std::lock_guard lock(busMutex);
    if (auto bridge = find(id)) bridge->bridgeSetup.claimError = error;
}

void failEepromReads(BridgeId id, bool fail) {
    std::lock_guard lock(busMutex);
    if (auto bridge = find(id)) bridge->failEepromReads = fail;
}

void failRequests(BridgeId id, std::uint8_t request, int value, int error) {
    std::lock_guard lock(busMutex);
    auto bridge = find(id);
    if (!bridge) return;
    auto& rules = bridge->failingRequests;
    // A rule for the same request and value replaces the old one, and error 0 only removes it; a
    // value of -1 matches any value.
    rules.erase(std::remove_if(rules.begin(), rules.end(),
                               [&](const Bridge::FailingRequest& rule) {
                                   return rule.request == request && rule.value == value;
                               }),
                rules.end());
    if (error != 0) rules.push_back({request, value, error});
}

// succeeding allocations pass, the next one returns nullptr, and all later ones pass again.
void failTransferAllocation(int succeeding) {
    std::lock_guard lock(busMutex);
    allocationsBeforeFailure = succeeding;
}

void failTransferSubmission(BridgeId id, int succeeding, int error) {
    std::lock_guard lock(busMutex);
    if (auto bridge = find(id)) {
        bridge->submissionsBeforeFailure = succeeding;
        bridge->submissionError = error;
    }
}

// Ends the head of the queue with status, as if the chip had, and waits for the program to handle
// it; throws when nothing is queued.
void endTransfer(BridgeId id, int status) {
    std::unique_lock lock(busMutex);
    auto bridge = find(id);
    if (!bridge || bridge->queued.empty()) throw std::runtime_error("no transfer queued");
    bridge->complete(bridge->queued.front(), static_cast<libusb_transfer_status>(status));
    completionsDue.notify_all();
    letTheProgramHandle(lock);
}

void sendCounts(BridgeId id, double perMinute, std::uint64_t total) {
    std::lock_guard lock(busMutex);
    auto bridge = find(id);
    if (!bridge) return;
    // Catches up at the old rate before the new rate and batch begin; buffered counts stay.
    bridge->catchUp();
    bridge->perMinute = perMinute;
    bridge->sendingSinceUs = nowUs;
    bridge->traffic.toSend = total;
    bridge->traffic.sent = 0;
}

Traffic traffic(BridgeId id) {
    std::lock_guard lock(busMutex);
    auto bridge = find(id);
    if (!bridge) return {};
    // The returned copy includes the counts due up to now.
    bridge->catchUp();
    return bridge->traffic;
}

bool deliverAll(BridgeId id) {
    // Advances up to 60001 simulated milliseconds, one at a time, and returns true once every
    // count is sent and onTheWay() reports 0.
    for (int ms = 0; ms <= 60000; ++ms) {
        const Traffic t = traffic(id);
        if (t.sent == t.toSend && t.onTheWay() == 0) return true;
        advance(1);
    }
    return false;
}

std::vector<ControlRequest> requests(BridgeId id) {
    std::lock_guard lock(busMutex);
    auto bridge = find(id);
    return bridge ? bridge->requests : std::vector<ControlRequest>{};
}

void clearRequests(BridgeId id) {
    std::lock_guard lock(busMutex);
    if (auto bridge = find(id)) bridge->requests.clear();
}

bool rtsHigh(BridgeId id) {
    std::lock_guard lock(busMutex);
    auto bridge = find(id);
    return bridge && bridge->rtsHigh;
}

int latencyMs(BridgeId id) {
    std::lock_guard lock(busMutex);
    auto bridge = find(id);
    return bridge ? bridge->latencyMs : 0;
}

bool kernelDriverBound(BridgeId id) {
    std::lock_guard lock(busMutex);
    auto bridge = find(id);
    return bridge && bridge->kernelDriverBound;
}

int openHandles(BridgeId id) {
    std::lock_guard lock(busMutex);
    auto bridge = find(id);
    return bridge ? bridge->openHandles : 0;
}

int transfersQueued(BridgeId id) {
    std::lock_guard lock(busMutex);
    auto bridge = find(id);
    return bridge ? static_cast<int>(bridge->queued.size()) : 0;
}

int liveContexts() {
    std::lock_guard lock(busMutex);
    return contexts;
}

int liveTransfers() {
    std::lock_guard lock(busMutex);
    return static_cast<int>(transfers.size());
}

std::vector<std::string> misuse() {
    std::lock_guard lock(busMutex);
    return misuses;
}

}  // namespace fakeusb

// The libusb-1.0 functions that libftdi1 and the driver call.

int libusb_init(libusb_context** context) {
    std::lock_guard lock(busMutex);
    // After failInit, every later init fails with that error.
    if (initError != 0) return initError;
    if (!context) return LIBUSB_ERROR_NOT_SUPPORTED;
    *context = new libusb_context;
    ++contexts;
    return LIBUSB_SUCCESS;
}

void libusb_exit(libusb_context* context) {
    if (!context) return;
    std::lock_guard lock(busMutex);
    // Devices still referenced outlive the session; their null context keeps unrefLocked away from
    // the deleted cache.
    for (auto& [id, device] : context->devices) device->context = nullptr;
    delete context;
    --contexts;
}

const char* libusb_strerror(int code) {
    switch (code) {
        case LIBUSB_SUCCESS:
            return "Success";
        case LIBUSB_ERROR_IO:
            return "Input/Output Error";
        case LIBUSB_ERROR_INVALID_PARAM:
            return "Invalid parameter";
        case LIBUSB_ERROR_ACCESS:
            return "Access denied (insufficient permissions)";
        case LIBUSB_ERROR_NO_DEVICE:
            return "No such device (it may have been disconnected)";
        case LIBUSB_ERROR_NOT_FOUND:
            return "Entity not found";
        case LIBUSB_ERROR_BUSY:
            return "Resource busy";
        case LIBUSB_ERROR_TIMEOUT:
            return "Operation timed out";
        case LIBUSB_ERROR_OVERFLOW:
            return "Overflow";
        case LIBUSB_ERROR_PIPE:
            return "Pipe error";
        case LIBUSB_ERROR_INTERRUPTED:
            return "System call interrupted (perhaps due to signal)";
        case LIBUSB_ERROR_NO_MEM:
            return "Insufficient memory";
        case LIBUSB_ERROR_NOT_SUPPORTED:
            return "Operation not supported or unimplemented on this platform";
        default:
            return "Other error";
    }
}

ssize_t libusb_get_device_list(libusb_context* context, libusb_device*** list) {
    std::lock_guard lock(busMutex);
    std::vector<libusb_device*> found;
    for (auto& [id, bridge] : bridges) {
        // Unplugged bridges are not listed. Each listed device gains a reference, and the array
        // ends with nullptr for libusb_free_device_list.
        if (!bridge->plugged) continue;
        libusb_device*& device = context->devices[id];
        if (!device) device = new libusb_device{context, id, bridge, 0};
        ++device->references;
        found.push_back(device);
    }
    *list = new libusb_device*[found.size() + 1];
    std::copy(found.begin(), found.end(), *list);
    (*list)[found.size()] = nullptr;
    return static_cast<ssize_t>(found.size());
}

void libusb_free_device_list(libusb_device** list, int unrefDevices) {
    if (!list) return;
    std::lock_guard lock(busMutex);
    if (unrefDevices)
        for (libusb_device** device = list; *device; ++device) unrefLocked(*device);
    delete[] list;
}

libusb_device* libusb_ref_device(libusb_device* device) {
    std::lock_guard lock(busMutex);
    ++device->references;
    return device;
}

void libusb_unref_device(libusb_device* device) {
    if (!device) return;
    std::lock_guard lock(busMutex);
    unrefLocked(device);
}

uint8_t libusb_get_bus_number(libusb_device* device) {
    return device->bridge->bridgeSetup.bus;
}

uint8_t libusb_get_device_address(libusb_device* device) {
    return device->bridge->bridgeSetup.address;
}

int libusb_get_device_descriptor(libusb_device* device, libusb_device_descriptor* descriptor) {
    std::lock_guard lock(busMutex);
    const fakeusb::BridgeSetup& bridgeSetup = device->bridge->bridgeSetup;
    *descriptor = {};
    descriptor->bLength = LIBUSB_DT_DEVICE_SIZE;
    descriptor->bDescriptorType = LIBUSB_DT_DEVICE;
    descriptor->bcdUSB = 0x0200;
    descriptor->bMaxPacketSize0 = 8;
    descriptor->idVendor = bridgeSetup.vendor;
    descriptor->idProduct = bridgeSetup.product;
    descriptor->bcdDevice = releaseOf(bridgeSetup);
    descriptor->iManufacturer = 1;
    descriptor->iProduct = 2;
    // 0 when there is no serial, just as libusb_get_string_descriptor_ascii then refuses index 3.
    descriptor->iSerialNumber = bridgeSetup.serial.empty() ? 0 : 3;
    descriptor->bNumConfigurations = 1;
    return LIBUSB_SUCCESS;
}

int libusb_get_config_descriptor(libusb_device*, uint8_t index, libusb_config_descriptor** config) {
    if (index != 0) return LIBUSB_ERROR_NOT_FOUND;
    // One configuration with one interface and two bulk endpoints, 0x81 in and 0x02 out, each of
    // kPacketSize. It is built with new and taken apart by libusb_free_config_descriptor.
    auto* endpoints = new libusb_endpoint_descriptor[2]{};
    endpoints[0].bEndpointAddress = 0x81;
    endpoints[1].bEndpointAddress = 0x02;
    for (int i = 0; i < 2; ++i) {
        endpoints[i].bLength = LIBUSB_DT_ENDPOINT_SIZE;
        endpoints[i].bDescriptorType = LIBUSB_DT_ENDPOINT;
        endpoints[i].bmAttributes = LIBUSB_TRANSFER_TYPE_BULK;
        endpoints[i].wMaxPacketSize = kPacketSize;
    }
    auto* setting = new libusb_interface_descriptor{};
    setting->bLength = LIBUSB_DT_INTERFACE_SIZE;
    setting->bDescriptorType = LIBUSB_DT_INTERFACE;
    setting->bNumEndpoints = 2;
    setting->bInterfaceClass = LIBUSB_CLASS_VENDOR_SPEC;
    setting->endpoint = endpoints;
    auto* interface = new libusb_interface{};
    interface->altsetting = setting;
    interface->num_altsetting = 1;
    auto* result = new libusb_config_descriptor{};
    result->bLength = LIBUSB_DT_CONFIG_SIZE;
    result->bDescriptorType = LIBUSB_DT_CONFIG;
    result->bNumInterfaces = 1;
    result->bConfigurationValue = 1;
    result->bmAttributes = 0xA0;
    result->MaxPower = 45;
    result->interface = interface;
    *config = result;
    return LIBUSB_SUCCESS;
}

void libusb_free_config_descriptor(libusb_config_descriptor* config) {
    if (!config) return;
    delete[] config->interface->altsetting->endpoint;
    delete config->interface->altsetting;
    delete config->interface;
    delete config;
}

int libusb_open(libusb_device* device, libusb_device_handle** handle) {
    std::lock_guard lock(busMutex);
    Bridge& bridge = *device->bridge;
    // An open handle keeps a device reference until libusb_close.
    if (!bridge.plugged) return LIBUSB_ERROR_NO_DEVICE;
    if (bridge.bridgeSetup.openError != 0) return bridge.bridgeSetup.openError;
    ++device->references;
    ++bridge.openHandles;
    *handle = new libusb_device_handle{device};
    return LIBUSB_SUCCESS;
}

void libusb_close(libusb_device_handle* handle) {
    if (!handle) return;
    std::lock_guard lock(busMutex);
    Bridge& bridge = *handle->device->bridge;
    // Closing a handle with a transfer not Idle is recorded as a misuse, not refused.
    for (const auto& [transfer, state] : transfers)
        if (state.handle == handle && state.stage != TransferState::Stage::Idle)
            misuses.push_back("a handle was closed while a transfer was on its way");
    // The kernel releases a claimed interface; only a release hands it back to its driver.
    if (handle->claimed) bridge.claimed = false;
    --bridge.openHandles;
    unrefLocked(handle->device);
    delete handle;
}

int libusb_get_configuration(libusb_device_handle* handle, int* config) {
    std::lock_guard lock(busMutex);
    if (!handle->device->bridge->plugged) return LIBUSB_ERROR_NO_DEVICE;
    *config = 1;
    return LIBUSB_SUCCESS;
}

int libusb_set_configuration(libusb_device_handle* handle, int) {
    std::lock_guard lock(busMutex);
    return handle->device->bridge->plugged ? LIBUSB_SUCCESS : LIBUSB_ERROR_NO_DEVICE;
}

int libusb_set_auto_detach_kernel_driver(libusb_device_handle* handle, int enable) {
    std::lock_guard lock(busMutex);
    handle->autoDetach = enable != 0;
    return LIBUSB_SUCCESS;
}

int libusb_detach_kernel_driver(libusb_device_handle* handle, int) {
    std::lock_guard lock(busMutex);
    Bridge& bridge = *handle->device->bridge;
    if (!bridge.plugged) return LIBUSB_ERROR_NO_DEVICE;
    if (!bridge.kernelDriverBound) return LIBUSB_ERROR_NOT_FOUND;
    bridge.kernelDriverBound = false;
    return LIBUSB_SUCCESS;
}

int libusb_claim_interface(libusb_device_handle* handle, int interfaceNumber) {
    std::lock_guard lock(busMutex);
    Bridge& bridge = *handle->device->bridge;
    if (!bridge.plugged) return LIBUSB_ERROR_NO_DEVICE;
    if (interfaceNumber != 0) return LIBUSB_ERROR_NOT_FOUND;
    // A handle's second claim succeeds before claimError or a busy bridge is checked. Another
    // handle's claim makes the bridge busy, and so does a bound kernel driver unless auto-detach
    // is on, in which case the claim unbinds it.
    if (handle->claimed) return LIBUSB_SUCCESS;
    if (bridge.bridgeSetup.claimError != 0) return bridge.bridgeSetup.claimError;
    if (bridge.claimed) return LIBUSB_ERROR_BUSY;
    if (bridge.kernelDriverBound) {
        if (!handle->autoDetach) return LIBUSB_ERROR_BUSY;
        bridge.kernelDriverBound = false;
        handle->detachedKernelDriver = true;
    }
    bridge.claimed = true;
    handle->claimed = true;
    return LIBUSB_SUCCESS;
}

int libusb_release_interface(libusb_device_handle* handle, int) {
    std::lock_guard lock(busMutex);
    Bridge& bridge = *handle->device->bridge;
    if (!handle->claimed) return LIBUSB_ERROR_NOT_FOUND;
    // The claim is dropped even when unplugged; the kernel driver is rebound only if this handle's
    // claim unbound it.
    handle->claimed = false;
    bridge.claimed = false;
    if (!bridge.plugged) return LIBUSB_ERROR_NO_DEVICE;
    if (handle->detachedKernelDriver) {
        bridge.kernelDriverBound = true;
        handle->detachedKernelDriver = false;
    }
    return LIBUSB_SUCCESS;
}

int libusb_get_string_descriptor_ascii(libusb_device_handle* handle, uint8_t index,
                                       unsigned char* data, int length) {
    std::lock_guard lock(busMutex);
    const Bridge& bridge = *handle->device->bridge;
    if (!bridge.plugged) return LIBUSB_ERROR_NO_DEVICE;
    if (length <= 0) return LIBUSB_ERROR_INVALID_PARAM;
    const std::string* text = nullptr;
    switch (index) {
        case 1:
            text = &bridge.bridgeSetup.manufacturer;
            break;
        case 2:
            text = &bridge.bridgeSetup.description;
            break;
        case 3:
            text = bridge.bridgeSetup.serial.empty() ? nullptr : &bridge.bridgeSetup.serial;
            break;
        default:
            break;
    }
    if (!text) return LIBUSB_ERROR_INVALID_PARAM;
    // The text is truncated to length - 1 bytes and NUL-terminated, so length 8 and a 10-character
    // text give 7 bytes and return 7.
    const std::size_t n = std::min(text->size(), static_cast<std::size_t>(length - 1));
    std::memcpy(data, text->data(), n);
    data[n] = 0;
    return static_cast<int>(n);
}

namespace {

int answerRequest(libusb_device_handle* handle, uint8_t requestType, uint8_t request,
                  uint16_t value, uint16_t index, unsigned char* data, uint16_t length) {
    std::lock_guard lock(busMutex);
    Bridge& bridge = *handle->device->bridge;
    if (!bridge.plugged) return LIBUSB_ERROR_NO_DEVICE;
    // Requests are recorded before the failure rules apply, so failed requests still show in
    // requests().
    bridge.requests.push_back({requestType, request, value, index});
    for (const Bridge::FailingRequest& rule : bridge.failingRequests)
        if (rule.request == request && (rule.value < 0 || rule.value == value)) return rule.error;
    const bool in = (requestType & LIBUSB_ENDPOINT_IN) != 0;
    if (!in) {
        switch (request) {
            case kReset:
                if (value == kResetSio || value == kFlushReceive) bridge.flushReceive();
                break;
            case kModemControl:
                // RTS changes only when its mask bit is in value; kRtsHigh then gives its level.
                if (value & kRtsMask) bridge.rtsHigh = (value & kRtsHigh) != 0;
                break;
            case kSetLatencyTimer:
                // Only the low byte of value sets the latency.
                bridge.latencyMs = value & 0xFF;
                break;
            default:
                break;
        }
        return 0;
    }
    if (request == kReadEeprom) {
        if (bridge.failEepromReads) return LIBUSB_ERROR_PIPE;
        if (length < 2) return LIBUSB_ERROR_OVERFLOW;
        // index counts 16-bit words and wraps; with the 128-byte EEPROM makeEeprom builds, index
        // 64 reads bytes 0 and 1 again.
        const std::size_t at = (2u * index) % bridge.eeprom.size();
        data[0] = bridge.eeprom[at];
        data[1] = bridge.eeprom[at + 1];
        return 2;
    }
    // Other IN requests read as zeros, except a modem-status poll, which gets the two status
    // bytes.
    std::memset(data, 0, length);
    if (request == kPollModemStatus && length >= 2) std::memcpy(data, kModemStatus, 2);
    return length;
}

}  // namespace

int libusb_control_transfer(libusb_device_handle* handle, uint8_t requestType, uint8_t request,
                            uint16_t value, uint16_t index, unsigned char* data, uint16_t length,
                            unsigned int) {
    const int result = answerRequest(handle, requestType, request, value, index, data, length);
    // answerRequest has already released busMutex; a no-device request handles no events.
    if (result == LIBUSB_ERROR_NO_DEVICE) return result;  // never submitted
    // While it waits for its answer, a synchronous request handles its session's events, unless
    // another thread does: completions due then run on this thread.
    std::unique_lock lock(busMutex);
    libusb_context* context = handle->device->context;
    // No events are handled when the session is gone or another thread holds its event lock; the
    // answer is returned as it is.
    if (!context || context->eventsLocked) return result;
    lockEvents(context);
    // Handling events here uses up a pending interrupt.
    context->interrupted = false;
    const std::vector<libusb_transfer*> batch = takeDueCompletions(context);
    for (libusb_transfer* transfer : batch) ++transfers[transfer].bridge->completionsInRequests;
    runCallbacks(lock, batch);
    unlockEvents(context);
    return result;
}

libusb_transfer* libusb_alloc_transfer(int isoPackets) {
    {
        std::lock_guard lock(busMutex);
        // The failure count is checked before calloc, so a failing allocation leaves no entry.
        if (allocationsBeforeFailure >= 0 && allocationsBeforeFailure-- == 0) return nullptr;
    }
    const std::size_t size =
        sizeof(libusb_transfer) +
        static_cast<std::size_t>(std::max(isoPackets, 0)) * sizeof(libusb_iso_packet_descriptor);
    // calloc zeroes the transfer and its iso descriptors; libusb_free_transfer releases it with
    // free.
    auto* transfer = static_cast<libusb_transfer*>(std::calloc(1, size));
    if (!transfer) return nullptr;
    transfer->num_iso_packets = isoPackets;
    std::lock_guard lock(busMutex);
    transfers[transfer] = {};
    return transfer;
}

void libusb_free_transfer(libusb_transfer* transfer) {
    if (!transfer) return;
    {
        std::lock_guard lock(busMutex);
        const auto it = transfers.find(transfer);
        if (it != transfers.end()) {
            const TransferState::Stage stage = it->second.stage;
            // Freeing a transfer that is Handling, as from its own callback, is allowed; freeing
            // one Queued or Completed is recorded as a misuse.
            if (stage == TransferState::Stage::Queued || stage == TransferState::Stage::Completed)
                misuses.push_back("a transfer was freed on its way");
            transfers.erase(it);
        }
    }
    // With LIBUSB_TRANSFER_FREE_BUFFER, the buffer is also released with std::free.
    if (transfer->flags & LIBUSB_TRANSFER_FREE_BUFFER) std::free(transfer->buffer);
    std::free(transfer);
}

namespace {

int submitLocked(libusb_transfer* transfer, bool waited) {
    TransferState& state = transfers[transfer];
    // A Queued or Completed transfer cannot be resubmitted; a Handling one can be, from its
    // callback.
    if (state.stage == TransferState::Stage::Queued ||
        state.stage == TransferState::Stage::Completed)
        return LIBUSB_ERROR_BUSY;
    libusb_device* device = transfer->dev_handle->device;
    Bridge& bridge = *device->bridge;
    if (!bridge.plugged) return LIBUSB_ERROR_NO_DEVICE;
    // Submission failures apply only to bulk-in submissions.
    if ((transfer->endpoint & LIBUSB_ENDPOINT_IN) != 0 && bridge.submissionsBeforeFailure >= 0 &&
        bridge.submissionsBeforeFailure-- == 0)
        return bridge.submissionError;
    state.bridge = device->bridge;
    state.context = device->context;
    state.handle = transfer->dev_handle;
    state.waited = waited;
    // timeout is in milliseconds of the simulated clock: a timeout of 500 submitted at 2000 µs
    // gives a deadline of 502000 µs.
    state.deadlineUs = transfer->timeout == 0 ? 0 : nowUs + std::int64_t{transfer->timeout} * 1000;
    state.countBytes = 0;
    transfer->actual_length = 0;
    // Bulk-out transfers skip the queue and complete at once, in full.
    if ((transfer->endpoint & LIBUSB_ENDPOINT_IN) == 0) {
        // What the program writes is taken at once.
        transfer->actual_length = transfer->length;
        transfer->status = LIBUSB_TRANSFER_COMPLETED;
        state.stage = TransferState::Stage::Completed;
        completed.push_back(transfer);
        ++device->bridge->awaiting;
        completionsDue.notify_all();
        return LIBUSB_SUCCESS;
    }
    state.stage = TransferState::Stage::Queued;
    device->bridge->queued.push_back(transfer);
    if (state.deadlineUs != 0) ++device->bridge->timedQueued;
    return LIBUSB_SUCCESS;
}

}  // namespace

int libusb_submit_transfer(libusb_transfer* transfer) {
    std::lock_guard lock(busMutex);
    return submitLocked(transfer, false);
}

int libusb_cancel_transfer(libusb_transfer* transfer) {
    std::lock_guard lock(busMutex);
    const auto it = transfers.find(transfer);
    // Only a Queued transfer can be cancelled; it completes as cancelled, and its callback runs
    // when a thread takes it.
    if (it == transfers.end() || it->second.stage != TransferState::Stage::Queued)
        return LIBUSB_ERROR_NOT_FOUND;
    it->second.bridge->complete(transfer, LIBUSB_TRANSFER_CANCELLED);
    completionsDue.notify_all();
    return LIBUSB_SUCCESS;
}

int libusb_handle_events_timeout_completed(libusb_context* context, struct timeval* wait,
                                           int* done) {
    // The wait is measured on the real clock, and a null wait gives a deadline of now.
    const RealClock::time_point until = RealClock::now() +
                                        std::chrono::seconds(wait ? wait->tv_sec : 0) +
                                        std::chrono::microseconds(wait ? wait->tv_usec : 0);
    std::unique_lock lock(busMutex);
    // Held up before the call: the thread comes back when the hold-up ends.
    if (readersHeldBetweenCalls()) {
        ++context->threadsHeldUp;
        handled.notify_all();
        const bool back =
            completionsDue.wait_until(lock, until, [] { return !readersHeldBetweenCalls(); });
        --context->threadsHeldUp;
        // A thread still held when its wait ends returns without handling events.
        if (!back) return LIBUSB_SUCCESS;
    }
    if (context->eventsLocked) {
        // Another thread handles the session's events: wait until it is done, as libusb's event
        // waiters do.
        completionsDue.wait_until(lock, until, [context] { return !context->eventsLocked; });
        return LIBUSB_SUCCESS;
    }
    // The loop ends on the done flag, a hold-up, an interrupt, a due batch or the end of the wait.
    // A time-out with nothing of the session in flight counts as an idle wait. runCallbacks also
    // runs on an empty batch, which still notifies handled.
    lockEvents(context);
    std::vector<libusb_transfer*> batch;
    for (;;) {
        if ((done && *done) || readersHeldBetweenCalls()) break;
        if (context->interrupted) {
            context->interrupted = false;
            break;
        }
        batch = takeDueCompletions(context);
        if (!batch.empty()) break;
        if (completionsDue.wait_until(lock, until) == std::cv_status::timeout) {
            if (!inFlight(context)) ++idleWaitsTimedOut;
            break;
        }
    }
    runCallbacks(lock, batch);
    unlockEvents(context);
    return LIBUSB_SUCCESS;
}

void libusb_interrupt_event_handler(libusb_context* context) {
    std::lock_guard lock(busMutex);
    // Taken by the next check in an event loop, or cleared by a control request that handles
    // events.
    context->interrupted = true;
    completionsDue.notify_all();
}

int libusb_handle_events_timeout(libusb_context* context, struct timeval* wait) {
    return libusb_handle_events_timeout_completed(context, wait, nullptr);
}

// The emulated host fills the transfer while the caller waits, as libusb's own does.
int libusb_bulk_transfer(libusb_device_handle* handle, unsigned char endpoint, unsigned char* data,
                         int length, int* transferred, unsigned int timeout) {
    *transferred = 0;
    libusb_transfer* transfer = libusb_alloc_transfer(0);
    // A failed allocation gives LIBUSB_ERROR_NO_MEM without submitting anything.
    if (!transfer) return LIBUSB_ERROR_NO_MEM;
    libusb_fill_bulk_transfer(transfer, handle, endpoint, data, length, nullptr, nullptr, timeout);
    std::unique_lock lock(busMutex);
    int result = submitLocked(transfer, true);
    if (result == LIBUSB_SUCCESS) {
        // Event handlers leave waited transfers alone, so this thread waits, with no real-time
        // limit, until the simulated host completes the transfer and its bridge is not held.
        completionsDue.wait(lock, [transfer] {
            const TransferState& state = transfers[transfer];
            return state.stage == TransferState::Stage::Completed && due(transfer);
        });
        completed.erase(std::find(completed.begin(), completed.end(), transfer));
        TransferState& state = transfers[transfer];
        --state.bridge->awaiting;
        handOver(state);
        state.stage = TransferState::Stage::Idle;
        handled.notify_all();
        *transferred = transfer->actual_length;
        // Transfer statuses map to error codes; cancelled and any other status become
        // LIBUSB_ERROR_IO.
        switch (transfer->status) {
            case LIBUSB_TRANSFER_COMPLETED:
                result = LIBUSB_SUCCESS;
                break;
            case LIBUSB_TRANSFER_TIMED_OUT:
                result = LIBUSB_ERROR_TIMEOUT;
                break;
            case LIBUSB_TRANSFER_NO_DEVICE:
                result = LIBUSB_ERROR_NO_DEVICE;
                break;
            case LIBUSB_TRANSFER_OVERFLOW:
                result = LIBUSB_ERROR_OVERFLOW;
                break;
            default:
                result = LIBUSB_ERROR_IO;
                break;
        }
    }
    // busMutex is released before freeing, since libusb_free_transfer locks it.
    lock.unlock();
    libusb_free_transfer(transfer);
    return result;
}
