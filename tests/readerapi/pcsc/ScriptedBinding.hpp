/*
 * Binds the PC/SC context and handle templates to a scripted API, so tests run their logic without
 * pcscd, on one static script.
 */
#pragma once

#include "pcsc/PcscAssertions.hpp"
#include "pcsc/ScriptedPcscApi.hpp"
#include "readerapi/pcsc/basic_scard_context.hpp"
#include "readerapi/pcsc/basic_scard_handle.hpp"

#include <gtest/gtest.h>

namespace orv::test {

using ScriptedContext = readerapi::pcsc::basic_scard_context<ScriptedPcscApi>;
using ScriptedHandle = readerapi::pcsc::basic_scard_handle<ScriptedPcscApi>;

// Starts every test on a fresh script.
class ScriptedPcscTest : public ::testing::Test {
protected:
    void SetUp() override { ScriptedPcscApi::reset(); }
    // Drops callbacks that refer to locals of the finished test.
    void TearDown() override { ScriptedPcscApi::reset(); }

    static ScriptedPcscApi::Script& script() { return ScriptedPcscApi::script(); }
};

}  // namespace orv::test
