#pragma once
// The page command bridge: a page calls a command by name with a JSON
// object of arguments and gets a promise. The framework checks the grants
// before the program's handler sees the call.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

// kBridgeScheme and kPageApiGlobal, generated at build time.
#include "build_names.h"

namespace platform {

class App;
class Window;

// The answer channel of one call. The first answer settles the page's
// promise; later ones are ignored. Callable from any thread.
class Responder {
public:
    virtual ~Responder() = default;
    virtual void resolve(nlohmann::json value) = 0;
    virtual void reject(std::string error) = 0;
    // A value already written as JSON text, answered as written, so that the
    // order of an object's members stays the writer's.
    virtual void resolve_json_text(std::string text) {
        resolve(nlohmann::json::parse(text, nullptr, false));
    }
};

using RawPayload = std::vector<uint8_t>;
using Payload = std::variant<nlohmann::json, RawPayload>;

struct Invoke {
    std::string command;             // as the page sent it
    Payload payload;                 // normally a JSON object
    std::shared_ptr<Window> window;  // the calling window
    App* app = nullptr;
    std::shared_ptr<Responder> responder;
};

// Answers whether it took the call. False: it dropped the call unanswered,
// and the bridge rejects it with "Command X not found".
using InvokeHandler = std::function<bool(Invoke call)>;

// The five page-API scripts: the core API, then one per component
// (start at login, notifications, opener, updater), in that order.
std::vector<std::string> page_api_scripts();

}  // namespace platform
