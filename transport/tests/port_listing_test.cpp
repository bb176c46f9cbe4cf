/*
 * Tests port selection and listing through SerialConnection, with a lister that returns whatever
 * the test last stored in a shared result. Table cases check the byte-wise sort, the USB-only
 * choice and the vid/pid filter. Another test checks the trace and error log lines for a good and
 * a failing scan, and that a failed scan leaves no ports. A further test checks that connecting to
 * an empty list starts no task; the last one only requires the platform lister to succeed.
 */
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include "log_capture.hpp"
#include "transport/serial.hpp"

using transport::BluetoothPort;
using transport::ListError;
using transport::ListErrorKind;
using transport::ListResult;
using transport::PciPort;
using transport::PortRecord;
using transport::UnknownPort;
using transport::UsbPortInfo;
using Names = std::vector<std::string>;

namespace {

// Hands out whatever the test put in `next`.
class ScriptedLister final : public transport::PortLister {
  public:
    explicit ScriptedLister(std::shared_ptr<ListResult> next) : next_(std::move(next)) {}
    // Returns a copy, so the same result can be handed out again; the fixture changes it through
    // the shared pointer between calls.
    ListResult list() override { return *next_; }

  private:
    std::shared_ptr<ListResult> next_;
};

UsbPortInfo usb(std::uint16_t vid, std::uint16_t pid, std::optional<std::string> serial = std::nullopt) {
    return UsbPortInfo{vid, pid, std::move(serial), std::nullopt, std::nullopt};
}

class PortListingTest : public ::testing::Test {
  protected:
    transport::testing::LogCapture log;
    boost::asio::io_context io;
    std::shared_ptr<ListResult> next = std::make_shared<ListResult>();
    // The lister gets a copy of the `next` pointer, so assigning *next in a test changes what
    // list() returns.
    transport::SerialConnection connection{
        io.get_executor(),
        transport::FrameHandler(transport::make_device_channel(io.get_executor()).first, nullptr),
        std::make_unique<ScriptedLister>(next)};
};

struct SelectionCase {
    const char* what;
    std::vector<PortRecord> records;
    std::optional<UsbPortInfo> filter;
    Names expected;
};

TEST_F(PortListingTest, OffersUsbPortsSortedByBytes) {
    // In the third case COM10 < COM2 < COM3 < COM30: '1' < '2' at the fourth byte, and COM3 is a
    // prefix of COM30. The COM2 record typed UnknownPort is dropped, and its USB twin is kept.
    const std::vector<SelectionCase> cases = {
        {"nothing listed", {}, std::nullopt, {}},
        {"only ports of other types",
         {{"/dev/ttyS0", PciPort{}}, {"/dev/rfcomm0", BluetoothPort{}}, {"/dev/ttyS1", UnknownPort{}}},
         std::nullopt,
         {}},
        {"USB among others, trailing numbers by bytes",
         {{"COM3", usb(1, 2)},
          {"COM30", usb(1, 2)},
          {"COM2", UnknownPort{}},
          {"COM10", usb(1, 2)},
          {"COM2", usb(1, 2)}},
         std::nullopt,
         {"COM10", "COM2", "COM3", "COM30"}},
        {"duplicates stay",
         {{"/dev/ttyACM0", usb(1, 2)}, {"/dev/ttyACM0", usb(3, 4)}},
         std::nullopt,
         {"/dev/ttyACM0", "/dev/ttyACM0"}},
        {"bytes above 0x7f sort after ASCII",
         {{"\xC3\xA9", usb(1, 2)}, {"z", usb(1, 2)}},
         std::nullopt,
         {"z", "\xC3\xA9"}},
        {"filter needs both ids, ignores the rest",
         {{"a", usb(0x10C4, 0xEA60, "X")},
          {"b", usb(0x10C4, 0x0001)},
          {"c", usb(0x0403, 0xEA60)},
          {"d", usb(0x10C4, 0xEA60, "Y")},
          {"e", PciPort{}}},
         UsbPortInfo{0x10C4, 0xEA60, "other", "maker", "thing"},
         {"a", "d"}},
    };
    // Every case reuses one connection; list_ports clears ports first, so earlier cases leave
    // nothing behind.
    for (const auto& c : cases) {
        *next = c.records;
        connection.list_ports(c.filter);
        EXPECT_EQ(connection.ports, c.expected) << c.what;
    }
}

TEST_F(PortListingTest, FailedScanEmptiesTheListAndLogs) {
    *next = std::vector<PortRecord>{{"/dev/ttyUSB1", usb(1, 2)}, {"/dev/ttyUSB0", PciPort{}}};
    connection.list_ports();
    ASSERT_EQ(connection.ports, Names{"/dev/ttyUSB1"});
    // Captured lines begin with a level letter, T for trace and E for error.
    EXPECT_TRUE(
        log.contains("T Found ports: Ok([SerialPortInfo { port_name: \"/dev/ttyUSB1\", port_type: "
                     "UsbPort(UsbPortInfo { vid: 1, pid: 2, serial_number: None, manufacturer: None, "
                     "product: None }) }, SerialPortInfo { port_name: \"/dev/ttyUSB0\", port_type: PciPort "
                     "}])"))
        << ::testing::PrintToString(log.lines());

    *next = std::unexpected(ListError{ListErrorKind::Io, "udev gone"});
    // A failed scan still clears ports, which held /dev/ttyUSB1 from the first scan.
    connection.list_ports();
    EXPECT_TRUE(connection.ports.empty());
    EXPECT_TRUE(log.contains("T Found ports: Err(Error { kind: Io, description: \"udev gone\" })"));
    EXPECT_TRUE(log.contains("E Scanning error Error { kind: Io, description: \"udev gone\" }"));
}

TEST_F(PortListingTest, EmptyListStartsNoTask) {
    *next = std::vector<PortRecord>{};
    connection.list_ports();
    EXPECT_FALSE(connection.running.has_value());
    // Index 0 is out of range for an empty list, so connect returns a ConnectError before spawning
    // anything.
    EXPECT_FALSE(connection.connect(0).has_value());
}

TEST(SystemPortLister, ListsWithoutFailing) {
    // The machine may have no serial port at all; the listing itself must work.
    auto listed = transport::make_system_port_lister()->list();
    EXPECT_TRUE(listed.has_value()) << fmt::format("{}", listed);
}

}  // namespace
