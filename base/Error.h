#pragma once

#include <stdexcept>

namespace muralo {

// Every error the program's own code throws; the message names the file or value and the reason.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A file that cannot be opened, read, written or replaced.
class FileError : public Error {
public:
    using Error::Error;
};

// Content that does not parse: a bad flag, a number out of range, a damaged header.
class FormatError : public Error {
public:
    using Error::Error;
};

} // namespace muralo
