#pragma once

#include "support/PcscRig.hpp"
#include "support/ScriptedCard.hpp"
#include "support/VirtualCard.hpp"

#include <gtest/gtest.h>

#include <exception>
#include <memory>
#include <string>

namespace orv::test {

// A GoogleTest fixture whose suite shares one PcscRig with vpcd readers named FriendlyName.
// Under CTest every test runs in a process of its own, so each gets a fresh daemon; run
// directly, the suite's tests share it (each removes its cards again).
template <const char* FriendlyName>
class PcscRigSuite : public ::testing::Test {
public:
    static void SetUpTestSuite()
    {
        try {
            rig_ = std::make_unique<PcscRig>(FriendlyName);
        } catch (const std::exception& e) {
            startFailure_ = e.what();
        }
    }

    static void TearDownTestSuite() { rig_.reset(); }

protected:
    // A rig that did not start fails every test of the suite with its reason. A test starts
    // with empty readers: the cards of the test before are gone once PC/SC has seen them go.
    void SetUp() override
    {
        if (!rig_) {
            FAIL() << "the PC/SC rig did not start: " << startFailure_;
        }
        for (const auto& name : rig_->readerNames()) {
            ASSERT_TRUE(rig_->waitForCard(name, false)) << "a card stays in " << name;
        }
    }

    static PcscRig& rig() { return *rig_; }
    static const VirtualReader& reader(std::size_t slot = 0) { return rig_->reader(slot); }

    // A scripted card model and the virtual card that carries it, normal or faulty.
    struct Card {
        explicit Card(const framework::memory::ByteBuffer& atr, CardConduct conduct = {})
            : model(std::make_shared<ScriptedCard>(atr)), virtualCard(model, conduct)
        {
        }
        std::shared_ptr<ScriptedCard> model;
        VirtualCard virtualCard;
    };

private:
    static inline std::unique_ptr<PcscRig> rig_;
    static inline std::string startFailure_;
};

}  // namespace orv::test
