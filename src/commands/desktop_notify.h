#pragma once
// A desktop notification from the page, with its texts cut to a size the
// notification servers show whole.

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/app.h"
#include "platform/result.h"

inline constexpr std::size_t kNotifyTitleLimit = 120;
inline constexpr std::size_t kNotifyBodyLimit = 400;

// The first `count` Unicode scalar values of UTF-8 text, never part of one.
std::string_view first_characters(std::string_view text, std::size_t count);

platform::Status desktop_notify(platform::App& app, std::string_view title, std::string_view body);
