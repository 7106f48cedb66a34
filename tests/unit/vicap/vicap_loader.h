// Loads libvicap.so from $TARVO_BIN_DIR the way the program does (dlopen by name) and looks
// up its exports. Loading enumerates the boards, so the driver must answer before.
#pragma once

#include "vicap.h"

#include <dlfcn.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace vicap_test {

inline void* open_vicap()
{
    // With TARVO_BIN_DIR unset the path becomes "./libvicap.so". A name with a slash makes dlopen
    // take it relative to the working directory, with no library search.
    const char* dir = std::getenv("TARVO_BIN_DIR");
    const std::string path = std::string(dir != nullptr ? dir : ".") + "/libvicap.so";
    // RTLD_NOW binds every undefined symbol here, so a missing dependency fails in this call
    // rather than at a later export call. RTLD_LOCAL keeps the library's symbols out of the global
    // lookup scope.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        throw std::runtime_error(std::string("cannot load libvicap.so: ") + ::dlerror());
    }
    return handle;
}

#define VICAP_EXPORT_OF(name) decltype(&::name) name = symbol<decltype(&::name)>(#name)

struct Vicap {
    // Declared before every export member, so by member initialisation order the library is
    // already open when the first symbol() call reads handle.
    void* handle = open_vicap();

    template <class Fn>
    Fn symbol(const char* name)
    {
        void* address = ::dlsym(handle, name);
        if (address == nullptr) {
            throw std::runtime_error(std::string("libvicap.so lacks ") + name);
        }
        // The cast trusts the header's declaration; nothing here checks that the library's
        // function really has that signature.
        return reinterpret_cast<Fn>(address);
    }

    Vicap() = default;
    // Copies are refused because each copy would dlclose the same handle.
    Vicap(const Vicap&) = delete;
    Vicap& operator=(const Vicap&) = delete;
    ~Vicap() { unload(); }
    // Unloading tells every board; tests look at that afterwards.
    void unload()
    {
        // Nulling the handle lets unload() run before the destructor without closing twice. After
        // it the export pointers point into an unloaded library and must not be called.
        if (handle != nullptr) {
            ::dlclose(handle);
            handle = nullptr;
        }
    }

    // All these lookups run during construction, so one missing export makes the whole Vicap fail
    // to construct.
    VICAP_EXPORT_OF(Max_Device_Number);
    VICAP_EXPORT_OF(GetVersionNumber);
    VICAP_EXPORT_OF(Get_Error);
    VICAP_EXPORT_OF(Initialize);
    VICAP_EXPORT_OF(Start_Grabber);
    VICAP_EXPORT_OF(Stop_Grabber);
    VICAP_EXPORT_OF(Data_Present);
    VICAP_EXPORT_OF(GetPictureBufferAddress);
    VICAP_EXPORT_OF(Get_Signal_Status);
    VICAP_EXPORT_OF(Get_Video_Status);
    VICAP_EXPORT_OF(Get_CaptureCounter);
    VICAP_EXPORT_OF(Reset_CaptureCounter);
    VICAP_EXPORT_OF(Set_Interrupt);
    VICAP_EXPORT_OF(Reset_Interrupt);
    VICAP_EXPORT_OF(ActivateFieldInterrupt);
    VICAP_EXPORT_OF(FlipPicture);
    VICAP_EXPORT_OF(Set_Brightness);
    VICAP_EXPORT_OF(Get_Brightness);
    VICAP_EXPORT_OF(Set_Contrast);
    VICAP_EXPORT_OF(Get_Contrast);
    VICAP_EXPORT_OF(Set_Saturation);
    VICAP_EXPORT_OF(Get_Sat_U);
    VICAP_EXPORT_OF(Get_Sat_V);
    VICAP_EXPORT_OF(Set_Hue);
    VICAP_EXPORT_OF(Get_HUE);
    VICAP_EXPORT_OF(Get_Hue);
    VICAP_EXPORT_OF(Set_BW);
    VICAP_EXPORT_OF(Set_Composite);
    VICAP_EXPORT_OF(Set_S_Video);
    VICAP_EXPORT_OF(Set_Channel);
    VICAP_EXPORT_OF(Set_Color_System);
    VICAP_EXPORT_OF(Set_LDec);
    VICAP_EXPORT_OF(Set_AGC);
    VICAP_EXPORT_OF(Set_CKill);
    VICAP_EXPORT_OF(Set_ColorBars);
    VICAP_EXPORT_OF(Set_Interlace);
    VICAP_EXPORT_OF(LumaControl);
    VICAP_EXPORT_OF(TemporalDect);
    VICAP_EXPORT_OF(Set_GPIO_Direction);
    VICAP_EXPORT_OF(Set_GPIO_Data);
    VICAP_EXPORT_OF(Get_GPIO_Data);
    VICAP_EXPORT_OF(Set_Ext_IO);
    VICAP_EXPORT_OF(Read_Ext_IO);
    VICAP_EXPORT_OF(Set_Image);
    VICAP_EXPORT_OF(Set_Image_AllLines);
    VICAP_EXPORT_OF(Get_Image_Size);
    VICAP_EXPORT_OF(I2C_Set_BR_Mode);
    VICAP_EXPORT_OF(I2C_ReadByte);
    VICAP_EXPORT_OF(I2C_WriteByte);
    VICAP_EXPORT_OF(I2C_ReadEEProm);
    VICAP_EXPORT_OF(I2C_WriteEEProm);
    VICAP_EXPORT_OF(I2C_WriteEEPromSV);
    VICAP_EXPORT_OF(Read_OrderCode);
    VICAP_EXPORT_OF(Read_GrabberInfo);
    VICAP_EXPORT_OF(Set_ChannelEx);
    VICAP_EXPORT_OF(Set_S_VideoEx);
    VICAP_EXPORT_OF(Read_Local_DWord);
    VICAP_EXPORT_OF(Write_Local_DWord);
};

#undef VICAP_EXPORT_OF

}  // namespace vicap_test
