#pragma once

#include "support/DialogSession.hpp"

#include <gtest/gtest.h>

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

private:
    static inline DialogSession* session_ = nullptr;
};

}  // namespace orv::test
