// Descriptors are never leaked: many connect/accept/close cycles leave the
// process's count of open descriptors as it was.
#include <gtest/gtest.h>

#include "tests/net/net_test_support.h"

namespace {

TEST(Descriptors, ThousandConnectCloseCyclesLeakNothing) {
    nettest::EnsureApplication();
    nettest::AcceptingListener listener;
    ASSERT_TRUE(listener.Start());
    nettest::RunEventsFor(10);
    const int before = nettest::OpenDescriptorCount();
    for (int i = 0; i < 1000; ++i) {
        nettest::RecordingSocket client;
        ASSERT_TRUE(client.Create());
        ASSERT_TRUE(client.Connect(i % 2 ? "127.0.0.1" : "::1", listener.port())) << i;
        ASSERT_TRUE(nettest::WaitFor([&] { return listener.accepted.size() == 1; })) << i;
        if (i % 3 == 0) client.Send("x", 1);
        delete listener.accepted.back();
        listener.accepted.clear();
    }
    nettest::RunEventsFor(10);
    EXPECT_EQ(nettest::OpenDescriptorCount(), before);
}

}  // namespace
