/*
 * Keeps the sum as one wide signed integer in units of 2^-1074, the spacing of the smallest
 * subnormals, with counters for NaNs and for each infinity beside it. change() adds a value's
 * significand, split into 32-bit digits, to three neighbouring limbs without carrying. carry()
 * pushes each limb's excess up to the next limb, every kCarryEvery changes and before a read.
 * value() works on a carried copy, so reading leaves the sum as it is.
 */
#include "exact_sum.h"

#include <bit>
#include <cmath>
#include <limits>

namespace chart {

namespace {

constexpr std::uint64_t kDigitMask = 0xFFFFFFFFu;
constexpr int kDigitBits = 32;
constexpr int kLowestExponent = -1074;

}  // namespace

void ExactSum::change(double value, int sign) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    const auto exponentField = static_cast<int>((bits >> 52) & 0x7FF);
    std::uint64_t mantissa = bits & ((std::uint64_t{1} << 52) - 1);
    const bool negative = (bits >> 63) != 0;
    // Non-finite values only move their counters, so subtracting an infinity added before takes it
    // back out.
    if (exponentField == 0x7FF) {
        if (mantissa != 0) {
            nans_ += sign;
        } else if (negative) {
            negativeInfinities_ += sign;
        } else {
            positiveInfinities_ += sign;
        }
        return;
    }
    if (mantissa == 0 && exponentField == 0) return;
    // The value is mantissa * 2^(position - 1074).
    int position = 0;
    // A normal double gets its hidden bit; e.g. 1.0 has field 1023, so position 1022 and 2^52 *
    // 2^(1022-1074) = 1. Subnormals stay at position 0.
    if (exponentField != 0) {
        mantissa |= std::uint64_t{1} << 52;
        position = exponentField - 1;
    }
    const int limb = position / kDigitBits;
    const int shift = position % kDigitBits;
    // Shifted by up to 31, the 53-bit significand spans three digits; with shift 0 it fits in two,
    // and the special cases avoid a shift by 64.
    const std::uint64_t digits[3] = {
        (mantissa << shift) & kDigitMask,
        (shift == 0 ? mantissa >> kDigitBits : mantissa >> (kDigitBits - shift)) & kDigitMask,
        shift == 0 ? 0 : mantissa >> (2 * kDigitBits - shift)};
    const std::int64_t direction = negative ? -sign : sign;
    for (int i = 0; i < 3; ++i)
        limbs_[limb + i] += direction * static_cast<std::int64_t>(digits[i]);
    // Carrying before 2^30 changes keeps each limb, fed digits below 2^32, inside int64.
    if (++sinceCarry_ == kCarryEvery) carry();
}

void ExactSum::carry() {
    for (int i = 0; i + 1 < kLimbs; ++i) {
        // The arithmetic shift floors negative limbs too, so each limb below the top ends in
        // 0..2^32-1 and the sign gathers in the top limb.
        const std::int64_t over = limbs_[i] >> kDigitBits;  // floor division by 2^32
        limbs_[i] -= over * (std::int64_t{1} << kDigitBits);
        limbs_[i + 1] += over;
    }
    sinceCarry_ = 0;
}

double ExactSum::value() const {
    if (nans_ != 0 || (positiveInfinities_ != 0 && negativeInfinities_ != 0)) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    if (positiveInfinities_ != 0) return std::numeric_limits<double>::infinity();
    if (negativeInfinities_ != 0) return -std::numeric_limits<double>::infinity();

    ExactSum sum = *this;
    sum.carry();
    const bool negative = sum.limbs_[kLimbs - 1] < 0;
    // A negative total is negated and carried again to get its magnitude as plain digits.
    if (negative) {
        for (std::int64_t& limb : sum.limbs_) limb = -limb;
        sum.carry();
    }
    // Every limb is a digit 0..2^32-1 now. Take the 64 bits from the highest one set, with the
    // bits below folded into the lowest of them, and let the conversion round once.
    int top = kLimbs - 1;
    while (top >= 0 && sum.limbs_[top] == 0) --top;
    if (top < 0) return 0.0;
    const auto digit = [&sum](int i) {
        return i < 0 || i >= kLimbs ? std::uint64_t{0} : static_cast<std::uint64_t>(sum.limbs_[i]);
    };
    const int highestBit = top * kDigitBits + (63 - std::countl_zero(digit(top)));
    const int lowestBit = highestBit - 63;
    std::uint64_t window = 0;
    bool below = false;
    if (lowestBit <= 0) {
        window = (digit(1) << kDigitBits) | digit(0);
    } else {
        const int limb = lowestBit / kDigitBits;
        const int shift = lowestBit % kDigitBits;
        // Bits lowestBit..lowestBit+63 lie in the limbs limb..limb+2.
        window = digit(limb) >> shift | digit(limb + 1) << (kDigitBits - shift);
        if (shift > 0) window |= digit(limb + 2) << (2 * kDigitBits - shift);
        // Any set bit below the window becomes a sticky bit in bit 0, under the rounding position
        // of the 53-bit result, so ties are told apart from values just past them.
        below = (digit(limb) & ((std::uint64_t{1} << shift) - 1)) != 0;
        for (int i = 0; i < limb && !below; ++i) below = digit(i) != 0;
    }
    if (below) window |= 1;
    const double magnitude =
        std::ldexp(static_cast<double>(window), (lowestBit > 0 ? lowestBit : 0) + kLowestExponent);
    return negative ? -magnitude : magnitude;
}

}  // namespace chart
