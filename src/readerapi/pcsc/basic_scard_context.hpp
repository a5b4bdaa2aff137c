#pragma once

#include "framework/BasicException.hpp"
#include "framework/logging/Log.hpp"
#include "readerapi/pcsc/ClientLibraryLocks.hpp"
#include "readerapi/pcsc/PCSCErrorGate.hpp"
#include "readerapi/pcsc/basic_scard_handle.hpp"

#include <pcsclite.h>
#include <winscard.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace readerapi::pcsc {

// One PC/SC resource-manager context over the API binding Api, for listings and status waits;
// it never carries a connection (see ClientLibraryLocks). One call at a time goes to the library.
// Move-only; the destructor releases it.
template <class Api>
class basic_scard_context {
public:
    using handle_type = basic_scard_handle<Api>;

    explicit basic_scard_context(std::uint32_t scope = SCARD_SCOPE_USER) : scope_(scope)
    {
        SCARDCONTEXT established = 0;
        READERAPI_PCSC_CHECK(Api::establishContext(scope, &established), "SCardEstablishContext",
                             "Failed to establish a new PC/SC context.");
        context_ = established;
    }

    basic_scard_context(basic_scard_context&& other) noexcept
        : scope_(other.scope_), context_(other.context_), lost_(other.lost_), gate_(std::move(other.gate_))
    {
        other.context_ = 0;
    }

    basic_scard_context& operator=(basic_scard_context&& other) noexcept
    {
        if (this != &other) {
            release();
            scope_ = other.scope_;
            context_ = other.context_;
            lost_ = other.lost_;
            gate_ = std::move(other.gate_);
            other.context_ = 0;
        }
        return *this;
    }

    basic_scard_context(const basic_scard_context&) = delete;
    basic_scard_context& operator=(const basic_scard_context&) = delete;

    ~basic_scard_context() { release(); }

    // The names of the readers PC/SC knows, in its order; none gives an empty list. One call
    // into a buffer for the most readers the library keeps, so that the list cannot outgrow it.
    std::vector<std::string> listDevices() const
    {
        std::vector<char> buffer(PCSCLITE_MAX_READERS_CONTEXTS * (MAX_READERNAME + 1) + 1, '\0');
        auto length = static_cast<DWORD>(buffer.size());
        const auto call = gate_.enter();
        const LONG result = Api::listReaders(context_, buffer.data(), &length);
        noteResult(result);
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
        const auto call = gate_.enter();
        const LONG result =
            Api::getStatusChange(context_, milliseconds, states.data(), static_cast<DWORD>(states.size()));
        noteResult(result);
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

    // A connection on a fresh context of its own, of this context's scope.
    handle_type connect(const std::string& readerName, std::uint32_t shareMode, std::uint32_t preferredProtocols) const
    {
        return handle_type::open(scope_, readerName, shareMode, preferredProtocols);
    }

    // Whether a call found the context gone with its pcscd (stopped, or restarted since): only a
    // new context serves again.
    bool lost() const { return lost_; }

private:
    void noteResult(LONG result) const
    {
        switch (result) {
        case SCARD_E_NO_SERVICE:
        case SCARD_E_SERVICE_STOPPED:
        case SCARD_E_INVALID_HANDLE:
        case SCARD_F_COMM_ERROR:
            lost_ = true;
            break;
        default:
            break;
        }
    }

    void release() noexcept
    {
        if (context_ == 0) {
            return;
        }
        const auto call = gate_.enter();
        const auto result = to_result_code(Api::releaseContext(context_));
        context_ = 0;
        if (result != to_result_code(SCARD_S_SUCCESS)) {
            log_release_failure("Release context failed with error code: ", result);
        }
    }

    std::uint32_t scope_;
    SCARDCONTEXT context_ = 0;
    mutable bool lost_ = false;
    CallGate gate_;
};

}  // namespace readerapi::pcsc
