// The bytes a running instance receives from any local process.
#include "platform/InstanceChannel.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QByteArray received(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    muralo::platform::InstanceMessage m = muralo::platform::ParseInstanceMessage(received);
    // A complete message's command line and working folder are cut from the received bytes, so
    // together they cannot be longer than the input; anything longer means the parser read past
    // it.
    if (m.state == muralo::platform::InstanceMessage::Complete && m.commandLine.size() + m.workingDir.size() > size)
        __builtin_trap();
    return 0;
}
