// muralo.ini is edited by hand: reading it must take anything.
#include "app/core/IniFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string file = "/tmp/muralo-fuzz-" + std::to_string(::getpid()) + ".ini";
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
