#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "transport/port_listing.hpp"

namespace transport::testing {

// Offers whatever names the test puts into the shared list, each as a USB port.
class NamedPortLister final : public PortLister {
  public:
    explicit NamedPortLister(std::shared_ptr<std::vector<std::string>> names) : names_(std::move(names)) {}
    ListResult list() override {
        std::vector<PortRecord> records;
        for (const auto& name : *names_) {
            records.push_back({name, UsbPortInfo{0x1234, 0x5678, {}, {}, {}}});
        }
        return records;
    }

  private:
    std::shared_ptr<std::vector<std::string>> names_;
};

}  // namespace transport::testing
