#pragma once
// Printing a web view's page without a dialog, on the default printer.

#include <functional>

#include "platform/result.h"

namespace platform {

// One paper size and its margins, in millimetres.
struct PrintPage {
    double width_mm = 0;
    double height_mm = 0;
    double margin_top_mm = 0;
    double margin_bottom_mm = 0;
    double margin_left_mm = 0;
    double margin_right_mm = 0;
    bool headers_and_footers = false;
    bool backgrounds = true;
};

// The outcome of one print, called once on the main thread: success once the
// spooler has the job, or the engine's failure. A backend that drops the
// print without an outcome destroys it uncalled.
using PrintDone = std::function<void(Status outcome)>;

// The longest side the spooler's filters make: Ghostscript, which turns the
// print into the printer's data, cuts a page at 2^19 - 1 points (184956.8 mm)
// and gives up not far beyond, when the job comes out on the default paper
// as if it had worked.
inline constexpr double kLongestPrintSideMm = 184956;

// Whether a backend can take the page: a positive, finite size no longer than
// the print system makes, and finite, non-negative margins that leave some of
// the page to print on. The error names the first value that fails, in the
// order width, height, top, bottom, left, right.
Status check_print_page(const PrintPage& page);

// A window's web view as the engine holds it; only valid on the main thread,
// inside Window::with_web_view.
class WebView {
public:
    virtual ~WebView() = default;
    // Starts printing the page shown. An error means the page's values were
    // refused: nothing is printed and `done` is dropped uncalled.
    virtual Status print(const PrintPage& page, PrintDone done) = 0;
};

}  // namespace platform
