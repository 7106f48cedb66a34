// The library's state: created when the library is loaded, gone when it is unloaded.
#include "library.h"

#include "driver.h"
#include "registers.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <vector>

namespace vicap {
namespace {

// Device numbers 0 to 49 have an I2C mode slot. Other numbers read as mode 1 and cannot be
// changed.
constexpr std::size_t i2c_mode_entries = 50;

// Records a picture buffer mapped into this process, keyed by device number, the file's device and
// inode, and the mapped size.
struct PictureMapping {
    std::uint16_t device = 0;
    void* address = nullptr;
    std::size_t size = 0;
    dev_t file_device = 0;
    ino_t file_inode = 0;
};

// Set before the state below is built (the enumeration sets it).
constinit std::uint16_t current_error = no_error;

struct LibraryState {
    // Every device starts in mode 1, which the header counts as fast.
    LibraryState() { i2c_modes.fill(1); }
    ~LibraryState();
    // Copies are deleted because the state owns the mappings and the board handles, and a copy
    // would release them twice.
    LibraryState(const LibraryState&) = delete;
    LibraryState& operator=(const LibraryState&) = delete;

    PCI pci{vendor_id, bt848_id};
    std::array<std::uint8_t, i2c_mode_entries> i2c_modes{};
    std::vector<PictureMapping> mappings;
};

// The boards are told to unload while the PCI member still holds their handles. Members are
// destroyed only after this body runs.
LibraryState::~LibraryState()
{
    for (std::uint16_t device = 1; device <= pci.Max_Device_Number(); ++device) {
        std::array<std::uint8_t, 4> ignored{};
        Registers(device).io_control(request::unload, nullptr, 0, ignored.data(), 4);
    }
    for (const PictureMapping& m : mappings) {
        ::munmap(m.address, m.size);
    }
}

// Built during static initialisation when the library loads and destroyed when it unloads.
// Building it enumerates the boards.
LibraryState state;

}  // namespace

std::uint16_t last_error()
{
    return current_error;
}

std::int32_t set_error(std::uint16_t code)
{
    current_error = code;
    return code;
}

PCI& boards()
{
    return state.pci;
}

PCI_DEVICE* board(std::int32_t device)
{
    PCI_DEVICE* record = Internal::record(state.pci, low16(device));
    if (record == nullptr) {
        set_error(bad_device);
    }
    return record;
}

bool require_bt878(std::int32_t device)
{
    const PCI_DEVICE* record = board(device);
    if (record == nullptr) {
        return false;
    }
    if (!Internal::is_bt878(*record)) {
        set_error(needs_bt878);
        return false;
    }
    return true;
}

std::uint8_t i2c_mode(std::int32_t device)
{
    const std::uint16_t number = low16(device);
    return number < state.i2c_modes.size() ? state.i2c_modes[number] : 1;
}

bool set_i2c_mode(std::int32_t device, std::uint8_t mode)
{
    const std::uint16_t number = low16(device);
    // An out-of-range number fails without touching the last error.
    if (number >= state.i2c_modes.size()) {
        return false;
    }
    state.i2c_modes[number] = mode;
    return true;
}

void* map_picture_buffer(std::int32_t device, int fd, std::uint32_t size)
{
    struct stat file{};
    // The file must be at least as large as the mapping, since touching pages past its end would
    // fault.
    if (fd < 0 || size == 0 || ::fstat(fd, &file) != 0 || file.st_size < static_cast<off_t>(size)) {
        return nullptr;
    }
    // The driver hands out the same buffer on every call: map it once.
    for (const PictureMapping& m : state.mappings) {
        // Size is part of the key, so a request of another size maps again and both mappings last
        // until unload.
        if (m.device == low16(device) && m.file_device == file.st_dev && m.file_inode == file.st_ino &&
            m.size == size) {
            return m.address;
        }
    }
    void* address = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (address == MAP_FAILED) {
        return nullptr;
    }
    // The descriptor stays with the caller, and the mapping remains valid after it is closed.
    state.mappings.push_back({low16(device), address, size, file.st_dev, file.st_ino});
    return address;
}

// ---- Registers ----

void Registers::note(unsigned short code)
{
    // Because no_error is 0, failures_ stays 0 until an access fails; two failed requests of code
    // 99 make it 198. The last error is overwritten on success too.
    failures_ += code;
    set_error(code);
}

std::uint32_t Registers::read(std::uint16_t offset, Width width)
{
    // The driver is always asked for a full dword and narrower widths are cut afterwards. A failed
    // read yields 0.
    unsigned long value = 0;
    note(state.pci.Read_Local_DWord(device_, offset, &value));
    switch (width) {
    case Width::byte:
        return static_cast<std::uint8_t>(value);
    case Width::word:
        return static_cast<std::uint16_t>(value);
    case Width::dword:
        break;
    }
    return static_cast<std::uint32_t>(value);
}

void Registers::write(std::uint16_t offset, std::uint32_t value, Width width)
{
    switch (width) {
    case Width::byte:
        note(state.pci.Write_Local_Byte(device_, offset, static_cast<unsigned char>(value)));
        break;
    case Width::word:
        note(state.pci.Write_Local_Word(device_, offset, static_cast<unsigned short>(value)));
        break;
    case Width::dword:
        note(state.pci.Write_Local_DWord(device_, offset, value));
        break;
    }
}

void Registers::modify(std::uint16_t offset, std::uint32_t clear, std::uint32_t set, Width width)
{
    // The same width is used for the read and the write back. Bits in set are ORed in even where
    // clear does not cover them.
    const std::uint32_t value = read(offset, width);
    write(offset, (value & ~clear) | set, width);
}

void Registers::modify_both_fields(std::uint16_t even_offset, std::uint32_t clear, std::uint32_t set)
{
    modify(even_offset, clear, set);
    modify(odd_field(even_offset), clear, set);
}

bool Registers::io_control(std::uint32_t code, const std::uint8_t* input, std::uint32_t in_len, std::uint8_t* output,
                           std::uint32_t out_len, int* received_fd)
{
    // The record is looked up directly so that a bad number still goes through note and counts as
    // a failure.
    const PCI_DEVICE* record = Internal::record(state.pci, device_);
    if (record == nullptr) {
        note(bad_device);
        return false;
    }
    const auto reply = driver::io_control(Internal::handle(*record),
                                          {code, {input, in_len}, {output, out_len}});
    // A descriptor the driver sends back is handed to the caller when asked for, otherwise closed
    // so it does not stay open.
    if (received_fd != nullptr) {
        *received_fd = reply.received_fd;
    } else if (reply.received_fd >= 0) {
        ::close(reply.received_fd);
    }
    // Success requires exactly out_len bytes back, so with no output buffer the reply must return
    // nothing.
    note(reply.ok && reply.returned == out_len ? no_error : bad_handle);
    return reply.ok && reply.returned == out_len;
}

}  // namespace vicap
