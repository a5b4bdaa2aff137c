#pragma once

#include <chrono>
#include <future>
#include <thread>
#include <utility>

namespace orv::test {

// Runs a call on a thread of its own that holds all the call uses, so that a test can see the
// call hang and still end: a call left behind ends with whatever it waits on (a card removed,
// the rig's pcscd stopped) or with the process.
template <class Call>
auto callAside(Call call) -> std::future<decltype(call())>
{
    std::packaged_task<decltype(call())()> task(std::move(call));
    auto result = task.get_future();
    std::thread(std::move(task)).detach();
    return result;
}

template <class T>
bool answersWithin(std::future<T>& call, std::chrono::milliseconds bound)
{
    return call.wait_for(bound) == std::future_status::ready;
}

}  // namespace orv::test
