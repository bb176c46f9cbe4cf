#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace transport {

struct UsbPortInfo {
    std::uint16_t vid = 0;
    std::uint16_t pid = 0;
    std::optional<std::string> serial_number;
    std::optional<std::string> manufacturer;
    std::optional<std::string> product;

    friend bool operator==(const UsbPortInfo&, const UsbPortInfo&) = default;
};

struct PciPort {
    friend bool operator==(const PciPort&, const PciPort&) = default;
};
struct BluetoothPort {
    friend bool operator==(const BluetoothPort&, const BluetoothPort&) = default;
};
struct UnknownPort {
    friend bool operator==(const UnknownPort&, const UnknownPort&) = default;
};

using PortType = std::variant<UsbPortInfo, PciPort, BluetoothPort, UnknownPort>;

// One entry of the system's list of serial ports.
struct PortRecord {
    std::string port_name;
    PortType port_type;

    friend bool operator==(const PortRecord&, const PortRecord&) = default;
};

enum class ListErrorKind : std::uint8_t { NoDevice, InvalidInput, Unknown, Io };

struct ListError {
    ListErrorKind kind;
    std::string description;
};

using ListResult = std::expected<std::vector<PortRecord>, ListError>;

// The system's serial-port listing, behind an interface so that tests can
// hand in any records or a failure.
class PortLister {
  public:
    virtual ~PortLister() = default;
    virtual ListResult list() = 0;
};

// The platform's listing (libserialport).
std::unique_ptr<PortLister> make_system_port_lister();

// The names to offer: records sorted stably by name, byte by byte; only USB
// ports, and with a filter only those whose vendor and product ids both match.
std::vector<std::string> select_usb_ports(std::vector<PortRecord> records,
                                          const std::optional<UsbPortInfo>& filter);

}  // namespace transport

// Debug forms, as written in the log.
template <>
struct fmt::formatter<transport::UsbPortInfo> {
    constexpr auto parse(fmt::format_parse_context& ctx) { return ctx.begin(); }
    fmt::format_context::iterator format(const transport::UsbPortInfo& info, fmt::format_context& ctx) const;
};
template <>
struct fmt::formatter<transport::PortRecord> {
    constexpr auto parse(fmt::format_parse_context& ctx) { return ctx.begin(); }
    fmt::format_context::iterator format(const transport::PortRecord& record, fmt::format_context& ctx) const;
};
template <>
struct fmt::formatter<transport::ListError> {
    constexpr auto parse(fmt::format_parse_context& ctx) { return ctx.begin(); }
    fmt::format_context::iterator format(const transport::ListError& error, fmt::format_context& ctx) const;
};
template <>
struct fmt::formatter<transport::ListResult> {
    constexpr auto parse(fmt::format_parse_context& ctx) { return ctx.begin(); }
    fmt::format_context::iterator format(const transport::ListResult& result, fmt::format_context& ctx) const;
};
