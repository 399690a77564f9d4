#pragma once

#include "base/Error.h"

namespace muralo {

// A picture that cannot be read, written or processed; the message says which file and why. Any error of
// the program's own, so that a failed write of the output file (a FileError) is one as well.
using ImageError = Error;

} // namespace muralo
