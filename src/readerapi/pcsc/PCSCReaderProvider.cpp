/*
 * Ties the provider logic to one concrete context type, built on the system's PC/SC functions, and
 * to that context's handle type. Listings and reader creation forward to this instantiation, and
 * registration wraps the provider in an adapter for the factory.
 */
#include "readerapi/pcsc/PCSCReaderProvider.hpp"

#include "readerapi/core/CardReaderFactory.hpp"
#include "readerapi/core/detail/CardReaderProviderAdapter.hpp"
#include "readerapi/pcsc/PCSCReaderProviderImpl.hpp"
#include "readerapi/pcsc/SharedContexts.hpp"
#include "readerapi/pcsc/WindowsPCSCApiImpl.hpp"
#include "readerapi/pcsc/basic_scard_context.hpp"

namespace readerapi::pcsc {
namespace {

using Context = basic_scard_context<windowsApi::WindowsPCSCApiImpl>;
using Provider = PCSCReaderProviderImpl<Context, Context::handle_type>;

}  // namespace

std::string PCSCReaderProvider::name() const
{
    return "pcsc";
}

std::vector<std::string> PCSCReaderProvider::listReaders() const
{
    return Provider::listReaders();
}

CardReader PCSCReaderProvider::createCardReader(const std::string& readerName) const
{
    return CardReader(Provider::createCardReader(readerName));
}

void registerPCSCReaderProvider()
{
    if (!CardReaderFactory::hasProvider("pcsc")) {
        CardReaderFactory::addProvider(
            CardReaderProvider(std::make_unique<detail::CardReaderProviderAdapter<PCSCReaderProvider>>()));
    }
}

void releaseSharedPCSCContexts() noexcept
{
    // The pool is a static of each Context instantiation, so this must name the type listReaders()
    // uses; with another type the listing contexts would stay open.
    SharedContexts<Context>::release();
}

}  // namespace readerapi::pcsc
