/*
 * Sends OSC from the caller's thread and collects replies on liblo's own thread. Both directions
 * use one UDP socket, that of the server thread, so the answers to what is sent come back to the
 * port being listened on. onMessage turns each arrival into an OscReply and appends it to replies_
 * under mutex_; waitFor and takeAll remove entries from there. A reply nobody takes stays queued,
 * so a later waitFor on the same path can return an old one.
 */
#include "OscClient.h"

#include <cstring>
#include <memory>
#include <stdexcept>

namespace vorbel::live {

namespace {
template <typename T> T copyOf(const void* data)
{
    T value;
    std::memcpy(&value, data, sizeof value);
    return value;
}
} // namespace

OscClient::OscClient(int serverPort)
{
    thread_ = lo_server_thread_new(nullptr, nullptr); // any free port
    if (!thread_) throw std::runtime_error("liblo could not open a UDP port for replies");
    server_ = lo_address_new("127.0.0.1", std::to_string(serverPort).c_str());
    // Null path and null types match every message. The method is added before the thread starts,
    // so no reply can arrive unhandled, and it holds this object's address.
    lo_server_thread_add_method(thread_, nullptr, nullptr, &OscClient::onMessage, this);
    lo_server_thread_start(thread_);
}

OscClient::~OscClient()
{
    // Stopping joins the thread, so onMessage can no longer touch the mutex and the queue when
    // they are destroyed.
    lo_server_thread_stop(thread_);
    lo_server_thread_free(thread_);
    lo_address_free(server_);
}

int OscClient::onMessage(const char* path, const char* types, lo_arg** argv, int argc, lo_message,
                         void* self)
{
    OscReply reply;
    // Stamped first, so that neither decoding nor waiting for the lock counts as latency.
    reply.arrived = Clock::now();
    reply.path = path;
    reply.types = types;
    for (int i = 0; i < argc; ++i) {
        // OSC aligns arguments to 4 bytes only: copy, never read the union.
        const void* data = argv[i];
        OscReply::Arg arg;
        switch (types[i]) {
        case LO_INT32: arg.number = copyOf<int32_t>(data); break;
        case LO_FLOAT: arg.number = copyOf<float>(data); break;
        case LO_DOUBLE: arg.number = copyOf<double>(data); break;
        case LO_INT64: arg.number = static_cast<double>(copyOf<int64_t>(data)); break;
        case LO_STRING:
        case LO_SYMBOL: arg.text = static_cast<const char*>(data); break;
        // Other types still add an entry, with number 0 and empty text, so that args[i] keeps
        // matching types[i].
        default: break;
        }
        reply.args.push_back(std::move(arg));
    }
    auto* client = static_cast<OscClient*>(self);
    {
        std::lock_guard<std::mutex> lock(client->mutex_);
        client->replies_.push_back(std::move(reply));
    }
    client->arrived_.notify_all();
    return 0;
}

Clock::time_point OscClient::send(scclient::OscMessage& message)
{
    const std::string path = message.path();
    lo_message m = message.release();
    // The server replies to the address a message came from, so sending from any other socket
    // would lose the answers.
    lo_server from = lo_server_thread_get_server(thread_);
    const Clock::time_point at = Clock::now();
    const int sent = lo_send_message_from(server_, from, path.c_str(), m);
    // liblo leaves the message to its sender; freeing it before the check means the throw below
    // leaks nothing.
    lo_message_free(m);
    if (sent < 0) throw std::runtime_error("cannot send " + path + ": " + lo_address_errstr(server_));
    return at;
}

Clock::time_point OscClient::sendBundle(std::vector<scclient::OscMessage> messages)
{
    // The bundle owns the messages handed to it and frees them with itself.
    std::unique_ptr<void, void (*)(lo_bundle)> bundle(lo_bundle_new(LO_TT_IMMEDIATE),
                                                      lo_bundle_free_recursive);
    for (scclient::OscMessage& m : messages) {
        const std::string path = m.path();
        lo_bundle_add_message(bundle.get(), path.c_str(), m.release());
    }
    lo_server from = lo_server_thread_get_server(thread_);
    const Clock::time_point at = Clock::now();
    if (lo_send_bundle_from(server_, from, bundle.get()) < 0)
        throw std::runtime_error(std::string("cannot send a bundle: ") + lo_address_errstr(server_));
    return at;
}

std::optional<OscReply> OscClient::waitFor(const std::string& path, std::chrono::milliseconds timeout,
                                           const std::function<bool(const OscReply&)>& match)
{
    std::unique_lock<std::mutex> lock(mutex_);
    std::optional<OscReply> found;
    // The predicate runs once before any waiting, so a reply already queued is found even with a
    // zero timeout, and again after each wake, from the oldest entry. It runs with mutex_ held:
    // match must not call back into this client. On a timeout found stays empty.
    arrived_.wait_for(lock, timeout, [&] {
        for (auto it = replies_.begin(); it != replies_.end(); ++it)
            if (it->path == path && (!match || match(*it))) {
                found = std::move(*it);
                replies_.erase(it);
                return true;
            }
        return false;
    });
    return found;
}

std::vector<OscReply> OscClient::takeAll(const std::string& path)
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<OscReply> out;
    for (auto it = replies_.begin(); it != replies_.end();)
        if (it->path == path) {
            out.push_back(std::move(*it));
            it = replies_.erase(it);
        } else {
            ++it;
        }
    return out;
}

} // namespace vorbel::live
