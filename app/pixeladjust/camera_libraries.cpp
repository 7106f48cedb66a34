/*
 * Opens libpixstat.so and libvicap.so with dlopen and fills their function tables through dlsym.
 * load chooses the folder. load_library then opens each library through open_library, which tries
 * beside the program first and then the system search path, and binds each export through find
 * while collecting the names that are missing. A library is kept only when nothing is missing, and
 * each failure adds a sentence for the operator to the error text. The handles stay open until the
 * CameraLibraries object is destroyed.
 */
#include "pixeladjust/camera_libraries.h"

#include <dlfcn.h>

#include <filesystem>

namespace tarvo {
namespace {

// Appends each missing name to `missing`, separated by commas: two absent exports give "nop,
// dll_test". On success the symbol is cast to the pointer type of the table entry.
template <typename Fn>
bool find(void* handle, const char* name, Fn& fn, std::string& missing)
{
    void* symbol = ::dlsym(handle, name);
    if (symbol == nullptr) {
        missing += std::string(missing.empty() ? "" : ", ") + name;
        return false;
    }
    fn = reinterpret_cast<Fn>(symbol);
    return true;
}

// Beside the program first, then wherever the system looks for libraries.
void* open_library(const std::string& beside_dir, const std::string& name, std::string& reason)
{
    // The folder is tried only when the file exists there. If dlopen fails on that file, its
    // dlerror text is kept as the reason even when the fallback also fails.
    if (!beside_dir.empty()) {
        const std::string path = (std::filesystem::path(beside_dir) / name).string();
        if (std::filesystem::exists(path)) {
            if (void* h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
                return h;
            }
            reason = ::dlerror();
        }
    }
    // A bare name lets dlopen search the system's library path.
    if (void* h = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL)) {
        return h;
    }
    // dlerror returns null when no failure is pending, hence the "not found" fallback.
    if (reason.empty()) {
        const char* e = ::dlerror();
        reason = e != nullptr ? e : "not found";
    }
    return nullptr;
}

}  // namespace

// /proc/self/exe links to the running program on Linux; on any error the result is empty.
std::string executable_dir()
{
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : self.parent_path().string();
}

// Closes only the handles that load kept.
CameraLibraries::~CameraLibraries()
{
    if (vicap_handle_ != nullptr) {
        ::dlclose(vicap_handle_);
    }
    if (pixstat_handle_ != nullptr) {
        ::dlclose(pixstat_handle_);
    }
}

namespace {

// Opens `name` from `dir` and lets `bind` look up its functions into `api`. Keeps the handle
// and the table only when every function is there; otherwise adds the reason to `error`.
template <typename Api, typename Bind>
void load_library(const std::string& dir, const char* name, void*& handle, Api& api, Bind bind, std::string& error)
{
    // A library that is already loaded is skipped, so a repeated load retries only the one that
    // failed.
    if (handle != nullptr) {
        return;
    }
    std::string reason, missing;
    void* h = open_library(dir, name, reason);
    if (h != nullptr) {
        // Symbols are bound into a local table, so a library with gaps never leaves a partial
        // table in `api`.
        Api found;
        bind(h, found, missing);
        if (missing.empty()) {
            handle = h;
            api = found;
            return;
        }
        ::dlclose(h);
        reason = "it lacks " + missing;
    }
    error += std::string(name) + " cannot be used (" + reason +
             "); put it beside the program. The camera functions are unavailable. ";
}

}  // namespace

int CameraLibraries::load(const std::string& beside_dir, std::string& error)
{
    // An empty folder falls back to the executable's folder; when that is empty too, open_library
    // goes straight to the system path.
    const std::string dir = beside_dir.empty() ? executable_dir() : beside_dir;
    // Cleared so that the text describes only this call.
    error.clear();
    load_library(dir, "libpixstat.so", pixstat_handle_, pixstat_,
                 [](void* h, PixstatApi& p, std::string& missing) {
                     find(h, "sum_pixel", p.sum_pixel, missing);
                     find(h, "search_max_pixel", p.search_max_pixel, missing);
                     find(h, "universal", p.universal, missing);
                     find(h, "nop", p.nop, missing);
                     find(h, "dll_test", p.dll_test, missing);
                 },
                 error);
    load_library(dir, "libvicap.so", vicap_handle_, vicap_,
                 [](void* h, VicapApi& v, std::string& missing) {
                     find(h, "Max_Device_Number", v.Max_Device_Number, missing);
                     find(h, "Get_Error", v.Get_Error, missing);
                     find(h, "Initialize", v.Initialize, missing);
                     find(h, "Start_Grabber", v.Start_Grabber, missing);
                     find(h, "Stop_Grabber", v.Stop_Grabber, missing);
                     find(h, "Data_Present", v.Data_Present, missing);
                     find(h, "GetPictureBufferAddress", v.GetPictureBufferAddress, missing);
                     find(h, "Get_Signal_Status", v.Get_Signal_Status, missing);
                     find(h, "Set_Brightness", v.Set_Brightness, missing);
                     find(h, "Set_Contrast", v.Set_Contrast, missing);
                     find(h, "Set_Composite", v.Set_Composite, missing);
                     find(h, "Set_Channel", v.Set_Channel, missing);
                     find(h, "Set_Color_System", v.Set_Color_System, missing);
                     find(h, "Set_LDec", v.Set_LDec, missing);
                     find(h, "Set_Image", v.Set_Image, missing);
                 },
                 error);
    // Every message ends with a space; pop_back drops the last one.
    if (!error.empty()) {
        error.pop_back();
    }
    // The result is 0 only when both libraries are loaded, including one loaded by an earlier
    // call.
    return vicap_loaded() && pixstat_loaded() ? 0 : 1;
}

}  // namespace tarvo
