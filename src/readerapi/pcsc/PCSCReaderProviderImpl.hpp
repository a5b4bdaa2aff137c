#pragma once

#include "framework/logging/Log.hpp"
#include "readerapi/core/CardReaderException.hpp"
#include "readerapi/core/CardReaderImpl.hpp"
#include "readerapi/core/detail/CardReaderAdapter.hpp"
#include "readerapi/pcsc/PCSCCardReader.hpp"
#include "readerapi/pcsc/SharedContexts.hpp"

#include <winscard.h>

#include <memory>
#include <string>
#include <vector>

namespace readerapi::pcsc {

// The logic of the "pcsc" provider over a context and a handle type.
template <class Context, class Handle>
struct PCSCReaderProviderImpl {
    // Readers or the service reported unavailable give an empty list.
    static std::vector<std::string> listReaders()
    {
        return SharedContexts<Context>::use([](Context& context) { return listReaders(context); });
    }

    static std::vector<std::string> listReaders(Context& context)
    {
        try {
            return context.listDevices();
        } catch (const CardReaderNotAvailableException& e) {
            FRAMEWORK_LOG_EXCEPTION(framework::logging::channel_readerapi, framework::logging::debug, e);
            return {};
        }
    }

    static CardReaderImpl createCardReader(const std::string& name)
    {
        return CardReaderImpl(std::make_unique<detail::CardReaderAdapter<PCSCCardReader<Context, Handle>>>(
            name));
    }
};

}  // namespace readerapi::pcsc
