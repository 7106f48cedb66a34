// The initialisation file: any text read back through a few sections and keys.
#include "core/ini_file.h"
#include "fuzz_input.h"

#include <cstdio>
#include <fstream>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The path is built once per process and includes the pid, so parallel fuzzing jobs do not
    // overwrite each other's file.
    static const std::string path = "/tmp/tarvo-fuzz-ini-" + std::to_string(::getpid()) + ".ini";
    {
        // The inner scope closes the stream, flushing the data before ini_read opens the file.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    // Empty and unknown section and key names are looked up too.
    for (const char* section : {"COM", "Wall", "", "x"}) {
        for (const char* key : {"Port", "Com1", "name", ""}) {
            const std::string value = tarvo::ini_read(section, key, "default", path);
            if (value.size() > 255) __builtin_trap();
        }
    }
    return 0;
}
