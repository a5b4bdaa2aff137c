#pragma once

#include <dlfcn.h>

#include <stdexcept>
#include <string>

namespace orv::test {

// The absolute path of one of the hand-written test container libraries.
inline std::string test_container(const std::string& target)
{
    return std::string(ORV_TEST_CONTAINER_DIR) + "/" + target + ".so";
}

// A second handle on a test container library, through which a test reads the counters the
// library keeps of the host's calls. The loader shares one copy per path, so the counters are
// those the host's calls changed.
class ContainerProbe {
public:
    explicit ContainerProbe(const std::string& path) : handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL))
    {
        if (handle_ == nullptr) {
            throw std::runtime_error("cannot load " + path);
        }
    }
    ~ContainerProbe() { dlclose(handle_); }
    ContainerProbe(const ContainerProbe&) = delete;
    ContainerProbe& operator=(const ContainerProbe&) = delete;

    int createCalls() const { return call("test_container_create_calls"); }
    int destroyCalls() const { return call("test_container_destroy_calls"); }
    // Answer buffers handed to the host and not given back yet.
    int outstandingAnswers() const { return call("test_container_outstanding_answers"); }
    // The library's plugin_name blocks from holdIdentity() to releaseIdentity().
    void holdIdentity() const { call("test_container_hold_identity"); }
    void releaseIdentity() const { call("test_container_release_identity"); }
    int heldCalls() const { return call("test_container_held_calls"); }

private:
    int call(const char* name) const
    {
        auto function = reinterpret_cast<int (*)()>(dlsym(handle_, name));
        if (function == nullptr) {
            throw std::runtime_error(std::string("no export ") + name);
        }
        return function();
    }

    void* handle_;
};

}  // namespace orv::test
