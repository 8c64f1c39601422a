// td::Event: binding order, by-reference arguments, and bindings that change
// while the event is being raised (run under AddressSanitizer as well).
#include "platform/event.h"

#include <gtest/gtest.h>

#include <cctype>
#include <deque>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Trail = std::vector<std::string>;
using TrailEvent = td::Event<Trail&>;

TEST(Event, HandlersRunInBindingOrderAndShareTheirReferenceArguments) {
    td::Event<int&, bool&> ev;
    std::vector<int> seen;
    auto a = ev.bind([&](int& n, bool&) {
        seen.push_back(n);
        n = n * 10;
    });
    auto b = ev.bind([&](int& n, bool& flag) {
        seen.push_back(n);
        flag = true;
    });
    int n = 4;
    bool flag = false;
    ev.raise(n, flag);
    EXPECT_EQ(seen, (std::vector<int>{4, 40}));
    EXPECT_EQ(n, 40);
    EXPECT_TRUE(flag);
}

TEST(Event, ABindingEndsWithItsConnection) {
    TrailEvent ev;
    Trail trail;
    auto a = ev.bind([](Trail& t) { t.push_back("a"); });
    {
        auto b = ev.bind([](Trail& t) { t.push_back("b"); });
        EXPECT_EQ(ev.handlerCount(), 2u);
        EXPECT_TRUE(b.connected());
    }
    EXPECT_EQ(ev.handlerCount(), 1u);
    td::Connection moved = std::move(a);
    EXPECT_FALSE(a.connected());  // NOLINT(bugprone-use-after-move): a moved-from connection is empty
    EXPECT_TRUE(moved.connected());
    ev.raise(trail);
    EXPECT_EQ(trail, (Trail{"a"}));
    moved.reset();
    ev.raise(trail);
    EXPECT_EQ(trail, (Trail{"a"}));
    EXPECT_EQ(ev.handlerCount(), 0u);
}

// Three handlers a, b, c; one of them changes the bindings (or releases the
// event) while the event is being raised. The raise runs the handlers that
// were bound when it began, skipping those unbound on the way; the next raise
// sees the new bindings.
struct Bindings {
    std::unique_ptr<TrailEvent> ev = std::make_unique<TrailEvent>();
    std::deque<td::Connection> conns;  // a, b, c, then those bound later
    bool once = true;                  // a change is made in the first raise only

    void add(const std::string& name, std::function<void(Bindings&)> change = {}) {
        conns.push_back(ev->bind([this, name, change](Trail& t) {
            t.push_back(name);
            if (change && once) {
                once = false;
                change(*this);
                // The handler's own state is still there after the change.
                t.push_back(name + " again");
            }
        }));
    }
};

struct ChangeCase {
    const char* name;
    char changer;  // which handler makes the change
    std::function<void(Bindings&)> change;
    Trail first;
    Trail second;  // empty: the event is gone
};

void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.name; }

class EventChangedWhileRaised : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(EventChangedWhileRaised, RunsTheHandlersBoundWhenItBegan) {
    const ChangeCase& c = GetParam();
    Bindings b;
    for (const char* name : {"a", "b", "c"}) {
        b.add(name, name[0] == c.changer ? c.change : std::function<void(Bindings&)>{});
    }
    Trail first;
    b.ev->raise(first);
    EXPECT_EQ(first, c.first);
    Trail second;
    if (b.ev) b.ev->raise(second);
    EXPECT_EQ(second, c.second);
}

Trail withNew(Trail t, int n) {
    for (int i = 0; i < n; ++i) t.push_back("new");
    return t;
}

// Enough new bindings to make the handler list grow its storage.
constexpr int kMany = 64;

INSTANTIATE_TEST_SUITE_P(
    Changes, EventChangedWhileRaised,
    ::testing::Values(
        ChangeCase{"binds many",
                   'a',
                   [](Bindings& b) {
                       for (int i = 0; i < kMany; ++i) b.add("new");
                   },
                   {"a", "a again", "b", "c"},
                   withNew({"a", "b", "c"}, kMany)},
        ChangeCase{"drops its own binding, then binds",
                   'b',
                   [](Bindings& b) {
                       b.conns[1].reset();
                       b.add("d");
                   },
                   {"a", "b", "b again", "c"},
                   {"a", "c", "d"}},
        ChangeCase{"drops a later binding",
                   'a',
                   [](Bindings& b) { b.conns[2].reset(); },
                   {"a", "a again", "b"},
                   {"a", "b"}},
        ChangeCase{"drops an earlier binding, then binds",
                   'c',
                   [](Bindings& b) {
                       b.conns[0].reset();
                       b.add("d");
                   },
                   {"a", "b", "c", "c again"},
                   {"b", "c", "d"}},
        ChangeCase{"releases the event",
                   'b',
                   [](Bindings& b) { b.ev.reset(); },
                   {"a", "b", "b again", "c"},
                   {}}),
    [](const ::testing::TestParamInfo<ChangeCase>& info) {
        std::string n = info.param.name;
        for (char& ch : n) {
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        }
        return n;
    });

}  // namespace
