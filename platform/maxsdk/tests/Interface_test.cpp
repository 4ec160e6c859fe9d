#include "platform/maxsdk/sdk/Interface.h"
#include "platform/maxsdk/sdk/Notify.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

class Box : public Object {
public:
    explicit Box(int* deleted) : deleted_(deleted) {}
    ~Box() override { ++*deleted_; }

private:
    int* deleted_;
};

TEST(InterfaceTest, NodesAreFoundByNameAndHandleAndDeletedWithTheirChildrenAndObjects)
{
    Interface core;
    int deleted = 0;
    INode* parent = core.CreateObjectNode(new Box(&deleted), L"Parent");
    INode* child = core.CreateObjectNode(new Box(&deleted), L"Child");
    parent->AttachChild(child);
    EXPECT_EQ(core.GetRootNode()->NumberOfChildren(), 1);
    EXPECT_EQ(core.GetINodeByName(L"Child"), child);
    EXPECT_EQ(core.GetINodeByHandle(child->GetHandle()), child);
    EXPECT_EQ(core.GetINodeByName(L"Nobody"), nullptr);
    core.DeleteNode(parent);
    EXPECT_EQ(deleted, 2);
    EXPECT_EQ(core.GetRootNode()->NumberOfChildren(), 0);
    EXPECT_EQ(core.GetINodeByName(L"Child"), nullptr);
}

TEST(InterfaceTest, UserPropertiesReadOnlyValuesOfTheirType)
{
    INode node(1, L"n");
    node.SetUserPropString("on", "true");
    node.SetUserPropString("half", "0.5");
    node.SetUserPropString("junk", "0.5x");
    bool flag = false;
    float value = 7;
    EXPECT_TRUE(node.GetUserPropBool("on", flag));
    EXPECT_TRUE(flag);
    EXPECT_TRUE(node.GetUserPropFloat("half", value));
    EXPECT_EQ(value, 0.5f);
    value = 7;
    EXPECT_FALSE(node.GetUserPropFloat("junk", value));
    EXPECT_FALSE(node.GetUserPropFloat("absent", value));
    EXPECT_FALSE(node.GetUserPropBool("half", flag));
    EXPECT_EQ(value, 7);
}

TEST(InterfaceTest, DocumentsFolderPrefersTheXdgSetting)
{
    Interface core;
    setenv("XDG_DOCUMENTS_DIR", "/tmp/docs", 1);
    EXPECT_EQ(core.GetDocumentsFolder(), "/tmp/docs");
    unsetenv("XDG_DOCUMENTS_DIR");
    setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(core.GetDocumentsFolder(), "/home/someone/Documents");
}

std::vector<int> calls;
void Record(void* param, NotifyInfo* info) { calls.push_back(*static_cast<int*>(param) * 100 + info->intcode); }

TEST(NotifyTest, BroadcastCallsEachRegistrationOfTheCodeOnceInOrder)
{
    int first = 1, second = 2;
    RegisterNotification(Record, &first, NOTIFY_FILE_PRE_OPEN);
    RegisterNotification(Record, &second, NOTIFY_FILE_PRE_OPEN);
    RegisterNotification(Record, &first, NOTIFY_FILE_PRE_OPEN);
    RegisterNotification(Record, &first, NOTIFY_UNITS_CHANGE);
    calls.clear();
    BroadcastNotification(NOTIFY_FILE_PRE_OPEN);
    EXPECT_EQ(calls, (std::vector<int>{109, 209}));
    UnRegisterNotification(Record, &first, NOTIFY_FILE_PRE_OPEN);
    UnRegisterNotification(Record, &second, NOTIFY_FILE_PRE_OPEN);
    UnRegisterNotification(Record, &first, NOTIFY_UNITS_CHANGE);
    calls.clear();
    BroadcastNotification(NOTIFY_FILE_PRE_OPEN);
    EXPECT_TRUE(calls.empty());
}

}  // namespace
