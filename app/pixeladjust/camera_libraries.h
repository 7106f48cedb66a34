#pragma once
// The two camera libraries, loaded by name at run time: libvicap.so (the frame grabber) and
// libpixstat.so (pixel loops over pictures). Only the exports the camera functions call are
// looked up; a front end may also fill the tables itself (tests link the libraries directly).
#include <cstdint>
#include <memory>
#include <string>

namespace tarvo {

struct VicapApi {
    std::int32_t (*Max_Device_Number)() = nullptr;
    std::int32_t (*Get_Error)() = nullptr;
    std::int32_t (*Initialize)(std::int32_t device) = nullptr;
    std::int32_t (*Start_Grabber)(std::int32_t device) = nullptr;
    std::int32_t (*Stop_Grabber)(std::int32_t device) = nullptr;
    std::int32_t (*Data_Present)(std::int32_t device) = nullptr;
    void* (*GetPictureBufferAddress)(std::int32_t device) = nullptr;
    std::int32_t (*Get_Signal_Status)(std::int32_t device) = nullptr;
    std::int32_t (*Set_Brightness)(std::int32_t device, std::int32_t value) = nullptr;
    std::int32_t (*Set_Contrast)(std::int32_t device, std::int32_t value) = nullptr;
    std::int32_t (*Set_Composite)(std::int32_t device) = nullptr;
    std::int32_t (*Set_Channel)(std::int32_t device, std::int32_t channel) = nullptr;
    std::int32_t (*Set_Color_System)(std::int32_t device, std::int32_t system) = nullptr;
    std::int32_t (*Set_LDec)(std::int32_t device, std::int32_t flag, std::int32_t filter) = nullptr;
    std::int32_t (*Set_Image)(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                              std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                              std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                              std::int32_t) = nullptr;
};

struct PixstatApi {
    std::int32_t (*sum_pixel)(const std::uint8_t* picture, const std::uint8_t* reference, std::int32_t count,
                              std::int32_t* min, std::int32_t* max, std::int32_t threshold, std::int32_t* hits,
                              std::int32_t* sum) = nullptr;
    std::int32_t (*search_max_pixel)(const std::uint8_t* picture, const std::uint8_t* reference, std::int32_t count,
                                     std::int32_t* best, std::int32_t* position) = nullptr;
    std::int32_t (*universal)(std::uint32_t mode, std::uint8_t* bytes_a, std::uint8_t* bytes_b, std::int16_t* words,
                              std::int32_t count, std::int32_t value) = nullptr;
    std::int32_t (*nop)() = nullptr;
    void (*dll_test)(std::int32_t* first, std::int32_t* second) = nullptr;
};

// The libraries once loaded; they stay loaded while this object lives.
class CameraLibraries {
public:
    CameraLibraries() = default;
    ~CameraLibraries();
    CameraLibraries(const CameraLibraries&) = delete;
    CameraLibraries& operator=(const CameraLibraries&) = delete;

    // Loads libpixstat.so and libvicap.so, first from `beside_dir` (the program's own folder;
    // empty: the folder of the running executable), then from the system's search path.
    // 0 when both are usable; 1 with an operator-facing reason in `error` otherwise (a
    // library that did load stays usable: `pixstat_loaded()` / `vicap_loaded()`).
    int load(const std::string& beside_dir, std::string& error);

    bool vicap_loaded() const { return vicap_handle_ != nullptr; }
    bool pixstat_loaded() const { return pixstat_handle_ != nullptr; }
    const VicapApi& vicap() const { return vicap_; }
    const PixstatApi& pixstat() const { return pixstat_; }

private:
    void* vicap_handle_ = nullptr;
    void* pixstat_handle_ = nullptr;
    VicapApi vicap_;
    PixstatApi pixstat_;
};

// The folder of the running executable ("" when it cannot be found).
std::string executable_dir();

}  // namespace tarvo
