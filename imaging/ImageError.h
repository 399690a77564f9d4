#pragma once

#include <stdexcept>
#include <string>

namespace muralo {

// A picture that cannot be read, written or processed; the message says which file and why.
class ImageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace muralo
