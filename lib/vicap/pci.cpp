// The board table and direct board access.
#include "driver.h"
#include "library.h"
#include "vicap.h"

#include <array>

using vicap::driver::Handle;

namespace {

// Writes little-endian, the layout of every request buffer in this file; get_u32 below is its
// four-byte inverse.
void put_u16(std::uint8_t* p, std::uint16_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

std::uint32_t get_u32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// The device ID that answers at bus and slot, or 0.
std::uint16_t probe(Handle handle, std::uint16_t vendor, std::uint16_t wanted, std::uint16_t bus,
                    std::uint16_t slot)
{
    // Tries the requested device ID, then the Bt878 ID, and returns whichever answered. The caller
    // stores it, which is how is_bt878 later tells the two apart. When wanted is already the Bt878
    // ID, the same request may go out twice.
    for (const std::uint16_t id : {wanted, vicap::bt878_id}) {
        // The request layout is device ID, vendor, bus and slot, each a little-endian 16-bit word.
        std::array<std::uint8_t, 8> in{};
        put_u16(in.data(), id);
        put_u16(in.data() + 2, vendor);
        put_u16(in.data() + 4, bus);
        put_u16(in.data() + 6, slot);
        std::array<std::uint8_t, 4> out{};
        const auto reply = vicap::driver::io_control(handle, {vicap::request::find_device, in, out});
        // Any descriptor the driver sends back is closed at once, since probing needs only the
        // answer.
        if (reply.received_fd >= 0) {
            vicap::driver::close_device(vicap::driver::handle_from_fd(reply.received_fd));
        }
        // A hit needs a complete four-byte reply whose value is non-zero.
        if (reply.ok && reply.returned == 4 && get_u32(out.data()) != 0) {
            return id;
        }
    }
    return 0;
}

// Every bus and slot is probed: 256 × 32 = 8192 positions per pass, and the constructor makes two
// passes.
constexpr int bus_count = 256;
constexpr int slot_count = 32;

}  // namespace

// ---- PCI_DEVICE ----

PCI_DEVICE& PCI_DEVICE::operator=(const PCI_DEVICE& other) = default;
unsigned short PCI_DEVICE::GetVendorID() { return vendor_id_; }
void PCI_DEVICE::SetVendorID(unsigned short id) { vendor_id_ = id; }
unsigned short PCI_DEVICE::GetDeviceID() { return device_id_; }
void PCI_DEVICE::SetDeviceID(unsigned short id) { device_id_ = id; }
unsigned long PCI_DEVICE::GetBaseAddress() { return base_address_; }
void PCI_DEVICE::SetBaseAddress(unsigned long address) { base_address_ = static_cast<std::uint32_t>(address); }
unsigned char PCI_DEVICE::GetBusNumber() { return bus_number_; }
void PCI_DEVICE::SetBusNumber(unsigned char bus) { bus_number_ = bus; }
unsigned char PCI_DEVICE::GetDeviceNumber() { return device_number_; }
void PCI_DEVICE::SetDeviceNumber(unsigned char slot) { device_number_ = slot; }
void* PCI_DEVICE::GetDeviceHandle() { return device_handle_; }

// ---- PCI ----

PCI::PCI(unsigned short vendorID, unsigned short deviceID)
{
    // This handle serves only for probing and is closed at the end; each board found opens its
    // own.
    const Handle first = vicap::driver::open_device(vicap::driver::device_name(0));
    if (!vicap::driver::is_valid(first)) {
        vicap::set_error(vicap::init_failed);
        vicap::set_error(vicap::no_board);
        return;
    }
    std::uint16_t hits = 0;
    // The first pass only counts boards so the array can be sized exactly.
    for (int bus = 0; bus < bus_count; ++bus) {
        for (int slot = 0; slot < slot_count; ++slot) {
            if (probe(first, vendorID, deviceID, static_cast<std::uint16_t>(bus), static_cast<std::uint16_t>(slot)) != 0) {
                ++hits;
            }
        }
    }
    // With no hits this is a zero-length array, still released by delete[] in the destructor.
    devices_ = new PCI_DEVICE[hits];
    // The count is in place before the walk so that the configuration fix-up below can
    // address the boards by number.
    device_count_ = hits;
    std::uint16_t filled = 0;
    // The second pass stops once the array is full, so a board that starts answering between
    // passes cannot overrun it. If fewer answer, device_count_ is lowered afterwards.
    for (int bus = 0; bus < bus_count && filled < hits; ++bus) {
        for (int slot = 0; slot < slot_count && filled < hits; ++slot) {
            const auto b = static_cast<std::uint16_t>(bus);
            const auto s = static_cast<std::uint16_t>(slot);
            const std::uint16_t id = probe(first, vendorID, deviceID, b, s);
            if (id == 0) {
                continue;
            }
            PCI_DEVICE& record = devices_[filled];
            record.vendor_id_ = vendorID;
            record.device_id_ = id;
            record.bus_number_ = static_cast<std::uint8_t>(bus);
            record.device_number_ = static_cast<std::uint8_t>(slot);
            // Driver device names are numbered from 0 while board numbers start at 1, so board n
            // opens name n - 1.
            record.device_handle_ = vicap::driver::open_device(vicap::driver::device_name(filled));
            ++filled;
            // After the increment, number is the 1-based device number that Internal::record maps
            // back to this record.
            const auto number = filled;
            unsigned long value = 0;
            Read_Config_Word(number, 0x0C, &value);
            // Only the low byte of the word at 0x0C is kept when writing it back; its upper byte
            // is cleared.
            auto word = static_cast<unsigned short>(value & 0xFFU);
            Write_Config_Word(number, 0x0C, &word);
            Read_Config_Word(number, 0x04, &value);
            // ORing keeps every other bit of the word as read.
            word = static_cast<unsigned short>(value | 0x04U);  // bus mastering
            Write_Config_Word(number, 0x04, &word);
        }
    }
    device_count_ = filled;
    vicap::driver::close_device(first);
    if (device_count_ == 0) {
        vicap::set_error(vicap::no_board);
    }
}

PCI::PCI(const PCI& other)
{
    *this = other;
}

PCI::~PCI()
{
    // Each board's handle is closed before the array is freed.
    for (std::uint16_t i = 0; i < device_count_; ++i) {
        vicap::driver::close_device(devices_[i].device_handle_);
    }
    delete[] devices_;
}

PCI& PCI::operator=(const PCI& other)
{
    if (this == &other) {
        return *this;
    }
    // The copy is built with duplicated handles before the old ones are closed, so both objects
    // own separate handles. If the allocation throws, this object is left as it was.
    PCI_DEVICE* copy = new PCI_DEVICE[other.device_count_];
    for (std::uint16_t i = 0; i < other.device_count_; ++i) {
        copy[i] = other.devices_[i];
        copy[i].device_handle_ = vicap::driver::duplicate(other.devices_[i].device_handle_);
    }
    for (std::uint16_t i = 0; i < device_count_; ++i) {
        vicap::driver::close_device(devices_[i].device_handle_);
    }
    delete[] devices_;
    unused_ = other.unused_;
    device_count_ = other.device_count_;
    devices_ = copy;
    return *this;
}

// Board numbers run from 1 to this value, so it is also the highest valid number.
unsigned short PCI::Max_Device_Number()
{
    return device_count_;
}

unsigned long PCI::GetBaseAddress()
{
    // Gives only the first board's base address, or 0 when no board was found.
    return device_count_ > 0 ? devices_[0].base_address_ : 0;
}

namespace {

// Checks the device number and the handle, then sends one request of the board.
// An output the caller ignores may come back shorter.
unsigned short board_request(PCI& pci, unsigned short device, std::uint32_t code, std::span<const std::uint8_t> in,
                             std::span<std::uint8_t> out, bool output_used = true, int pass_fd = -1)
{
    // Checks the number first, then the handle, then sends the request; the first failure maps to
    // bad_device, the second to bad_handle.
    PCI_DEVICE* board = vicap::Internal::record(pci, device);
    if (board == nullptr) {
        return vicap::bad_device;
    }
    const Handle handle = vicap::Internal::handle(*board);
    if (!vicap::driver::is_valid(handle)) {
        return vicap::bad_handle;
    }
    const auto reply = vicap::driver::io_control(handle, {code, in, out, pass_fd});
    // A descriptor sent back by the driver is closed, because none of these requests keeps one.
    if (reply.received_fd >= 0) {
        vicap::driver::close_device(vicap::driver::handle_from_fd(reply.received_fd));
    }
    // With output_used false, any returned length passes as long as the driver reports success.
    const bool complete = !output_used || reply.returned == out.size();
    return (reply.ok && complete) ? vicap::no_error : vicap::bad_handle;
}

std::array<std::uint8_t, 4> bus_slot(PCI& pci, unsigned short device)
{
    std::array<std::uint8_t, 4> in{};
    // An unknown number leaves bus and slot at 0, and board_request then rejects the number before
    // anything is sent.
    if (PCI_DEVICE* board = vicap::Internal::record(pci, device)) {
        put_u16(in.data(), vicap::Internal::bus(*board));
        put_u16(in.data() + 2, vicap::Internal::slot(*board));
    }
    return in;
}

}  // namespace

unsigned short PCI::Read_Config_Word(unsigned short device, unsigned short offset, unsigned long* value)
{
    const auto where = bus_slot(*this, device);
    std::array<std::uint8_t, 6> in{where[0], where[1], where[2], where[3]};
    // The driver takes a dword index, so byte offset 0x0C is sent as 3 and 0x06 would be sent as
    // 1.
    put_u16(in.data() + 4, static_cast<std::uint16_t>(offset / 4));
    std::array<std::uint8_t, 4> out{};
    const unsigned short code = board_request(*this, device, vicap::request::read_config, in, out);
    if (code != vicap::no_error) {
        return code;
    }
    const std::uint32_t result = get_u32(out.data());
    // The full 32-bit reply, status half included, is stored before the status is checked.
    if (value != nullptr) {
        *value = result;
    }
    // The upper 16 bits carry a status: 0 is success, 0x86 a bad device, 0x87 an absent
    // configuration, and anything else a bad handle.
    switch (result >> 16) {
    case 0:
        return vicap::no_error;
    case 0x86:
        return vicap::bad_device;
    case 0x87:
        return vicap::config_absent;
    default:
        return vicap::bad_handle;
    }
}

unsigned short PCI::Write_Config_Word(unsigned short device, unsigned short offset, unsigned short* value)
{
    const auto where = bus_slot(*this, device);
    std::array<std::uint8_t, 8> in{where[0], where[1], where[2], where[3]};
    put_u16(in.data() + 4, static_cast<std::uint16_t>(offset / 4));
    // A null value writes 0, and the request expects no output back.
    put_u16(in.data() + 6, value != nullptr ? *value : 0);
    return board_request(*this, device, vicap::request::write_config, in, {});
}

unsigned short PCI::Read_Local_DWord(unsigned short device, unsigned short offset, unsigned long* value)
{
    std::array<std::uint8_t, 2> in{};
    put_u16(in.data(), offset);
    std::array<std::uint8_t, 4> out{};
    const unsigned short code = board_request(*this, device, vicap::request::read_local, in, out);
    // On failure the caller's value is left untouched.
    if (code == vicap::no_error && value != nullptr) {
        *value = get_u32(out.data());
    }
    return code;
}

unsigned short PCI::Read_Local_Word(unsigned short device, unsigned short offset, unsigned short* value)
{
    unsigned long full = 0;
    const unsigned short code = Read_Local_DWord(device, offset, &full);
    if (code == vicap::no_error && value != nullptr) {
        *value = static_cast<unsigned short>(full);
    }
    return code;
}

unsigned short PCI::Read_Local_Byte(unsigned short device, unsigned short offset, unsigned char* value)
{
    unsigned long full = 0;
    const unsigned short code = Read_Local_DWord(device, offset, &full);
    if (code == vicap::no_error && value != nullptr) {
        *value = static_cast<unsigned char>(full);
    }
    return code;
}

unsigned short PCI::Write_Local_DWord(unsigned short device, unsigned short offset, unsigned long value)
{
    // The layout is the offset, then the high half, then the low half: 0x12345678 goes out as the
    // offset, 34 12, 78 56.
    const auto v = static_cast<std::uint32_t>(value);
    std::array<std::uint8_t, 6> in{};
    put_u16(in.data(), offset);
    put_u16(in.data() + 2, static_cast<std::uint16_t>(v >> 16));
    put_u16(in.data() + 4, static_cast<std::uint16_t>(v));
    return board_request(*this, device, vicap::request::write_local, in, {});
}

unsigned short PCI::Write_Local_Word(unsigned short device, unsigned short offset, unsigned short value)
{
    // Word and byte writes are zero-extended and sent as dword writes.
    return Write_Local_DWord(device, offset, value);
}

unsigned short PCI::Write_Local_Byte(unsigned short device, unsigned short offset, unsigned char value)
{
    return Write_Local_DWord(device, offset, value);
}

unsigned short PCI::ActivateFieldInterrupt(unsigned short device, void** event)
{
    if (event == nullptr) {
        return vicap::bad_argument;
    }
    PCI_DEVICE* board = vicap::Internal::record(*this, device);
    if (board == nullptr) {
        return vicap::bad_device;
    }
    // The event descriptor is sent both inside the request and as a passed descriptor; bytes 8 to
    // 15 of the request stay 0.
    const int fd = vicap::driver::create_event();
    if (fd < 0) {
        return vicap::bad_handle;
    }
    const auto where = bus_slot(*this, device);
    std::array<std::uint8_t, 16> in{where[0], where[1], where[2], where[3]};
    const auto fd_value = static_cast<std::uint32_t>(fd);
    for (int i = 0; i < 4; ++i) {
        // The descriptor number is stored little-endian in bytes 4 to 7.
        in[static_cast<std::size_t>(4 + i)] = static_cast<std::uint8_t>(fd_value >> (8 * i));
    }
    std::array<std::uint8_t, 4> out{};
    // The driver's output need not be complete for success.
    const unsigned short code = board_request(*this, device, vicap::request::field_interrupt, in, out, false, fd);
    if (code != vicap::no_error) {
        // The event is closed on failure. On success the caller owns it through event.
        vicap::driver::close_device(vicap::driver::handle_from_fd(fd));
        return code;
    }
    *event = vicap::driver::handle_from_fd(fd);
    return code;
}

unsigned short PCI::FlipPicture(unsigned short device, unsigned char flag)
{
    std::array<std::uint8_t, 2> in{};
    // The flag is widened to 16 bits, and the reply's contents are ignored.
    put_u16(in.data(), flag);
    std::array<std::uint8_t, 4> out{};
    return board_request(*this, device, vicap::request::flip_picture, in, out, false);
}

namespace vicap {

PCI_DEVICE* Internal::record(PCI& pci, std::uint16_t device)
{
    // Board numbers are 1-based: 0 and anything above the count have no record, and number n is
    // devices_[n - 1].
    if (device == 0 || device > pci.device_count_) {
        return nullptr;
    }
    return &pci.devices_[device - 1];
}

}  // namespace vicap
