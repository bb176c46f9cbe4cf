#pragma once

#include <array>
#include <cstddef>

namespace ranging_ui::store {

// Median over the last five values pushed. The values stay in push order;
// the median sorts a copy.
class RunningMedian {
  public:
    static constexpr std::size_t window = 5;

    void push(double value);

    // Median of the values held; 0.0 while nothing has been pushed.
    double median() const;

    std::size_t size() const { return count_; }

  private:
    std::array<double, window> values_{};  // ring buffer, oldest at next_ once full
    std::size_t next_ = 0;
    std::size_t count_ = 0;
};

}  // namespace ranging_ui::store
