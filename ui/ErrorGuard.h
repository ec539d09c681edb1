#pragma once

#include <functional>

namespace kvortel {

// Runs the work of one entry point (a button, a menu, the mouse, a tick, a port notification)
// and shows any error it raises, so that no exception crosses Qt's event loop.
using Guard = std::function<void(const std::function<void()>& work)>;

}  // namespace kvortel
