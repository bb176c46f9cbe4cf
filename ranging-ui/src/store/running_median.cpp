#include "ranging_ui/store/running_median.hpp"

#include <algorithm>

namespace ranging_ui::store {

void RunningMedian::push(double value) {
    values_[next_] = value;
    next_ = (next_ + 1) % window;
    if (count_ < window) {
        ++count_;
    }
}

double RunningMedian::median() const {
    if (count_ == 0) {
        return 0.0;
    }
    std::array<double, window> sorted{};
    // Until the ring is full the values sit at 0 .. count_-1.
    std::copy_n(values_.begin(), count_, sorted.begin());
    // Insertion sort: well defined even when a NaN breaks the ordering.
    for (std::size_t i = 1; i < count_; ++i) {
        const double v = sorted[i];
        std::size_t j = i;
        while (j > 0 && v < sorted[j - 1]) {
            sorted[j] = sorted[j - 1];
            --j;
        }
        sorted[j] = v;
    }
    const std::size_t mid = count_ / 2;
    if (count_ % 2 == 1) {
        return sorted[mid];
    }
    return (sorted[mid - 1] + sorted[mid]) * 0.5;
}

}  // namespace ranging_ui::store
