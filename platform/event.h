// Multicast event with synchronous handlers.
//
// Handlers run in binding order, on the caller's thread, inside raise().
// Arguments are passed as declared: an Event<std::vector<std::uint8_t>&, bool&>
// hands its handlers references they may change.
//
// A binding lives as long as the Connection returned by bind(); destroying the
// Connection (usually a member of the handler's owner) ends it. The event's
// owner may be destroyed from inside one of its own handlers: raise() keeps the
// handler list alive through a local reference and touches no member of the
// event after the handler that destroyed it returns.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace td {

namespace detail {
struct SlotBase {
    bool active = true;
    virtual ~SlotBase() = default;
};
}  // namespace detail

// Ends a binding when destroyed or reset. Move-only.
class Connection {
public:
    Connection() = default;
    explicit Connection(std::weak_ptr<detail::SlotBase> slot) : slot_(std::move(slot)) {}
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    Connection(Connection&& other) noexcept : slot_(std::move(other.slot_)) {}
    Connection& operator=(Connection&& other) noexcept {
        if (this != &other) {
            reset();
            slot_ = std::move(other.slot_);
        }
        return *this;
    }
    ~Connection() { reset(); }

    void reset() {
        if (auto s = slot_.lock()) s->active = false;
        slot_.reset();
    }
    bool connected() const {
        auto s = slot_.lock();
        return s && s->active;
    }

private:
    std::weak_ptr<detail::SlotBase> slot_;
};

template <typename... Args>
class Event {
public:
    using Handler = std::function<void(Args...)>;

    Event() = default;
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    [[nodiscard]] Connection bind(Handler handler) {
        auto slot = std::make_shared<Slot>(std::move(handler));
        auto& list = *slots_;
        // Drop bindings that have ended so the list does not grow without bound.
        std::erase_if(list, [](const std::shared_ptr<Slot>& s) { return !s->active; });
        list.push_back(slot);
        return Connection(slot);
    }

    // Runs every live handler in binding order. Handlers bound during the
    // raise are not run by it; handlers unbound during it are skipped.
    void raise(Args... args) {
        // Local copies: the event may be destroyed by a handler.
        std::shared_ptr<SlotList> keep = slots_;
        std::vector<std::shared_ptr<Slot>> snapshot = *keep;
        for (const auto& slot : snapshot) {
            if (slot->active) slot->handler(args...);
        }
    }

    std::size_t handlerCount() const {
        std::size_t n = 0;
        for (const auto& s : *slots_) n += s->active ? 1 : 0;
        return n;
    }

private:
    struct Slot : detail::SlotBase {
        explicit Slot(Handler h) : handler(std::move(h)) {}
        Handler handler;
    };
    using SlotList = std::vector<std::shared_ptr<Slot>>;
    std::shared_ptr<SlotList> slots_ = std::make_shared<SlotList>();
};

}  // namespace td
