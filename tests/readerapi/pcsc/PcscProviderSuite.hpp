#pragma once

#include "readerapi/pcsc/PCSCReaderProvider.hpp"
#include "support/PcscRigSuite.hpp"

namespace orv::test {

// A PcscRigSuite whose tests reach the rig through the registered "pcsc" provider.
template <const char* FriendlyName>
class PcscProviderSuite : public PcscRigSuite<FriendlyName> {
public:
    static void SetUpTestSuite()
    {
        PcscRigSuite<FriendlyName>::SetUpTestSuite();
        readerapi::pcsc::registerPCSCReaderProvider();
    }
};

}  // namespace orv::test
