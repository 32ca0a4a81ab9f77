/*
 * Turns command results and error texts into JSON answer bodies.
 */
#include "platform/bridge/command_answer.h"

#include "platform/text/utf8.h"

namespace platform {

std::string answer_body(const nlohmann::json& value) {
    // The replace handler writes U+FFFD for broken UTF-8 instead of throwing.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string rejection_body(std::string_view error) {
    return nlohmann::json(utf8_lossy(error)).dump();
}

}  // namespace platform
