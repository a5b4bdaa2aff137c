#pragma once

#include <string>

namespace orv::test {

// The what() text of the exception of class E that `action` raises; "no error" when it
// raises nothing (another class propagates and fails the test).
template <class E, class Action>
std::string messageOf(Action&& action)
{
    try {
        action();
    } catch (const E& e) {
        return e.what();
    }
    return "no error";
}

}  // namespace orv::test
