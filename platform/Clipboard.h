#pragma once

#include <QString>
#include <functional>

namespace muralo::platform {

// Puts text on the desktop's clipboard and returns at once. On Wayland only a focused window may set the
// clipboard; there `helper` (wl-copy, found by the caller) serves it from a process of its own: it is started,
// given the text on its standard input and followed by its signals, never waited for. When it cannot start or
// fails, Qt's clipboard takes the text (the program then owns the selection for as long as it runs or until
// another program takes it), as it does at once without a helper. `done` (may be empty) tells which of the two
// holds the text; it may be called before this returns (no helper, or one that cannot be started).
void CopyText(const QString& text, const QString& helper = {}, std::function<void(bool byHelper)> done = {});

} // namespace muralo::platform
