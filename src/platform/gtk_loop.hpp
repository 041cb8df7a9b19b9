#pragma once
// The one thread on which GTK and the GLib main loop run: the clipboard's image side and the
// tray icon live there, and their callbacks (selection requests, menu clicks, D-Bus calls) are
// served there while the UI thread sleeps in its own event loop.

#include <functional>

#include "base/error.hpp"

namespace vx_platform::gtk_loop {

// Starts the thread once (gtk_disable_setlocale, then gtk_init_check on $DISPLAY) and returns at
// once: opening GTK's display takes a tenth of a second or more, which start-up spends on other
// work meanwhile.
void begin();

// begin(), then waits until GTK has answered; later calls return the first outcome. GDK installs
// process-wide X error handlers when it opens its display: wait for it before the first
// x11::Connection, whose handlers then chain to GDK's instead of being replaced by them.
vx::Result<void> start();

// Runs `fn` on the GTK thread and waits for it to return. start() must have succeeded.
void run_sync(const std::function<void()>& fn);

}  // namespace vx_platform::gtk_loop
