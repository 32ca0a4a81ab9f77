#pragma once
// The display text of a GLib error, in the form the page sees.

#include <glib.h>

#include <string>

#include "platform/result.h"

namespace platform::glib {

// An error that stands for exactly one errno (a failed exec of a spawned
// program, a file error, a GIO error with a single errno) reads as
// os_error(errno); any other keeps GLib's own message. No error at all gives
// `fallback`.
Error error_from_gerror(const GError* error, const std::string& fallback);

}  // namespace platform::glib
