#include "framework/gui/detail/ModalLoop.hpp"

#include <algorithm>

namespace framework::gui::detail {

namespace {

void on_response(GtkDialog*, gint response, gpointer self)
{
    static_cast<ModalLoop*>(self)->finish(response);
}

void on_destroy(GtkWidget*, gpointer self)
{
    static_cast<ModalLoop*>(self)->finish(GTK_RESPONSE_NONE);
}

// Closing ends the dialog; the window stays until the loop is done with it, as a GtkDialog
// would otherwise destroy itself right after its response.
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self)
{
    static_cast<ModalLoop*>(self)->finish(GTK_RESPONSE_DELETE_EVENT);
    return TRUE;
}

}  // namespace

ModalLoop::ModalLoop(GtkWidget* window, std::uint32_t timeout)
    : window_(window), loop_(g_main_loop_new(nullptr, FALSE))
{
    g_object_ref_sink(window_);
    g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
    g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
    if (timeout > 0) {
        // The time-out starts before the window is shown, as the user sees it.
        const guint milliseconds = std::min<std::uint64_t>(timeout * std::uint64_t{1000}, G_MAXUINT);
        timer_ = g_timeout_add(milliseconds, &ModalLoop::onTimeout, this);
    }
}

ModalLoop::~ModalLoop()
{
    if (timer_ != 0) {
        g_source_remove(timer_);
    }
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_widget_destroy(window_);
    g_object_unref(window_);
    g_main_loop_unref(loop_);
    // Let the X server unmap the windows now rather than at the process's next request.
    gdk_display_flush(gdk_display_get_default());
}

void ModalLoop::finishOnResponse()
{
    g_signal_connect(window_, "response", G_CALLBACK(on_response), this);
}

void ModalLoop::finish(int response)
{
    if (finished_) {
        return;
    }
    finished_ = true;
    response_ = response;
    g_main_loop_quit(loop_);
}

int ModalLoop::run()
{
    gtk_window_present(GTK_WINDOW(window_));
    if (!finished_) {
        g_main_loop_run(loop_);
    }
    return timedOut_ ? GTK_RESPONSE_NONE : response_;
}

gboolean ModalLoop::onTimeout(gpointer self)
{
    auto* loop = static_cast<ModalLoop*>(self);
    loop->timer_ = 0;
    loop->timedOut_ = !loop->finished_;
    loop->finish(GTK_RESPONSE_NONE);
    return G_SOURCE_REMOVE;
}

}  // namespace framework::gui::detail
