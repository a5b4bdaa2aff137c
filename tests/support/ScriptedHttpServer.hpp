#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orv::test {

// An HTTP or HTTPS server on 127.0.0.1 and a free port, on a thread of its own, that answers each
// request with a script chosen by the request target: bytes to send, then hang or close. It lets
// the tests produce answers no well-behaved server gives (silence, stalls, truncation, trickles,
// bodies without end).
class ScriptedHttpServer {
public:
    struct Step {
        enum Kind { send, hang, hold, close, tls_close, repeat } kind;
        std::string data;
        std::chrono::milliseconds interval{0};
    };
    using Script = std::vector<Step>;
    using Handler = std::function<Script(const std::string& target)>;

    struct TlsIdentity {
        std::string certificatePem;
        std::string privateKeyPem;
    };

    explicit ScriptedHttpServer(Handler handler, std::optional<TlsIdentity> tls = std::nullopt);
    ~ScriptedHttpServer();
    ScriptedHttpServer(const ScriptedHttpServer&) = delete;
    ScriptedHttpServer& operator=(const ScriptedHttpServer&) = delete;

    std::string url(const std::string& target) const;
    unsigned short port() const;
    // Lets every connection waiting in a hold step go on.
    void release();
    // Connections waiting in a hold step now.
    std::size_t heldConnections() const;
    // The request heads received so far, in arrival order.
    std::vector<std::string> requests() const;

    // Steps for the common answers.
    static Step send(std::string data) { return {Step::send, std::move(data)}; }
    static Step hang() { return {Step::hang, {}}; }
    // Waits until release() is called, then goes on with the next step.
    static Step hold() { return {Step::hold, {}}; }
    // Closes the connection without a TLS close message.
    static Step close() { return {Step::close, {}}; }
    // Sends the TLS close message, then closes.
    static Step tlsClose() { return {Step::tls_close, {}}; }
    // Sends `data` again and again, `interval` apart, until the client goes away.
    static Step repeat(std::string data, std::chrono::milliseconds interval = std::chrono::milliseconds(0))
    {
        return {Step::repeat, std::move(data), interval};
    }
    static std::string response(int status, const std::string& reason, const std::string& body,
                                const std::vector<std::string>& extraHeaders = {});

    struct impl;

private:
    std::unique_ptr<impl> impl_;
};

}  // namespace orv::test
