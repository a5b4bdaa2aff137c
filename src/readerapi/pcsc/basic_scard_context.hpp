#pragma once

#include "framework/BasicException.hpp"
#include "framework/logging/Log.hpp"
#include "readerapi/pcsc/PCSCErrorGate.hpp"
#include "readerapi/pcsc/basic_scard_handle.hpp"

#include <winscard.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace readerapi::pcsc {

// One PC/SC resource-manager context over the API binding Api. Move-only; the destructor
// releases it.
template <class Api>
class basic_scard_context {
public:
    using handle_type = basic_scard_handle<Api>;

    explicit basic_scard_context(std::uint32_t scope = SCARD_SCOPE_USER)
    {
        SCARDCONTEXT established = 0;
        READERAPI_PCSC_CHECK(Api::establishContext(scope, &established), "SCardEstablishContext",
                             "Failed to establish a new PC/SC context.");
        context_ = established;
    }

    basic_scard_context(basic_scard_context&& other) noexcept : context_(other.context_) { other.context_ = 0; }

    basic_scard_context& operator=(basic_scard_context&& other) noexcept
    {
        if (this != &other) {
            release();
            context_ = other.context_;
            other.context_ = 0;
        }
        return *this;
    }

    basic_scard_context(const basic_scard_context&) = delete;
    basic_scard_context& operator=(const basic_scard_context&) = delete;

    ~basic_scard_context() { release(); }

    // The names of the readers PC/SC knows, in its order; none gives an empty list.
    std::vector<std::string> listDevices() const
    {
        DWORD length = 0;
        LONG result = Api::listReaders(context_, nullptr, &length);
        if (result == SCARD_E_NO_READERS_AVAILABLE) {
            return {};
        }
        READERAPI_PCSC_CHECK(result, "SCardListReaders", "Failed to list the available PC/SC devices.");

        std::vector<char> buffer(length, '\0');
        result = Api::listReaders(context_, buffer.data(), &length);
        if (result == SCARD_E_NO_READERS_AVAILABLE) {
            return {};
        }
        READERAPI_PCSC_CHECK(result, "SCardListReaders", "Failed to list the available PC/SC devices.");

        std::vector<std::string> names;
        const char* cursor = buffer.data();
        const char* const end = buffer.data() + std::min<std::size_t>(length, buffer.size());
        while (cursor < end && *cursor != '\0') {
            const char* const nameEnd = std::find(cursor, end, '\0');
            names.emplace_back(cursor, nameEnd);
            cursor = nameEnd + 1;
        }
        return names;
    }

    // Waits until one of the states changes: {false, the states} at the time-out; otherwise
    // {true, the states} with each changed state's current word set to its event word, ready to
    // wait for the next change.
    std::pair<bool, std::vector<SCARD_READERSTATE>> waitStatusChange(std::vector<SCARD_READERSTATE> states,
                                                                       const std::chrono::milliseconds& timeout) const
    {
        if (states.empty()) {
            FRAMEWORK_THROW(framework::InvalidArgumentException("The list with readers states cannot be empty."));
        }
        // INFINITE (0xFFFFFFFF) is never passed by accident.
        const auto milliseconds =
            static_cast<DWORD>(std::clamp<std::chrono::milliseconds::rep>(timeout.count(), 0, 0xFFFFFFFE));
        const LONG result =
            Api::getStatusChange(context_, milliseconds, states.data(), static_cast<DWORD>(states.size()));
        if (result == SCARD_E_TIMEOUT) {
            return {false, std::move(states)};
        }
        READERAPI_PCSC_CHECK(result, "SCardGetStatusChange", "Error while waiting for a PC/SC reader status change.");
        for (auto& state : states) {
            if (state.dwEventState & SCARD_STATE_CHANGED) {
                state.dwCurrentState = state.dwEventState & ~static_cast<DWORD>(SCARD_STATE_CHANGED);
            }
        }
        return {true, std::move(states)};
    }

    // As above for one reader; a reader that is unknown, unavailable or used exclusively
    // raises "The reader is not available." (CardReaderNotAvailableException).
    std::pair<bool, SCARD_READERSTATE> waitStatusChange(SCARD_READERSTATE state,
                                                        const std::chrono::milliseconds& timeout) const
    {
        auto [changed, states] = waitStatusChange(std::vector<SCARD_READERSTATE>{state}, timeout);
        if (changed && (states.front().dwEventState &
                        (SCARD_STATE_UNKNOWN | SCARD_STATE_UNAVAILABLE | SCARD_STATE_EXCLUSIVE))) {
            raise_pcsc_error(to_result_code(SCARD_E_READER_UNAVAILABLE), "SCardGetStatusChange",
                             "The reader is not available.", READERAPI_PCSC_SITE);
        }
        return {changed, states.front()};
    }

    handle_type connect(const std::string& readerName, std::uint32_t shareMode, std::uint32_t preferredProtocols) const
    {
        SCARDHANDLE card = 0;
        DWORD active = 0;
        check_pcsc_result(to_result_code(Api::connect(context_, readerName.c_str(), shareMode, preferredProtocols,
                                                      &card, &active)),
                          "SCardConnect", "Error while trying to make a connection with the PC/SC device.",
                          READERAPI_PCSC_SITE, &readerName);
        return handle_type(shareMode, static_cast<std::uint32_t>(active), card);
    }

private:
    void release() noexcept
    {
        if (context_ == 0) {
            return;
        }
        const auto result = to_result_code(Api::releaseContext(context_));
        context_ = 0;
        if (result != to_result_code(SCARD_S_SUCCESS)) {
            log_release_failure("Release context failed with error code: ", result);
        }
    }

    SCARDCONTEXT context_ = 0;
};

}  // namespace readerapi::pcsc
