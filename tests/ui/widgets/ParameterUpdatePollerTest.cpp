#include "tests/support/GuiTestSupport.h"
#include "ui/widgets/ParameterUpdatePoller.h"

#include <gtest/gtest.h>
#include <functional>
#include <memory>
#include <thread>

namespace
{
struct Client : ParameterUpdatePoller::Client
{
    std::function<void()> onUpdate;
    int updates = 0;
    void handlePendingUpdate() override
    {
        ++updates;
        if (onUpdate)
            onUpdate();
    }
};
} // namespace

// A control's update may rebuild a view's attachments in the same pass (the
// step view does when its pattern changes): clients destroyed or made
// mid-pass are neither visited after they went nor skipped when flagged.
TEST (ParameterUpdatePollerThreads, ClientsMayComeAndGoDuringAPass)
{
    auto before = std::make_unique<Client>();
    auto first = std::make_unique<Client>();
    auto after = std::make_unique<Client>();
    auto last = std::make_unique<Client>();
    std::unique_ptr<Client> made;
    first->onUpdate = [&] {
        before.reset();
        after.reset();
        made = std::make_unique<Client>();
    };

    std::thread audio ([&] {
        for (auto* client : { before.get(), first.get(), after.get(), last.get() })
            client->markPending();
    });
    audio.join();

    ASSERT_TRUE (GuiTest::pumpUntil ([&] { return last->updates == 1; }, 1000));
    EXPECT_EQ (first->updates, 1);
    EXPECT_EQ (made->updates, 0) << "not flagged";

    // A flag raised after a pass is picked up by the next one; a cancelled one is not.
    std::thread ([&] { made->markPending(); last->markPending(); }).join();
    last->cancelPending();
    EXPECT_TRUE (GuiTest::pumpUntil ([&] { return made->updates == 1; }, 1000));
    // A whole pass of the poller after the one that updated `made`.
    ASSERT_TRUE (GuiTest::pumpClockPasses (ParameterUpdatePoller::intervalMilliseconds / MessageThreadClock::tickMilliseconds + 1));
    EXPECT_EQ (last->updates, 1);
    EXPECT_EQ (first->updates, 1);
}
