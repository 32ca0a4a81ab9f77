#pragma once
// Opening URLs and folders with the user's default handler (GIO).

#include <string>

#include "platform/components.h"

namespace platform::gtk {

class GioOpener final : public Opener {
public:
    // Both return once the system has launched the handler or refused.
    Status open_url(const std::string& url) override;
    Status open_path(const std::string& path) override;
};

}  // namespace platform::gtk
