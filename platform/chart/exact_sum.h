#pragma once
/// @file
/// The exact sum of a changing set of doubles: values come and go in any order, and the sum read
/// at any moment is the exact sum of the values present, rounded once. So a sum kept up to date
/// value by value equals the sum of the same values added up afresh, to the last bit.

#include <array>
#include <cstdint>

namespace chart {

class ExactSum {
  public:
    void add(double value) { change(value, 1); }
    /// Takes away a value added before.
    void subtract(double value) { change(value, -1); }
    void clear() { *this = ExactSum(); }
    /// The exact sum rounded to the nearest double (ties to even); 0 for no values. Infinities
    /// and NaNs count as IEEE addition counts them: any NaN, or both infinities, give NaN.
    double value() const;

  private:
    // Every finite double is a whole multiple of 2^-1074 below 2^1024: 2098 bits, and 31 more
    // for the carries of 2^31 values, held as 32-bit digits in signed 64-bit limbs so that carries
    // wait until kCarryEvery changes have been made.
    static constexpr int kLimbs = 68;
    static constexpr std::int64_t kCarryEvery = std::int64_t{1} << 30;

    void change(double value, int sign);
    void carry();

    std::array<std::int64_t, kLimbs> limbs_{};
    std::int64_t sinceCarry_ = 0;
    std::int64_t nans_ = 0;
    std::int64_t positiveInfinities_ = 0;
    std::int64_t negativeInfinities_ = 0;
};

}  // namespace chart
