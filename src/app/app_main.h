#pragma once
// The program's start: assembles the application, builds its context on a
// start-up thread, builds and runs it. Never returns.

#include <string>
#include <vector>

#include "platform/app.h"
#include "platform/builder.h"

// A second launch hands over here: the running instance shows its window.
// The arguments and working directory are not used.
void on_second_instance(platform::App& app, std::vector<std::string> args, std::string cwd);

platform::Builder make_app_builder();

// The handler is for benchmarks only; the program runs without one.
[[noreturn]] void app_main(platform::PageLoadHandler on_page_load = {});
