// muralo.ini is edited by hand: reading it must take anything.
#include "app/core/IniFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Every write of the settings file is flushed to disk; on a memory file system that costs nothing,
    // which lets the fuzzer run thousands of inputs a second instead of a hundred.
    static const std::string file = std::string(::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") +
                                    "/muralo-fuzz-" + std::to_string(::getpid()) + ".ini";
    if (FILE* f = std::fopen(file.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    muralo::TIniFile ini(file);
    for (const std::string& key : ini.ReadSection("main"))
        (void)ini.ReadInteger("main", key, 0);
    (void)ini.ReadFloat("main", "StretchRange", 0.3);
    (void)ini.ReadDate("main", "LastChangeDate", QDate());
    ini.WriteString("main", "CurrentWallpaper", "x");
    return 0;
}
