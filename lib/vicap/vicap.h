// vicap: access to PCI frame grabbers with a Bt848 or Bt878 capture chip through the
// grabber's driver. Callers load libvicap.so by name (dlopen) and look the C functions up;
// the declarations below give their exact types (use decltype(&Initialize) and the like).
//
// Conventions of every C function:
// - a device number is 1-based (1 .. Max_Device_Number()); only its low 16 bits count;
// - other integer arguments are 32-bit values of which the low 16 bits count, read as
//   signed where a range below zero is allowed;
// - results are 16-bit values returned in 32 bits (GetVersionNumber and Read_GrabberInfo
//   kind 1 use all 32 bits);
// - the last error code is kept until Get_Error() reads and clears it.
//
// Error codes: 0 none, 1 device number out of range, 2 configuration register not present,
// 3 initialisation failed (or driver missing at load), 4 no board found at load, 5 argument
// out of range, 6 needs a Bt878 board, 7 order code unknown, 9 no I2C acknowledge,
// 10 refused I2C or EEPROM address, 99 the driver handle is invalid or a driver request
// failed (for example the driver went away in the middle of a request).
#pragma once

#include <cstdint>

#define VICAP_EXPORT __attribute__((visibility("default")))

namespace vicap {
struct Internal;
}

class VICAP_EXPORT PCI_DEVICE {
public:
    PCI_DEVICE() = default;
    PCI_DEVICE(const PCI_DEVICE&) = default;
    PCI_DEVICE& operator=(const PCI_DEVICE& other);

    unsigned short GetVendorID();
    void SetVendorID(unsigned short id);
    unsigned short GetDeviceID();
    void SetDeviceID(unsigned short id);
    unsigned long GetBaseAddress();
    void SetBaseAddress(unsigned long address);
    unsigned char GetBusNumber();
    void SetBusNumber(unsigned char bus);
    unsigned char GetDeviceNumber();
    void SetDeviceNumber(unsigned char slot);
    void* GetDeviceHandle();

private:
    friend class PCI;
    friend struct vicap::Internal;

    std::uint16_t vendor_id_ = 0;
    std::uint16_t device_id_ = 0;
    std::uint32_t base_address_ = 0;
    std::uint8_t bus_number_ = 0;
    std::uint8_t device_number_ = 0;
    void* device_handle_ = reinterpret_cast<void*>(-1L);
};

// The board table. Enumerates at construction; owns its records and their driver handles.
class VICAP_EXPORT PCI {
public:
    PCI(unsigned short vendorID, unsigned short deviceID);
    PCI(const PCI& other);
    ~PCI();
    // Copies the table with handles of its own, so both objects can be destroyed safely.
    PCI& operator=(const PCI& other);

    unsigned short Max_Device_Number();
    unsigned long GetBaseAddress();
    unsigned short Read_Config_Word(unsigned short device, unsigned short offset, unsigned long* value);
    unsigned short Write_Config_Word(unsigned short device, unsigned short offset, unsigned short* value);
    unsigned short Read_Local_Byte(unsigned short device, unsigned short offset, unsigned char* value);
    unsigned short Read_Local_Word(unsigned short device, unsigned short offset, unsigned short* value);
    unsigned short Read_Local_DWord(unsigned short device, unsigned short offset, unsigned long* value);
    unsigned short Write_Local_Byte(unsigned short device, unsigned short offset, unsigned char value);
    unsigned short Write_Local_Word(unsigned short device, unsigned short offset, unsigned short value);
    unsigned short Write_Local_DWord(unsigned short device, unsigned short offset, unsigned long value);
    // Creates the field event (an eventfd, not signalled; reading it resets it), hands it to
    // the driver and stores it at *event. The caller owns it and closes it.
    unsigned short ActivateFieldInterrupt(unsigned short device, void** event);
    unsigned short FlipPicture(unsigned short device, unsigned char flag);

private:
    friend struct vicap::Internal;

    std::uint32_t unused_ = 0;
    std::uint16_t device_count_ = 0;
    PCI_DEVICE* devices_ = nullptr;
};

extern "C" {

// Life cycle and capture
VICAP_EXPORT std::int32_t Max_Device_Number();
VICAP_EXPORT std::uint32_t GetVersionNumber();
VICAP_EXPORT std::int32_t Get_Error();
VICAP_EXPORT std::int32_t Initialize(std::int32_t device);
VICAP_EXPORT std::int32_t Start_Grabber(std::int32_t device);
VICAP_EXPORT std::int32_t Stop_Grabber(std::int32_t device);
VICAP_EXPORT std::int32_t Data_Present(std::int32_t device);
// The picture buffer mapped into this process (720 x 576 bytes for the usual set-up);
// null when the driver gave none. Stays valid until the library is unloaded.
VICAP_EXPORT void* GetPictureBufferAddress(std::int32_t device);
VICAP_EXPORT std::int32_t Get_Signal_Status(std::int32_t device);
VICAP_EXPORT std::int32_t Get_Video_Status(std::int32_t device);
VICAP_EXPORT std::int32_t Get_CaptureCounter(std::int32_t device);
VICAP_EXPORT std::int32_t Reset_CaptureCounter(std::int32_t device);
VICAP_EXPORT std::int32_t Set_Interrupt(std::int32_t device, std::uint32_t mask);
VICAP_EXPORT std::int32_t Reset_Interrupt(std::int32_t device);
VICAP_EXPORT std::int32_t ActivateFieldInterrupt(std::int32_t device, void** event);
VICAP_EXPORT std::int32_t FlipPicture(std::int32_t device, std::int32_t flag);

// Picture adjustment
VICAP_EXPORT std::int32_t Set_Brightness(std::int32_t device, std::int32_t value);
VICAP_EXPORT std::int32_t Get_Brightness(std::int32_t device);
VICAP_EXPORT std::int32_t Set_Contrast(std::int32_t device, std::int32_t value);
VICAP_EXPORT std::int32_t Get_Contrast(std::int32_t device);
VICAP_EXPORT std::int32_t Set_Saturation(std::int32_t device, std::int32_t u, std::int32_t v);
VICAP_EXPORT std::int32_t Get_Sat_U(std::int32_t device);
VICAP_EXPORT std::int32_t Get_Sat_V(std::int32_t device);
VICAP_EXPORT std::int32_t Set_Hue(std::int32_t device, std::int32_t value);
VICAP_EXPORT std::int32_t Get_HUE(std::int32_t device);
VICAP_EXPORT std::int32_t Get_Hue(std::int32_t device);
VICAP_EXPORT std::int32_t Set_BW(std::int32_t device, std::int32_t flag);
VICAP_EXPORT std::int32_t Set_Composite(std::int32_t device);
VICAP_EXPORT std::int32_t Set_S_Video(std::int32_t device);
VICAP_EXPORT std::int32_t Set_Channel(std::int32_t device, std::int32_t channel);
VICAP_EXPORT std::int32_t Set_Color_System(std::int32_t device, std::int32_t system);
VICAP_EXPORT std::int32_t Set_LDec(std::int32_t device, std::int32_t flag, std::int32_t filter);
VICAP_EXPORT std::int32_t Set_AGC(std::int32_t device, std::int32_t flag1, std::int32_t flag2, std::int32_t flag3);
VICAP_EXPORT std::int32_t Set_CKill(std::int32_t device, std::int32_t flag);
VICAP_EXPORT std::int32_t Set_ColorBars(std::int32_t device, std::int32_t flag);
VICAP_EXPORT std::int32_t Set_Interlace(std::int32_t device, std::int32_t mode);
VICAP_EXPORT std::int32_t LumaControl(std::int32_t device, std::int32_t flag, std::int32_t mode);
VICAP_EXPORT std::int32_t TemporalDect(std::int32_t device, std::int32_t flag1, std::int32_t flag2, std::int32_t rate);
VICAP_EXPORT std::int32_t Set_GPIO_Direction(std::int32_t device, std::int32_t mask);
VICAP_EXPORT std::int32_t Set_GPIO_Data(std::int32_t device, std::int32_t value);
VICAP_EXPORT std::int32_t Get_GPIO_Data(std::int32_t device);
VICAP_EXPORT std::int32_t Set_Ext_IO(std::int32_t device, std::int32_t flag);
VICAP_EXPORT std::int32_t Read_Ext_IO(std::int32_t device);

// Picture geometry: odd field (horizontal offset, line offset, active width, lines,
// scaled width, scaled lines, colour format), the same for the even field, colour system,
// interlace mode, a value passed to the driver unchanged. Lines are per field.
VICAP_EXPORT std::int32_t Set_Image(std::int32_t device, std::int32_t odd_hoffset, std::int32_t odd_line_offset,
                                    std::int32_t odd_width, std::int32_t odd_lines, std::int32_t odd_scaled_width,
                                    std::int32_t odd_scaled_lines, std::int32_t odd_format,
                                    std::int32_t even_hoffset, std::int32_t even_line_offset,
                                    std::int32_t even_width, std::int32_t even_lines, std::int32_t even_scaled_width,
                                    std::int32_t even_scaled_lines, std::int32_t even_format, std::int32_t system,
                                    std::int32_t interlace, std::int32_t driver_value);
VICAP_EXPORT std::int32_t Set_Image_AllLines(
    std::int32_t device, std::int32_t odd_hoffset, std::int32_t odd_line_offset, std::int32_t odd_width,
    std::int32_t odd_lines, std::int32_t odd_scaled_width, std::int32_t odd_scaled_lines, std::int32_t odd_format,
    std::int32_t even_hoffset, std::int32_t even_line_offset, std::int32_t even_width, std::int32_t even_lines,
    std::int32_t even_scaled_width, std::int32_t even_scaled_lines, std::int32_t even_format, std::int32_t system,
    std::int32_t interlace, std::int32_t driver_value);
// field 1 = odd, 0 = even.
VICAP_EXPORT std::int32_t Get_Image_Size(std::int32_t device, std::int32_t field, std::int32_t system,
                                         std::int16_t* hoffset, std::int16_t* line_offset, std::int16_t* width,
                                         std::int16_t* lines, std::int16_t* scaled_width,
                                         std::int16_t* scaled_lines);

// I2C, EEPROM, order code and extended input selection
VICAP_EXPORT std::int32_t I2C_Set_BR_Mode(std::int32_t device, std::int32_t mode);
VICAP_EXPORT std::int32_t I2C_ReadByte(std::int32_t device, std::int32_t address, std::int32_t sub_address,
                                       std::uint8_t* value);
VICAP_EXPORT std::int32_t I2C_WriteByte(std::int32_t device, std::int32_t address, std::int32_t sub_address,
                                        std::int32_t value);
VICAP_EXPORT std::int32_t I2C_ReadEEProm(std::int32_t device, std::int32_t address, std::uint8_t* value);
VICAP_EXPORT std::int32_t I2C_WriteEEProm(std::int32_t device, std::int32_t address, std::int32_t value);
VICAP_EXPORT std::int32_t I2C_WriteEEPromSV(std::int32_t device, std::int32_t address, std::int32_t value);
VICAP_EXPORT std::int32_t Read_OrderCode(std::int32_t device, char* text, std::int32_t size);
VICAP_EXPORT std::int32_t Read_GrabberInfo(std::int32_t device, std::int32_t kind);
VICAP_EXPORT std::int32_t Set_ChannelEx(std::int32_t device, std::int32_t channel);
VICAP_EXPORT std::int32_t Set_S_VideoEx(std::int32_t device, std::int32_t mode);

// Register access without the class.
VICAP_EXPORT std::int32_t Read_Local_DWord(std::int32_t device, std::int32_t offset, std::uint32_t* value);
VICAP_EXPORT std::int32_t Write_Local_DWord(std::int32_t device, std::int32_t offset, std::uint32_t value);

}  // extern "C"
