#include "platform/gtk/print_queue.h"

#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>

#include <memory>
#include <string>
#include <utility>

#include "platform/gtk/main_thread.h"

namespace platform::gtk {

namespace {

// A self-describing PWG name ("custom_norvel_80x200mm"): a page setup
// reaches the web process by name, and a name GTK cannot read becomes its
// default paper there.
std::string paper_name(const PrintPage& page) {
    char width[G_ASCII_DTOSTR_BUF_SIZE];
    char height[G_ASCII_DTOSTR_BUF_SIZE];
    g_ascii_formatd(width, sizeof width, "%.4f", page.width_mm);
    g_ascii_formatd(height, sizeof height, "%.4f", page.height_mm);
    return std::string("custom_norvel_") + width + "x" + height + "mm";
}

GObjectPtr<GtkPageSetup> page_setup(const PrintPage& page) {
    const std::string name = paper_name(page);
    GtkPaperSize* paper = gtk_paper_size_new_custom(name.c_str(), name.c_str(), page.width_mm,
                                                    page.height_mm, GTK_UNIT_MM);
    GObjectPtr<GtkPageSetup> setup(gtk_page_setup_new());
    gtk_page_setup_set_orientation(setup.get(), GTK_PAGE_ORIENTATION_PORTRAIT);
    gtk_page_setup_set_paper_size(setup.get(), paper);
    gtk_page_setup_set_top_margin(setup.get(), page.margin_top_mm, GTK_UNIT_MM);
    gtk_page_setup_set_bottom_margin(setup.get(), page.margin_bottom_mm, GTK_UNIT_MM);
    gtk_page_setup_set_left_margin(setup.get(), page.margin_left_mm, GTK_UNIT_MM);
    gtk_page_setup_set_right_margin(setup.get(), page.margin_right_mm, GTK_UNIT_MM);
    gtk_paper_size_free(paper);
    return setup;
}

GObjectPtr<GtkPrintSettings> print_settings(const std::string& printer) {
    GObjectPtr<GtkPrintSettings> settings(gtk_print_settings_new());
    gtk_print_settings_set_printer(settings.get(), printer.c_str());
    return settings;
}

}  // namespace

struct PrintQueue::Steps {
    struct LookUp {
        PrintQueue* queue;
    };

    static gboolean on_printer(GtkPrinter* printer, gpointer data) {
        Job& job = static_cast<LookUp*>(data)->queue->waiting_.front();
        if (!gtk_printer_is_default(printer)) return FALSE;
        job.printer = gtk_printer_get_name(printer);
        job.accepting = gtk_printer_is_accepting_jobs(printer);
        job.paused = gtk_printer_is_paused(printer);
        return TRUE;
    }

    // The look-up has ended, with or without a default printer. GTK may
    // call this from inside gtk_enumerate_printers, so the print comes later.
    static void on_looked_up(gpointer data) {
        std::unique_ptr<LookUp> look_up(static_cast<LookUp*>(data));
        PrintQueue* queue = look_up->queue;
        run_on_main_thread([queue] { print_current(*queue); });
    }

    static void print_current(PrintQueue& queue) {
        Job& job = queue.waiting_.front();
        if (!job.printer) {
            job.done(Error{"there is no default printer"});
        } else if (!job.accepting) {
            // The spooler would take the job and report success, yet never print it.
            job.done(Error{"the printer " + *job.printer + " does not accept jobs"});
        } else if (job.paused) {
            // An offline printer: the job would wait in its queue, not print.
            job.done(Error{"the printer " + *job.printer + " is paused"});
        } else if (!job.still_shown()) {
            // The view prints whatever it shows now: never another page.
            job.done(Error{"the page that asked for the print is no longer shown"});
        } else {
            return start_operation(queue, job);
        }
        queue.finish_current();
    }

    // What stays with one print operation until it has ended.
    struct Operation {
        PrintQueue* queue;
        GObjectPtr<WebKitPrintOperation> operation;
        PrintDone done;
        std::optional<std::string> failure;
        bool returned = false;  // from webkit_print_operation_print
        bool finished = false;  // its "finished" signal came
    };

    // The engine keeps one print of a page at a time: the next may start
    // only once this one has both returned and finished, whichever is last.
    static void end_when_done(Operation* op) {
        if (!op->returned || !op->finished) return;
        run_on_main_thread([op] {
            PrintQueue* queue = op->queue;
            delete op;
            queue->finish_current();
        });
    }

    static void on_failed(WebKitPrintOperation*, GError* error, gpointer data) {
        auto& op = *static_cast<Operation*>(data);
        op.failure = error ? error->message : "the print failed";
    }

    static void on_finished(WebKitPrintOperation*, gpointer data) {
        auto* op = static_cast<Operation*>(data);
        if (op->finished) return;
        op->finished = true;
        if (PrintDone done = std::exchange(op->done, nullptr)) {
            done(op->failure ? Status(Error{*op->failure}) : Status());
        }
        end_when_done(op);
    }

    static void start_operation(PrintQueue& queue, Job& job) {
        WebKitSettings* view_settings = webkit_web_view_get_settings(job.view.get());
        webkit_settings_set_print_backgrounds(view_settings, job.page.backgrounds);

        auto* op = new Operation{
            &queue, GObjectPtr<WebKitPrintOperation>(webkit_print_operation_new(job.view.get())),
            std::move(job.done), std::nullopt};
        auto setup = page_setup(job.page);
        auto settings = print_settings(*job.printer);
        webkit_print_operation_set_page_setup(op->operation.get(), setup.get());
        webkit_print_operation_set_print_settings(op->operation.get(), settings.get());
        g_signal_connect(op->operation.get(), "failed", G_CALLBACK(on_failed), op);
        g_signal_connect(op->operation.get(), "finished", G_CALLBACK(on_finished), op);
        // With a stalled spooler this spins a nested main loop for as long
        // as the spooler takes; requests that come meanwhile wait in the queue.
        webkit_print_operation_print(op->operation.get());
        op->returned = true;
        end_when_done(op);
    }
};

Status PrintQueue::print(WebKitWebView* view, std::function<bool()> still_shown,
                         const PrintPage& page, PrintDone done) {
    if (Status checked = check_print_page(page); !checked) return checked;
    Job job;
    job.view.reset(WEBKIT_WEB_VIEW(g_object_ref(view)));
    job.still_shown = std::move(still_shown);
    job.page = page;
    job.done = std::move(done);
    const bool idle = waiting_.empty();
    waiting_.push_back(std::move(job));
    if (idle) start_next();
    return {};
}

void PrintQueue::start_next() {
    // Without waiting: gtk_enumerate_printers(wait) would spin a nested loop,
    // for long when the spooler does not answer.
    gtk_enumerate_printers(Steps::on_printer, new Steps::LookUp{this}, Steps::on_looked_up, FALSE);
}

void PrintQueue::finish_current() {
    waiting_.pop_front();
    if (!waiting_.empty()) start_next();
}

}  // namespace platform::gtk
