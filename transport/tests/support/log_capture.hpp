#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace transport::testing {

// Registers the logger "transport::serial" with a sink that keeps every
// message (level token and text), at trace level. Create before the code
// under test logs.
class LogCapture {
  public:
    LogCapture();
    ~LogCapture();

    std::vector<std::string> lines() const;
    bool contains(const std::string& text) const;

    struct Store {
        mutable std::mutex mutex;
        std::vector<std::string> lines;
    };

  private:
    std::shared_ptr<Store> store_;
};

}  // namespace transport::testing
