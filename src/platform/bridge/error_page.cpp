#include "platform/bridge/error_page.h"

namespace platform {

std::string error_page_html(std::string_view message) {
    std::string html =
        "<!doctype html><html><head><meta charset=\"utf-8\"><style>"
        "html{background:#fff;color:#202124;font:15px sans-serif}body{margin:24px}"
        "</style></head><body><p>";
    // The message names the host and the system's reason; it is text, never markup.
    for (char c : message) {
        switch (c) {
            case '&': html += "&amp;"; break;
            case '<': html += "&lt;"; break;
            case '>': html += "&gt;"; break;
            case '"': html += "&quot;"; break;
            case '\'': html += "&#39;"; break;
            default: html += c;
        }
    }
    html += "</p></body></html>";
    return html;
}

}  // namespace platform
