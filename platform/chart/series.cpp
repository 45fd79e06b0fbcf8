/*
 * Stores a series' points and keeps its statistics beside them. PointStore keeps points sorted by
 * key, with free slots before the first point so that prepends move nothing. ColourMarks keeps one
 * palette byte per point, but only once some point has a colour. Extremes keeps monotonic queues
 * of point numbers so deleteFirst finds the new minimum and maximum without a rescan.
 * LineSeries::add and deleteFirst update store, marks, sum, extremes and min/max together, then
 * notify.
 */
#include "series.h"

#include <algorithm>
#include <stdexcept>

#include "series_data.h"

namespace chart {

namespace {

constexpr int kMinimumCapacity = 64;
constexpr int kReleaseOnClearAbove = 4096;

}  // namespace

int PointStore::insert(double key, double value) {
    const int n = size();
    // Keys at or past the last point append, so equal keys keep their order of arrival.
    if (n == 0 || key >= point(n - 1).key) {
        if (mData.size() == mData.capacity()) makeRoomAtEnd();
        mData.append(QCPGraphData(key, value));
        return n;
    }
    // A key below the first point takes the free slot before it, moving no point.
    if (key < point(0).key && mPreallocSize > 0) {
        --mPreallocSize;
        mData[mPreallocSize] = QCPGraphData(key, value);
        return 0;
    }
    const auto first = mData.cbegin() + mPreallocSize;
    // Elsewhere upper_bound places the point after any equal keys; the returned index counts from
    // the first point, not from the vector's start.
    const auto at = std::upper_bound(first, mData.cend(), key,
                                     [](double k, const QCPGraphData& p) { return k < p.key; });
    const int index = static_cast<int>(at - first);
    makeRoomAtEnd();
    mData.insert(mPreallocSize + index, QCPGraphData(key, value));
    return index;
}

void PointStore::makeRoomAtEnd() {
    if (mData.size() < mData.capacity()) return;
    const int held = size();
    // When the front room is at least an eighth of the points, sliding them down reuses it without
    // reallocating; e.g. 800 points behind 200 free slots move to the start.
    if (mPreallocSize > 0 && mPreallocSize >= held / 8) {
        std::copy(mData.begin() + mPreallocSize, mData.end(), mData.begin());
        mData.resize(held);
        mPreallocSize = 0;
        return;
    }
    // Past room made for a known number of points, the vector's own growth reallocates its
    // block, which the allocator extends or remaps (a large block) rather than copying it: the
    // points are never held twice. Its room may then reach twice the points, but room no point
    // takes is never written.
    if (reserved_) return;
    QVector<QCPGraphData> grown;
    // Otherwise the points move to a new block with a quarter to spare, at least 64: 1000 points
    // get room for 1250, and the front room is dropped.
    grown.reserve(std::max(kMinimumCapacity, held + held / 4));
    grown.append(mData.constBegin() + mPreallocSize, mData.constEnd());
    mData.swap(grown);
    mPreallocSize = 0;
}

void PointStore::reserveFor(int count) {
    // The flag is set even when the room already suffices, so growth is left to the vector until
    // reset().
    reserved_ = true;
    if (count <= mData.capacity() - mPreallocSize) return;
    if (mPreallocSize > 0) {
        std::copy(mData.begin() + mPreallocSize, mData.end(), mData.begin());
        mData.resize(mData.size() - mPreallocSize);
        mPreallocSize = 0;
    }
    mData.reserve(count);
}

void PointStore::releaseSpare() {
    const int held = size();
    // Only a store whose capacity exceeds twice its points is trimmed.
    if (mData.capacity() - held <= held) return;
    if (mPreallocSize > 0) {
        std::copy(mData.begin() + mPreallocSize, mData.end(), mData.begin());
        mData.resize(held);
        mPreallocSize = 0;
    }
    mData.squeeze();
}

void PointStore::reset() {
    // Capacity is read before clearing; only blocks above 4096 points are squeezed, and
    // reserveFor's flag is dropped.
    const bool release = mData.capacity() > kReleaseOnClearAbove;
    clear();
    reserved_ = false;
    if (release) mData.squeeze();
}

uint8_t ColourMarks::markFor(const QColor& colour) {
    // Mark 0 means no colour; other marks are palette positions plus one, and a colour already in
    // the palette reuses its mark, so 255 colours fill the byte.
    if (!colour.isValid()) return 0;
    const QRgb rgb = colour.rgba();
    const auto found = std::find(palette_.begin(), palette_.end(), rgb);
    if (found != palette_.end()) return static_cast<uint8_t>(found - palette_.begin() + 1);
    if (palette_.size() >= 255) throw std::length_error("at most 255 point colours per series");
    palette_.push_back(rgb);
    return static_cast<uint8_t>(palette_.size());
}

void ColourMarks::inserted(int index, int count, const QColor& colour) {
    const uint8_t mark = markFor(colour);
    // An uncoloured point added while no marks exist stays unrecorded; the first coloured one
    // creates zero marks for the other count - 1 points.
    if (marks_.empty()) {
        if (mark == 0) return;
        marks_.reserve(static_cast<std::size_t>(std::max(kMinimumCapacity, count + count / 4)));
        marks_.assign(static_cast<std::size_t>(count) - 1, 0);
        head_ = 0;
    }
    // A point inserted at the front takes a slot freed by dropFirst, when there is one.
    if (index == 0 && head_ > 0) {
        marks_[--head_] = mark;
        return;
    }
    // When full, the marks are compacted or regrown under the same one-eighth and one-quarter
    // rules as PointStore.
    if (marks_.size() == marks_.capacity()) {
        const std::size_t held = marks_.size() - head_;
        if (head_ > 0 && head_ >= held / 8) {
            marks_.erase(marks_.begin(), marks_.begin() + static_cast<std::ptrdiff_t>(head_));
        } else {
            std::vector<uint8_t> grown;
            grown.reserve(std::max<std::size_t>(kMinimumCapacity, held + held / 4));
            grown.assign(marks_.begin() + static_cast<std::ptrdiff_t>(head_), marks_.end());
            marks_.swap(grown);
        }
        head_ = 0;
    }
    marks_.insert(marks_.begin() + static_cast<std::ptrdiff_t>(head_ + index), mark);
}

void ColourMarks::dropFirst() {
    if (marks_.empty()) return;
    // Dropping the last mark clears marks and palette, so a later colour starts afresh.
    if (++head_ == marks_.size()) clear();
}

void ColourMarks::clear() {
    marks_.clear();
    marks_.shrink_to_fit();
    head_ = 0;
    palette_.clear();
}

// Values rise from front to back in lowest_ and fall in highest_, so the fronts hold the minimum
// and maximum; e.g. values 3, 1, 2 leave lowest_ as [1, 2].
void Extremes::build(const PointStore& store) {
    reset();
    built_ = true;
    for (int i = 0; i < store.size(); ++i) {
        const Number n = i;
        const double y = store.point(i).value;
        while (!lowest_.empty() && valueOf(store, lowest_.back()) >= y) lowest_.pop_back();
        while (!highest_.empty() && valueOf(store, highest_.back()) <= y) highest_.pop_back();
        lowest_.push_back(n);
        highest_.push_back(n);
    }
}

void Extremes::appended(const PointStore& store) {
    const int index = store.size() - 1;
    // Numbers count dropped points too, so they stay fixed while points leave the front.
    const Number n = dropped_ + index;
    const double y = store.point(index).value;
    while (!lowest_.empty() && valueOf(store, lowest_.back()) >= y) lowest_.pop_back();
    while (!highest_.empty() && valueOf(store, highest_.back()) <= y) highest_.pop_back();
    lowest_.push_back(n);
    highest_.push_back(n);
}

// Must run before the store drops its first point, while the numbers still index it. Once number
// dropped_ leaves the fronts, they give the new extremes: [1, 2] for 3, 1, 2 keeps front 1, so
// minY becomes 1. Empty deques give 0.
void Extremes::dropFirst(const PointStore& store, double& minY, double& maxY) {
    if (!lowest_.empty() && lowest_.front() == dropped_) lowest_.pop_front();
    if (!highest_.empty() && highest_.front() == dropped_) highest_.pop_front();
    minY = lowest_.empty() ? 0 : valueOf(store, lowest_.front());
    maxY = highest_.empty() ? 0 : valueOf(store, highest_.front());
    ++dropped_;
}

void Extremes::reset() {
    built_ = false;
    dropped_ = 0;
    std::deque<Number>().swap(lowest_);
    std::deque<Number>().swap(highest_);
}

LineSeries::LineSeries(rtl::AnsiString title, QColor colour) : d_(std::make_unique<SeriesData>()) {
    d_->title = std::move(title);
    d_->colour = colour;
}

LineSeries::~LineSeries() = default;

const rtl::AnsiString& LineSeries::title() const {
    return d_->title;
}

void LineSeries::setTitle(const rtl::AnsiString& title) {
    d_->title = title;
    d_->notify();
}

QColor LineSeries::colour() const {
    return d_->colour;
}

void LineSeries::setColour(const QColor& colour) {
    d_->colour = colour;
    d_->notify();
}

int LineSeries::add(rtl::TDateTime x, double y, const QColor& colour) {
    const int index = d_->store->insert(x, y);
    const int n = d_->store->size();
    if (colour.isValid() || d_->marks.any()) d_->marks.inserted(index, n, colour);
    d_->sumY.add(y);
    if (n == 1) {
        d_->minY = d_->maxY = y;
    } else {
        d_->minY = std::min(d_->minY, y);
        d_->maxY = std::max(d_->maxY, y);
    }
    // Extremes exist only after a deleteFirst built them; an append extends them, while an insert
    // elsewhere shifts the numbering, so they are dropped and rebuilt later.
    if (d_->extremes.built()) {
        if (index == n - 1) {
            d_->extremes.appended(*d_->store);
        } else {
            d_->extremes.reset();
        }
    }
    d_->notify();
    return index;
}

int LineSeries::count() const {
    return d_->store->size();
}

rtl::TDateTime LineSeries::x(int index) const {
    if (index < 0 || index >= count()) throw rtl::EListError(index);
    return d_->store->point(index).key;
}

double LineSeries::y(int index) const {
    if (index < 0 || index >= count()) throw rtl::EListError(index);
    return d_->store->point(index).value;
}

rtl::TDateTime LineSeries::firstX() const {
    return x(0);
}

rtl::TDateTime LineSeries::lastX() const {
    return x(count() - 1);
}

double LineSeries::minY() const {
    return d_->minY;
}

double LineSeries::maxY() const {
    return d_->maxY;
}

QColor LineSeries::colourOf(int index) const {
    if (index < 0 || index >= count()) throw rtl::EListError(index);
    const uint8_t mark = d_->marks.at(index);
    return mark == 0 ? QColor() : QColor::fromRgba(d_->marks.colour(mark));
}

rtl::AnsiString LineSeries::labelOf(int index) const {
    return rtl::TimeToStr(x(index));
}

void LineSeries::deleteFirst() {
    if (count() == 0) throw rtl::EListError(0);
    // Extremes and sum read the first point before store and marks drop it.
    if (!d_->extremes.built()) d_->extremes.build(*d_->store);
    d_->extremes.dropFirst(*d_->store, d_->minY, d_->maxY);
    d_->sumY.subtract(d_->store->point(0).value);
    d_->store->dropFirst();
    d_->marks.dropFirst();
    // With no point left the sum is cleared, NaN and infinity counts included; dropFirst has
    // already set minY and maxY to 0.
    if (count() == 0) {
        d_->sumY.clear();
        d_->extremes.reset();
    }
    d_->notify();
}

void LineSeries::clear() {
    d_->store->reset();
    d_->marks.clear();
    d_->minY = d_->maxY = 0;
    d_->extremes.reset();
    d_->sumY.clear();
    d_->notify();
}

double LineSeries::meanY() const {
    const int n = count();
    // The sum is exact, so after any mix of adds and deletions the mean equals one taken from the
    // remaining points added afresh.
    return n == 0 ? 0 : d_->sumY.value() / n;
}

void LineSeries::reserve(int count) {
    d_->store->reserveFor(count);
}

void LineSeries::releaseSpare() {
    d_->store->releaseSpare();
}

std::size_t LineSeries::memoryBytes() const {
    return d_->store->bytesHeld() + d_->marks.bytesHeld() + d_->extremes.bytesHeld();
}

void AverageFunction::recalculate() {
    target_.clear();
    // An empty source leaves the target empty; otherwise the target is a flat line from the
    // source's first to last X, both ends at one X for a single point.
    if (source_.isEmpty()) return;
    const double mean = source_.meanY();
    target_.add(source_.firstX(), mean);
    target_.add(source_.lastX(), mean);
}

}  // namespace chart
