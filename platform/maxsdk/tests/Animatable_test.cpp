/*
 * Checks how references keep a target alive and carry its change messages, then how a map's grey
 * follows from its colour. Target counts its destructions through a pointer, and Maker holds one
 * reference and records the messages that reach it, so the tests can see both effects from
 * outside.
 */
#include "platform/maxsdk/sdk/Animatable.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/maxsdk/sdk/Texmap.h"

namespace {

class Target : public ReferenceTarget {
public:
    explicit Target(int* deleted) : deleted_(deleted) {}
    ~Target() override { ++*deleted_; }

private:
    int* deleted_;
};

class Maker : public ReferenceMaker {
public:
    int NumRefs() override { return 1; }
    ReferenceTarget* GetReference(int) override { return ref_; }
    RefResult NotifyRefChanged(const Interval&, ReferenceTarget* from, int message) override
    {
        heard.push_back(message);
        EXPECT_EQ(from, ref_);
        return REF_SUCCEED;
    }
    std::vector<int> heard;

protected:
    void SetReference(int, ReferenceTarget* target) override { ref_ = target; }

private:
    ReferenceTarget* ref_ = nullptr;
};

TEST(AnimatableTest, TargetsTellTheirDependentsAndGoWithTheLastOne)
{
    int deleted = 0;
    auto* target = new Target(&deleted);
    Maker first, second;
    first.ReplaceReference(0, target);
    second.ReplaceReference(0, target);
    ASSERT_EQ(target->NumDependents(), 2);
    EXPECT_EQ(target->GetDependent(0), &first);
    target->NotifyDependents(Interval(), REFMSG_CHANGE);
    EXPECT_EQ(first.heard, std::vector<int>{REFMSG_CHANGE});
    EXPECT_EQ(second.heard, std::vector<int>{REFMSG_CHANGE});
    first.ReplaceReference(0, nullptr);
    EXPECT_EQ(deleted, 0) << "second still depends on it";
    EXPECT_EQ(target->NumDependents(), 1);
    // Letting go of the last reference destroys the target, so the test never deletes it and must
    // not touch the pointer after this call.
    second.ReplaceReference(0, nullptr);
    EXPECT_EQ(deleted, 1);
}

class Stripes : public Texmap {
public:
    AColor EvalColor(ShadeContext& context) override
    {
        return context.UVW().x < 0.5f ? AColor(0.9f, 0.6f, 0.3f, 1) : AColor(0, 0, 0, 1);
    }
};

TEST(AnimatableTest, AMapsGreyIsItsColoursMeanAtTheShadeContext)
{
    Stripes map;
    ShadeContext context;
    context.uvw = {0.25f, 0, 0};
    // At u = 0.25 the stripe is coloured, and (0.9 + 0.6 + 0.3) / 3 = 0.6; at 0.75 it is black.
    EXPECT_FLOAT_EQ(map.EvalMono(context), 0.6f);
    context.uvw = {0.75f, 0, 0};
    EXPECT_FLOAT_EQ(map.EvalMono(context), 0);
    EXPECT_EQ(map.SuperClassID(), TEXMAP_CLASS_ID);
}

}  // namespace
