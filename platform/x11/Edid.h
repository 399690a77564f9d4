#pragma once

#include <cstddef>
#include <string>

namespace muralo::platform {

// What a monitor's EDID says about the monitor itself, so a setting can follow it from port to port.
struct EdidIdentity {
    std::string make;   // the three-letter manufacturer id, "DEL", "SAM"
    std::string model;  // the name the monitor gives itself, else its product code as "0x1234"
    std::string serial; // the serial number text, else the numeric serial as "0x0000abcd"; empty for none
};

// Reads the base block of an EDID as the server hands it over; everything stays empty for data that
// is too short or has no EDID header. Text fields keep printable ASCII only.
EdidIdentity ParseEdid(const unsigned char* data, std::size_t size);

} // namespace muralo::platform
