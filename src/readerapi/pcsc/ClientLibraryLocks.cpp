#include "readerapi/pcsc/ClientLibraryLocks.hpp"

namespace readerapi::pcsc {
namespace {

std::mutex contextListsMutex;
std::mutex readerStatesMutex;

}  // namespace

std::unique_lock<std::mutex> ClientLibraryLocks::contextLists()
{
    return std::unique_lock<std::mutex>(contextListsMutex);
}

std::unique_lock<std::mutex> ClientLibraryLocks::readerStates()
{
    return std::unique_lock<std::mutex>(readerStatesMutex);
}

}  // namespace readerapi::pcsc
