// The real vek-service driven by its control signals in quick succession: it ends in the state
// of the last one, serving GET /v2 when running and with its port closed when paused.
#include "support/ControlSignalRig.hpp"
#include "support/LoopbackSocket.hpp"
#include "support/ServiceProcess.hpp"
#include "support/TlsConnection.hpp"
#include "support/WaitUntil.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <stdexcept>
#include <string>

namespace {

using namespace std::chrono_literals;
using orv::test::ControlSignalRig;
using orv::test::ServiceProcess;
using orv::test::waitUntil;

constexpr std::uint32_t running = 4;
constexpr std::uint32_t paused = 7;
constexpr int rounds = 20;

class ServiceUnderControlSignals : public ::testing::Test {
protected:
    void SetUp() override
    {
        service_.start();
        certificate_ = service_.certificatePem();
        rig_.emplace(service_.pid(), [this] { return service_.log(); });
    }

    void TearDown() override { EXPECT_EQ(service_.stop(), 0); }

    bool servesInfo() const
    {
        try {
            return orv::test::TlsConnection(service_.port(), certificate_, 10s).get("/v2").status == 200;
        } catch (const std::runtime_error&) {
            return false;
        }
    }

    // A paused service has stopped its server: nothing listens on its port.
    bool portClosed() const
    {
        try {
            orv::test::LoopbackSocket connection(service_.port(), 2s);
            return false;
        } catch (const std::runtime_error&) {
            return true;
        }
    }

    void expectPaused()
    {
        EXPECT_EQ(rig_->lastState(), paused) << service_.log();
        EXPECT_TRUE(waitUntil([&] { return portClosed(); }));
        EXPECT_TRUE(service_.running());
    }

    // The statuses of the start come before the service has opened its log: none logged since
    // means running.
    void expectServing()
    {
        const auto state = rig_->lastState();
        EXPECT_TRUE(!state || *state == running) << service_.log();
        EXPECT_TRUE(waitUntil([&] { return servesInfo(); }, 20s));
    }

    ServiceProcess service_{ORV_VEK_SERVICE_PATH};
    std::string certificate_;
    std::optional<ControlSignalRig> rig_;
};

// Both signals are often pending at once here, which the process takes as pause, then continue.
TEST_F(ServiceUnderControlSignals, PauseThenContinueBackToBackManyTimesEndsServing)
{
    for (int round = 0; round < rounds; ++round) {
        rig_->send(SIGUSR1);
        rig_->send(SIGUSR2);
    }
    ASSERT_TRUE(rig_->waitUntilApplied()) << service_.log();
    expectServing();
}

// Each signal arrives once the one before has been taken, while the service may still be busy
// with it; from running and from paused the last one, a pause, wins.
TEST_F(ServiceUnderControlSignals, ContinueThenPauseBackToBackEndsPaused)
{
    for (int round = 0; round < rounds; ++round) {
        ASSERT_TRUE(rig_->sendTaken(SIGUSR2));
        ASSERT_TRUE(rig_->sendTaken(SIGUSR1));
    }
    ASSERT_TRUE(rig_->waitUntilApplied()) << service_.log();
    expectPaused();

    ASSERT_TRUE(rig_->sendTaken(SIGUSR2));
    ASSERT_TRUE(rig_->sendTaken(SIGUSR1));
    ASSERT_TRUE(rig_->waitUntilApplied()) << service_.log();
    expectPaused();

    // Paused, not broken: a continue serves again.
    ASSERT_TRUE(rig_->sendTaken(SIGUSR2));
    ASSERT_TRUE(rig_->waitUntilApplied()) << service_.log();
    expectServing();
}

}  // namespace
