#pragma once
// Hands a telephone, mail or https link from the page to the user's default
// handler for it: the same schemes the navigation rules hand out.

#include <string_view>

#include "platform/app.h"
#include "platform/result.h"

platform::Status open_external(platform::App& app, std::string_view url_text);
