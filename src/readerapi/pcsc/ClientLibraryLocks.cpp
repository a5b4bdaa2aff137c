#include "readerapi/pcsc/ClientLibraryLocks.hpp"

#include <map>

namespace readerapi::pcsc {
namespace {

std::mutex contextListsMutex;
std::mutex readerStatesMutex;
std::mutex readerCommandsMutex;
// Never shrinks: one entry per reader name the process connected to.
std::map<std::string, std::unique_ptr<std::shared_mutex>> readerCommandsByName;

}  // namespace

std::unique_lock<std::mutex> ClientLibraryLocks::contextLists()
{
    return std::unique_lock<std::mutex>(contextListsMutex);
}

std::unique_lock<std::mutex> ClientLibraryLocks::readerStates()
{
    return std::unique_lock<std::mutex>(readerStatesMutex);
}

std::shared_mutex& ClientLibraryLocks::readerCommands(const std::string& readerName)
{
    const std::lock_guard<std::mutex> lock(readerCommandsMutex);
    auto& entry = readerCommandsByName[readerName];
    if (!entry) {
        entry = std::make_unique<std::shared_mutex>();
    }
    return *entry;
}

}  // namespace readerapi::pcsc
