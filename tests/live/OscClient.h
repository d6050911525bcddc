// OSC over UDP to a server on 127.0.0.1, with liblo: messages and bundles
// (scclient's) out, every reply kept with the time it arrived.
#pragma once

#include "Score.h"

#include <lo/lo.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vorbel::live {

using Clock = std::chrono::steady_clock;

// A message that arrived: numbers and strings in argument order.
struct OscReply {
    struct Arg {
        double number = 0;
        std::string text;
    };
    std::string path;
    std::string types;
    std::vector<Arg> args;
    Clock::time_point arrived;

    double number(size_t i) const { return i < args.size() ? args[i].number : 0; }
    std::string text(size_t i) const { return i < args.size() ? args[i].text : std::string(); }
};

class OscClient {
public:
    explicit OscClient(int serverPort); // throws std::runtime_error
    ~OscClient();
    OscClient(const OscClient&) = delete;
    OscClient& operator=(const OscClient&) = delete;

    // The time each was handed to the socket. Sending takes the message's
    // contents.
    Clock::time_point send(scclient::OscMessage& message);
    Clock::time_point send(scclient::OscMessage&& message) { return send(message); }
    Clock::time_point sendBundle(std::vector<scclient::OscMessage> messages); // to run at once

    // Takes out the first reply (kept or arriving within `timeout`) on
    // `path` that satisfies `match`.
    std::optional<OscReply> waitFor(const std::string& path, std::chrono::milliseconds timeout,
                                    const std::function<bool(const OscReply&)>& match = {});
    // Takes out every reply on `path` kept so far.
    std::vector<OscReply> takeAll(const std::string& path);

private:
    static int onMessage(const char* path, const char* types, lo_arg** argv, int argc,
                         lo_message message, void* self);

    lo_address server_ = nullptr;
    lo_server_thread thread_ = nullptr;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<OscReply> replies_;
};

} // namespace vorbel::live
