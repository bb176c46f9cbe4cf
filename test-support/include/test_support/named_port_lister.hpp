#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "transport/port_listing.hpp"

namespace test_support {

// Offers whatever names the test puts into the shared list, each as a USB port.
class NamedPortLister final : public transport::PortLister {
  public:
    explicit NamedPortLister(std::shared_ptr<std::vector<std::string>> names) : names_(std::move(names)) {}
    transport::ListResult list() override {
        std::vector<transport::PortRecord> records;
        for (const auto& name : *names_) {
            records.push_back({name, transport::UsbPortInfo{0x1234, 0x5678, {}, {}, {}}});
        }
        return records;
    }

  private:
    std::shared_ptr<std::vector<std::string>> names_;
};

}  // namespace test_support
