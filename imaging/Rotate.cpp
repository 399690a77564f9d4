#include "imaging/Rotate.h"

namespace muralo::imaging {

RotateResult RotateFile(const QString&, Rotation) {
    return {};
}

} // namespace muralo::imaging
