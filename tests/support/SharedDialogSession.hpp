#pragma once

#include "support/DialogSession.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace orv::test {

// A test suite whose cases share one desktop session (Xvfb and its helpers), made before the
// first case and ended after the last; session() for the cases.
class SharedDialogSession : public ::testing::Test {
protected:
    static void SetUpTestSuite() { session_ = new DialogSession(); }
    static void TearDownTestSuite()
    {
        delete session_;
        session_ = nullptr;
    }
    static const DialogSession& session() { return *session_; }

    // The window class of the service's dialog process: its pickers have no title of their own.
    static constexpr char dialog_class[] = "Vek-service";

    // The untitled picker, once it shows, with the keyboard given to it.
    static void focusPicker()
    {
        session().xdotool().focus(session().xdotool().waitForWindowOfClass(dialog_class, DialogSession::window_timeout));
    }
    // The picker's choice of a folder typed into its location field.
    static void choosePickerFolder(const std::filesystem::path& folder)
    {
        focusPicker();
        session().xdotool().key("ctrl+l");
        session().xdotool().type(folder.string());
        session().xdotool().key("Return");
    }
    static void cancelPicker()
    {
        focusPicker();
        session().xdotool().key("Escape");
    }

private:
    static inline DialogSession* session_ = nullptr;
};

}  // namespace orv::test
