// Port listing through libserialport, which serves Linux, macOS and Windows.
#include <libserialport.h>

#include "transport/port_listing.hpp"

namespace transport {

namespace {

// Turns a possibly null C string from libserialport into an optional, so an absent USB attribute
// stays apart from an empty one.
std::optional<std::string> optional_text(const char* text) {
    if (text == nullptr) {
        return std::nullopt;
    }
    return std::string(text);
}

// Maps a failing libserialport code to a ListError; only SP_ERR_ARG counts as invalid input, while
// SP_ERR_FAIL and any unlisted code take the library's last error message as the description, or a
// fixed text when that message is null.
ListError to_error(sp_return code) {
    switch (code) {
        case SP_ERR_ARG:
            return {ListErrorKind::InvalidInput, "Invalid argument"};
        case SP_ERR_MEM:
            return {ListErrorKind::Unknown, "Out of memory"};
        case SP_ERR_SUPP:
            return {ListErrorKind::Unknown, "Not supported on this platform"};
        case SP_ERR_FAIL:
        default: {
            char* message = sp_last_error_message();
            ListError error{ListErrorKind::Io,
                            message != nullptr ? message : "Listing the serial ports failed"};
            // Safe to free here because the message has already been copied into the error's
            // string.
            sp_free_error_message(message);
            return error;
        }
    }
}

// libserialport knows native, USB and Bluetooth ports. It does not tell a PCI
// card from another native UART, so native ports have no identified type.
PortType port_type(sp_port* port) {
    switch (sp_get_port_transport(port)) {
        case SP_TRANSPORT_USB: {
            UsbPortInfo info;
            int vid = 0;
            int pid = 0;
            // If the ids cannot be read, vid and pid stay 0 and the port is still listed as USB.
            if (sp_get_port_usb_vid_pid(port, &vid, &pid) == SP_OK) {
                info.vid = static_cast<std::uint16_t>(vid);
                info.pid = static_cast<std::uint16_t>(pid);
            }
            info.serial_number = optional_text(sp_get_port_usb_serial(port));
            info.manufacturer = optional_text(sp_get_port_usb_manufacturer(port));
            info.product = optional_text(sp_get_port_usb_product(port));
            return info;
        }
        case SP_TRANSPORT_BLUETOOTH:
            return BluetoothPort{};
        case SP_TRANSPORT_NATIVE:
        default:
            return UnknownPort{};
    }
}

class LibSerialPortLister final : public PortLister {
  public:
    ListResult list() override {
        sp_port** ports = nullptr;
        const sp_return code = sp_list_ports(&ports);
        if (code != SP_OK) {
            return std::unexpected(to_error(code));
        }
        std::vector<PortRecord> records;
        // The list ends at a null entry; a port without a name gets an empty string, since a null
        // pointer cannot build a std::string.
        for (sp_port** p = ports; *p != nullptr; ++p) {
            const char* name = sp_get_port_name(*p);
            records.push_back(PortRecord{name != nullptr ? name : "", port_type(*p)});
        }
        // Freed only after the loop, once every record has copied its name and USB texts out of
        // the list's strings.
        sp_free_port_list(ports);
        return records;
    }
};

}  // namespace

std::unique_ptr<PortLister> make_system_port_lister() {
    return std::make_unique<LibSerialPortLister>();
}

}  // namespace transport
