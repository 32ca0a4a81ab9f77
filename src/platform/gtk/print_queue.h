#pragma once
// Silent prints of web views, one at a time. The default printer is looked
// up without waiting on the main loop, and a print call that the spooler
// keeps inside a nested main loop is never entered a second time: requests
// that arrive meanwhile wait their turn.

#include <webkit2/webkit2.h>

#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "platform/gtk/gobject_ptr.h"
#include "platform/print.h"

namespace platform::gtk {

class PrintQueue {
public:
    PrintQueue() = default;
    PrintQueue(const PrintQueue&) = delete;
    PrintQueue& operator=(const PrintQueue&) = delete;

    // Main thread. Refuses a page GTK cannot take; otherwise the outcome
    // reaches `done` later, on the main thread. The view prints only while
    // `still_shown` says it shows the document that asked; when that has
    // gone by the job's turn, the print fails.
    Status print(WebKitWebView* view, std::function<bool()> still_shown, const PrintPage& page,
                 PrintDone done);

    struct Job {
        GObjectPtr<WebKitWebView> view;
        std::function<bool()> still_shown;
        PrintPage page;
        PrintDone done;
        std::optional<std::string> printer;  // the default printer's name, once found
        bool accepting = false;
        bool paused = false;
    };

private:
    struct Steps;
    friend struct Steps;

    // The front job is between its printer look-up and the end of its print;
    // the others wait behind it.
    std::deque<Job> waiting_;

    void start_next();
    void finish_current();
};

}  // namespace platform::gtk
