/*
 * Turns a port listing into the names offered for connecting, and renders listings and their
 * errors as text for the logs. select_usb_ports sorts the records by name, keeps the USB ports
 * (only those whose vendor and product ids match when a filter is given) and moves out their names
 * in that order. The formatters write a Rust-like debug form: strings quoted with backslash
 * escapes, optional strings as None or Some("..."), and a ListResult as Ok([...]) or Err(...).
 * Each nested value goes through the formatter for its own type.
 */
#include "transport/port_listing.hpp"

#include <algorithm>

namespace transport {

std::vector<std::string> select_usb_ports(std::vector<PortRecord> records,
                                          const std::optional<UsbPortInfo>& filter) {
    // std::string compares as unsigned bytes (char_traits<char>::lt), so "a10" < "a2" < "a3" < "a30".
    // Only the names are returned, so records of one name need no stable order.
    std::sort(records.begin(), records.end(),
              [](const PortRecord& a, const PortRecord& b) { return a.port_name < b.port_name; });
    std::vector<std::string> names;
    for (auto& record : records) {
        const auto* usb = std::get_if<UsbPortInfo>(&record.port_type);
        if (usb == nullptr) {
            continue;
        }
        // Only vid and pid are compared; the filter's serial number, manufacturer and product play
        // no part. Without a filter every USB port is kept.
        if (filter && (usb->vid != filter->vid || usb->pid != filter->pid)) {
            continue;
        }
        // Moving out is fine: records is the function's own by-value copy and is not read again.
        names.push_back(std::move(record.port_name));
    }
    return names;
}

}  // namespace transport

namespace {

// Only '"' and '\\' get a backslash; every other byte, control or non-ASCII, is written unchanged,
// so a"b becomes "a\"b".
fmt::format_context::iterator write_quoted(fmt::format_context::iterator out, const std::string& text) {
    *out++ = '"';
    for (char c : text) {
        if (c == '"' || c == '\\') {
            *out++ = '\\';
        }
        *out++ = c;
    }
    *out++ = '"';
    return out;
}

fmt::format_context::iterator write_optional(fmt::format_context::iterator out,
                                             const std::optional<std::string>& v) {
    if (!v) {
        return fmt::format_to(out, "None");
    }
    out = fmt::format_to(out, "Some(");
    out = write_quoted(out, *v);
    return fmt::format_to(out, ")");
}

// The return after the switch covers a value outside the four named enumerators, which a cast can
// produce.
const char* kind_name(transport::ListErrorKind kind) {
    switch (kind) {
        case transport::ListErrorKind::NoDevice:
            return "NoDevice";
        case transport::ListErrorKind::InvalidInput:
            return "InvalidInput";
        case transport::ListErrorKind::Unknown:
            return "Unknown";
        case transport::ListErrorKind::Io:
            return "Io";
    }
    return "Unknown";
}

}  // namespace

fmt::format_context::iterator fmt::formatter<transport::UsbPortInfo>::format(
    const transport::UsbPortInfo& info, fmt::format_context& ctx) const {
    auto out =
        fmt::format_to(ctx.out(), "UsbPortInfo {{ vid: {}, pid: {}, serial_number: ", info.vid, info.pid);
    out = write_optional(out, info.serial_number);
    out = fmt::format_to(out, ", manufacturer: ");
    out = write_optional(out, info.manufacturer);
    out = fmt::format_to(out, ", product: ");
    out = write_optional(out, info.product);
    return fmt::format_to(out, " }}");
}

fmt::format_context::iterator fmt::formatter<transport::PortRecord>::format(
    const transport::PortRecord& record, fmt::format_context& ctx) const {
    auto out = fmt::format_to(ctx.out(), "SerialPortInfo {{ port_name: ");
    out = write_quoted(out, record.port_name);
    out = fmt::format_to(out, ", port_type: ");
    // Each alternative of the port-type variant maps to its name; only a USB port carries details,
    // written through the UsbPortInfo formatter above. Any alternative not named here, such as
    // UnknownPort, prints as Unknown.
    out = std::visit(
        [&](const auto& type) {
            using T = std::decay_t<decltype(type)>;
            if constexpr (std::is_same_v<T, transport::UsbPortInfo>) {
                return fmt::format_to(out, "UsbPort({})", type);
            } else if constexpr (std::is_same_v<T, transport::PciPort>) {
                return fmt::format_to(out, "PciPort");
            } else if constexpr (std::is_same_v<T, transport::BluetoothPort>) {
                return fmt::format_to(out, "BluetoothPort");
            } else {
                return fmt::format_to(out, "Unknown");
            }
        },
        record.port_type);
    return fmt::format_to(out, " }}");
}

fmt::format_context::iterator fmt::formatter<transport::ListError>::format(const transport::ListError& error,
                                                                           fmt::format_context& ctx) const {
    auto out = fmt::format_to(ctx.out(), "Error {{ kind: {}, description: ", kind_name(error.kind));
    out = write_quoted(out, error.description);
    return fmt::format_to(out, " }}");
}

// An error prints as Err(...) through the ListError formatter; a success writes each record inside
// Ok([...]) with ", " between them, so an empty listing reads Ok([]).
fmt::format_context::iterator fmt::formatter<transport::ListResult>::format(
    const transport::ListResult& result, fmt::format_context& ctx) const {
    if (!result) {
        return fmt::format_to(ctx.out(), "Err({})", result.error());
    }
    auto out = fmt::format_to(ctx.out(), "Ok([");
    bool first = true;
    for (const auto& record : *result) {
        if (!first) {
            out = fmt::format_to(out, ", ");
        }
        first = false;
        out = fmt::format_to(out, "{}", record);
    }
    return fmt::format_to(out, "])");
}
