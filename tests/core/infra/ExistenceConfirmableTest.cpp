// Liveness tags: what ZNQ_EXISTS accepts and refuses, and the destructor's own check.
#include "InfraTestSupport.h"

#include "infra/ExistenceConfirmable.h"

#include <gtest/gtest.h>

#include <new>

namespace
{
struct Plain : infra::ExistenceConfirmable
{
    int payload = 7;
    // Makes a live object look damaged, which the test needs for both ZNQ_EXISTS and the
    // destructor's check.
    void breakTag() { overwriteExistenceTagForTesting (0x12345678); }
};

struct Listener : public virtual infra::ExistenceConfirmable
{
    virtual ~Listener() = default;
};

// Names the base a second time, but as both paths are virtual there is one shared base object and
// so one tag.
struct Both : public Listener, public virtual infra::ExistenceConfirmable
{
    double other = 1.0;
};
} // namespace

TEST (ExistenceConfirmable, TagIsTheFourBytesOfTheSmileInMemoryOrder)
{
    Plain p;
    const auto tag = p.getExistenceTag();
    // Stored with the low byte first, the value lies in memory as 28 5E 71 5E, the characters
    // compared below.
    EXPECT_EQ (tag, 0x5E715E28u);
    EXPECT_EQ (std::memcmp (&tag, "(^q^", 4), 0);
}

TEST (ExistenceConfirmable, ZnqExistsAcceptsOnlyLiveAlignedTaggedObjects)
{
    infra::test::LogCapture log;
    // The extra 8 bytes keep the two shifted pointers within the array.
    alignas (8) unsigned char storage[sizeof (Plain) + 8];
    auto* live = new (storage) Plain();
    Both both;
    Listener* viaVirtualBase = &both;

    struct Case
    {
        const char* name;
        bool result;
        bool expected;
    };
    const Plain* nullPlain = nullptr;
    const auto* misaligned = reinterpret_cast<const Plain*> (storage + 1);
    const auto* misaligned2 = reinterpret_cast<const Plain*> (storage + 2);

    // The macro runs while this list is built, so these results date from before the tag is
    // broken; the later cases are appended after each change.
    std::vector<Case> cases{
        {"null", ZNQ_EXISTS (nullPlain), false},
        {"nullptr literal", ZNQ_EXISTS (nullptr), false},
        {"low bit set", ZNQ_EXISTS (misaligned), false},
        {"second bit set", ZNQ_EXISTS (misaligned2), false},
        {"live", ZNQ_EXISTS (live), true},
        {"live through a virtual base", ZNQ_EXISTS (viaVirtualBase), true},
    };

    live->breakTag();
    cases.push_back ({"tag overwritten", ZNQ_EXISTS (live), false});

    live->~Plain(); // the destructor reports the broken tag and clears it
    cases.push_back ({"destroyed", ZNQ_EXISTS (live), false});

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (c.result, c.expected);
    }

    EXPECT_EQ (live->getExistenceTag(), 0u);
    // One line for the broken tag; the intact object both is still alive at this point.
    EXPECT_EQ (log.count ("~ExistenceConfirmable"), 1);
    EXPECT_FALSE (log.logFile().existsAsFile()); // debug output only
}

TEST (ExistenceConfirmable, DestroyingAnIntactObjectIsSilentAndClearsTheTag)
{
    infra::test::LogCapture log;
    // Raw storage allows the explicit destructor call without a second one at the end of the
    // scope.
    alignas (8) unsigned char storage[sizeof (Plain)];
    auto* p = new (storage) Plain();
    p->~Plain();
    EXPECT_FALSE (ZNQ_EXISTS (p));
    EXPECT_TRUE (log.lines().empty());
}

// Neither copying nor assigning may take over the broken tag of a: b gets a valid one and c keeps
// its own.
TEST (ExistenceConfirmable, CopiesCarryTheirOwnTag)
{
    Plain a;
    a.breakTag();
    Plain b (a);
    EXPECT_TRUE (ZNQ_EXISTS (&b));
    Plain c;
    c = a;
    EXPECT_TRUE (ZNQ_EXISTS (&c));
    a.~Plain();
    new (&a) Plain(); // so the end of scope finds an intact object
}
