#pragma once

#include <gtk/gtk.h>

#include <cstdint>

namespace framework::gui::detail {

// Runs one dialog window until it is answered or its time-out passes, and destroys the window
// (and the windows that it carries with it) at the end.
class ModalLoop {
public:
    // Takes the window over; a time-out of 0 seconds means none.
    ModalLoop(GtkWidget* window, std::uint32_t timeout);
    ~ModalLoop();
    ModalLoop(const ModalLoop&) = delete;
    ModalLoop& operator=(const ModalLoop&) = delete;

    // Makes the "response" of a GtkDialog the answer.
    void finishOnResponse();

    // Ends the loop with this answer; later calls change nothing.
    void finish(int response);

    // Shows the window and returns the answer: GTK_RESPONSE_DELETE_EVENT when it was closed,
    // GTK_RESPONSE_NONE after a time-out or when the window was destroyed without an answer.
    int run();

    bool timedOut() const { return timedOut_; }
    GtkWidget* window() const { return window_; }

private:
    static gboolean onTimeout(gpointer self);

    GtkWidget* window_;
    GMainLoop* loop_;
    guint timer_ = 0;
    bool finished_ = false;
    bool timedOut_ = false;
    int response_ = GTK_RESPONSE_NONE;
};

}  // namespace framework::gui::detail
