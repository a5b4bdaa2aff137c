/*
 * Holds the process-wide mutexes and the per-reader traffic records behind ClientLibraryLocks. The
 * two lock functions return an owning lock, so the caller must keep the result for as long as it
 * needs the protection.
 */
#include "readerapi/pcsc/ClientLibraryLocks.hpp"

#include <map>

namespace readerapi::pcsc {
namespace {

std::mutex contextListsMutex;
std::mutex readerStatesMutex;
std::mutex readerTrafficMutex;
// Never shrinks: one entry per reader name the process connected to.
std::map<std::string, std::unique_ptr<ReaderTraffic>> readerTrafficByName;

}  // namespace

std::unique_lock<std::mutex> ClientLibraryLocks::contextLists()
{
    return std::unique_lock<std::mutex>(contextListsMutex);
}

std::unique_lock<std::mutex> ClientLibraryLocks::readerStates()
{
    return std::unique_lock<std::mutex>(readerStatesMutex);
}

ReaderTraffic& ClientLibraryLocks::readerTraffic(const std::string& readerName)
{
    const std::lock_guard<std::mutex> lock(readerTrafficMutex);
    // A new name first gets a null entry, filled below; the reference returned stays valid as
    // later names are added.
    auto& entry = readerTrafficByName[readerName];
    if (!entry) {
        entry = std::make_unique<ReaderTraffic>();
    }
    return *entry;
}

}  // namespace readerapi::pcsc
