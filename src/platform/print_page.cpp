/*
 * Checks a PrintPage before any backend prints it. check_print_page builds every check in the
 * order width, height, top, bottom, top-plus-bottom room, left, right, left-plus-right room, and
 * returns the first failure. Each helper quotes the offending length through mm in its error text.
 */
#include <cmath>
#include <sstream>
#include <string>

#include "platform/print.h"

namespace platform {

namespace {

std::string mm(double value) {
    std::ostringstream out;
    out << value << " mm";
    return out.str();
}

Status check_size(const char* what, double value) {
    // isfinite is tested first so that NaN is still refused, since NaN fails every comparison. A
    // width or height of exactly zero also fails.
    if (!std::isfinite(value) || value <= 0) {
        return Error{std::string("the page ") + what + " " + mm(value) +
                     " is not a positive, finite length"};
    }
    if (value > kLongestPrintSideMm) {
        return Error{std::string("the page ") + what + " " + mm(value) + " is longer than the " +
                     mm(kLongestPrintSideMm) + " the print system can make"};
    }
    return {};
}

Status check_margin(const char* side, double value) {
    if (std::isfinite(value) && value >= 0) return {};
    return Error{std::string("the ") + side + " margin " + mm(value) +
                 " is not a finite length of zero or more"};
}

// The two margins across one length must leave some of it to print on.
Status check_room(const char* first, double first_mm, const char* second, double second_mm,
                  const char* length_name, double length_mm) {
    // The comparison is strict, so margins that add up to the whole length fail: 100 + 100 on a
    // 200 mm page fails. A NaN sum also fails, but the margin checks listed before this one report
    // it first.
    if (first_mm + second_mm < length_mm) return {};
    return Error{std::string("the ") + first + " margin " + mm(first_mm) + " and the " + second +
                 " margin " + mm(second_mm) + " leave nothing to print on a page " +
                 mm(length_mm) + " " + length_name};
}

}  // namespace

Status check_print_page(const PrintPage& page) {
    // All eight checks run while the list is built. The order of the list only decides which error
    // is reported first.
    for (Status status : {
             check_size("width", page.width_mm),
             check_size("height", page.height_mm),
             check_margin("top", page.margin_top_mm),
             check_margin("bottom", page.margin_bottom_mm),
             check_room("top", page.margin_top_mm, "bottom", page.margin_bottom_mm, "high",
                        page.height_mm),
             check_margin("left", page.margin_left_mm),
             check_margin("right", page.margin_right_mm),
             check_room("left", page.margin_left_mm, "right", page.margin_right_mm, "wide",
                        page.width_mm),
         }) {
        if (!status) return status;
    }
    return {};
}

}  // namespace platform
