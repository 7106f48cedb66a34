// A module's pixel file: any bytes on disk loaded into memory, saved and loaded again. Whatever
// a file holds, loading it gives levels 1 … 255 (0 reads as neutral) and a save of what was
// loaded reads back the same.
#include "link_rig.h"
#include "pixeladjust/pixel_transfer.h"
#include "wall/wall_model.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

struct Rig {
    Rig() {
        folder = std::filesystem::temp_directory_path() / ("tarvo-fuzz-pixels-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder / "DATA");
        transfer.now = [] {
            std::tm t{};
            t.tm_sec = 1, t.tm_min = 2, t.tm_hour = 3, t.tm_mday = 4, t.tm_mon = 4, t.tm_year = 131;
            return t;
        };
    }
    ~Rig() {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    std::filesystem::path folder;
    tarvo::testing::LinkRig rig;
    tarvo::WallModel model;
    tarvo::PixelTables tables;
    tarvo::PixelTransfer transfer{rig.link, model, tables};
};

// Pixel files live under the working folder; libFuzzer's corpus paths may be relative to the
// caller's, so the folder is changed only while one input runs.
struct InFolder {
    explicit InFolder(const std::filesystem::path& folder) : previous(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    ~InFolder() { std::filesystem::current_path(previous); }
    std::filesystem::path previous;
};

// Every level of module (mx, my) in the file's order.
std::vector<std::uint8_t> levels_of(const tarvo::PixelTables& tables, int mx, int my) {
    std::vector<std::uint8_t> levels;
    for (int q = 0; q < tarvo::kBoardRows; ++q)
        for (int h = 0; h < tarvo::kBoardColumns; ++h)
            for (int c = 0; c < tarvo::kColours; ++c)
                for (int j = 0; j < tarvo::kBoardLines; ++j)
                    for (int i = 0; i < tarvo::kBoardLeds; ++i) levels.push_back(tables.pixel_level(c, i, j, h, q, mx, my));
    return levels;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Rig rig;
    const InFolder in_folder(rig.folder);
    const int mx = 3, my = 7;
    {
        std::ofstream out("DATA/F1X03Y07.BIN", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    if (rig.transfer.pixel_file("L", 1, mx, my) != 0) return 0;
    const std::vector<std::uint8_t> loaded = levels_of(rig.tables, mx, my);
    for (const std::uint8_t v : loaded)
        if (v == 0) __builtin_trap();
    if (rig.transfer.pixel_file("S", 1, mx, my) != 0) __builtin_trap();
    if (std::filesystem::file_size("DATA/F1X03Y07.BIN") != tarvo::kPixelFileBytes) __builtin_trap();
    const tarvo::PixelStamp saved = rig.tables.pixel_stamp(mx, my);
    rig.tables.pixel_stamp(mx, my) = {};
    if (rig.transfer.pixel_file("L", 1, mx, my) != 0) __builtin_trap();
    if (rig.tables.pixel_stamp(mx, my) != saved) __builtin_trap();
    if (levels_of(rig.tables, mx, my) != loaded) __builtin_trap();
    return 0;
}
