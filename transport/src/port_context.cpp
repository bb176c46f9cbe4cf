#include "port_context.hpp"

#include <boost/asio/co_spawn.hpp>
#include <exception>
#include <memory>

#include "transport/detail/one_shot_event.hpp"

namespace asio = boost::asio;

namespace transport::detail {

PortContext::~PortContext() {
    io_.stop();
    if (thread_.joinable()) {
        thread_.join();
    }
}

asio::awaitable<void> PortContext::run(asio::awaitable<void> work) {
    auto ended = std::make_shared<OneShotEvent>();
    auto escaped = std::make_shared<std::exception_ptr>();
    asio::co_spawn(io_, std::move(work), [ended, escaped](std::exception_ptr e) {
        *escaped = std::move(e);
        ended->fire();
    });
    thread_ = std::thread([this] { io_.run(); });
    // Queued on the caller's executor: a runtime that shuts down meanwhile
    // destroys the caller there, and with it a context that the caller owns.
    co_await wait_for(ended);
    if (*escaped) {
        std::rethrow_exception(*escaped);
    }
}

}  // namespace transport::detail
