/*
 * Checks at compile time that descriptor areas and engine handles cannot be copied, and at run
 * time that EngineHandle owns one engine handle, passes it on when moved and releases it exactly
 * once. CountRelease is the release policy used here: it counts its calls in releases and sets the
 * handle to zero.
 */
#include "firebird/EngineHandle.h"
#include "database/DescriptorArea.h"

#include <gtest/gtest.h>

#include <type_traits>
#include <utility>

namespace kestrin::firebird {
namespace {

// Its variables point into its own buffers.
static_assert(!std::is_copy_constructible_v<DescriptorArea>);
static_assert(!std::is_copy_assignable_v<DescriptorArea>);

static_assert(!std::is_copy_constructible_v<AttachmentHandle>);
static_assert(!std::is_copy_assignable_v<StatementHandle>);
static_assert(std::is_nothrow_move_constructible_v<TransactionHandle>);
static_assert(std::is_nothrow_destructible_v<AttachmentHandle>);

// Shared by both tests, so each test resets it to 0 first.
int releases = 0;

struct CountRelease {
    void operator()(const ClientLibrary&, ISC_STATUS*, FB_API_HANDLE* handle) const noexcept {
        ++releases;
        *handle = 0;
    }
};

TEST(EngineHandle, AMovedHandleIsReleasedOnceByItsLastOwner) {
    releases = 0;
    const ClientLibrary library{};
    {
        EngineHandle<CountRelease> first;
        *first.Receive(library) = 7;
        EngineHandle<CountRelease> second(std::move(first));
        EngineHandle<CountRelease> third;
        // Move assignment into an empty handle releases nothing, so the count stays 0.
        third = std::move(second);
        EXPECT_FALSE(first);
        EXPECT_FALSE(second);
        EXPECT_EQ(third.Value(), 7u);
        EXPECT_EQ(releases, 0);
    }
    EXPECT_EQ(releases, 1);
}

TEST(EngineHandle, TakingAnotherReleasesTheOneHeld) {
    releases = 0;
    const ClientLibrary library{};
    EngineHandle<CountRelease> handle;
    *handle.Receive(library) = 7;
    EngineHandle<CountRelease> other;
    *other.Receive(library) = 8;
    // handle held 7, so taking 8 releases 7 and the count becomes 1.
    handle = std::move(other);
    EXPECT_EQ(releases, 1);
    *handle.Receive(library) = 9;
    // Receive on a handle that already holds one (8) releases it before handing out the slot.
    EXPECT_EQ(releases, 2);
    handle.Reset();
    EXPECT_EQ(releases, 3);
    EXPECT_FALSE(handle);
}

} // namespace
} // namespace kestrin::firebird
