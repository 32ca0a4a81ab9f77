#pragma once
// Serving the embedded files under the local app origin.

#include <webkit2/webkit2.h>

#include "platform/assets.h"

namespace platform::gtk {

// Registers the local scheme on `context`, marked secure and CORS-enabled,
// answered from `assets`, which must outlive the context.
void register_local_scheme(WebKitWebContext* context, const Assets* assets);

}  // namespace platform::gtk
