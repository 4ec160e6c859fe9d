// The material editor's dialogs of the simulation and particle maps: the
// automatic rollout of each map's block with its generator's part, moved
// to another map of the same class, the particle map's rollout shown anew
// when its sub-map changes, and each map's pick button.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "max/framework/ModuleHandle.h"
#include "max/objects/KindralTexmap.h"
#include "max/objects/ParticleTexture.h"
#include "max/resources/RolloutLayouts.h"
#include "max/simulator/tests/SimulatorFixture.h"
#include "platform/maxsdk/sdk/ParamMap2.h"
#include "platform/maxsdk/sdk/PickMode.h"
#include "platform/maxsdk/sdk/SimpleParticle.h"
#include "platform/maxsdk/sdk/TriObject.h"
#include "platform/win/gui/Controls.h"
#include "platform/win/gui/MessageQueue.h"
#include "platform/win/gui/Window.h"

namespace {

// Maps and dialogs both end through their own DeleteThis. The pointer's type picks the overload,
// so one deleter serves Owned<Texmap> as well as Owned<ParamDlg>.
struct Deleter {
    void operator()(Animatable* a) const { a->DeleteThis(); }
    void operator()(ParamDlg* d) const { d->DeleteThis(); }
};
template <class T>
using Owned = std::unique_ptr<T, Deleter>;

// The rollouts are built from the module's dialog templates, so these are registered before a test
// calls CreateParamDlg. The editor is a member, so it outlives the dialogs a test body holds.
class TextureDialogsTest : public SimulatorFixture {
protected:
    void SetUp() override
    {
        SimulatorFixture::SetUp();
        RegisterRolloutLayouts(GetModuleHandleOfPlugin());
    }

    // Asks the list's window and not the block, so a rollout that failed to follow its block shows
    // up. With nothing selected the result is -1.
    static int Selected(IParamMap2& map, int control)
    {
        return int(SendMessageW(GetDlgItem(map.GetHWnd(), control), CB_GETCURSEL, 0, 0));
    }
    // CB_GETLBTEXT is not told the buffer's size, so an item has to fit in 63 characters and the
    // terminator.
    static std::wstring Item(IParamMap2& map, int control, int index)
    {
        wchar_t text[64] = L"";
        SendMessageW(GetDlgItem(map.GetHWnd(), control), CB_GETLBTEXT, WPARAM(index), LPARAM(text));
        return text;
    }

    IMtlParams editor;
};

// Control ids are distinct within one rollout only: 1102 is the tiling list here and the pick
// button of the particle map's rollout below.
constexpr int kChannelList = 1101, kTilingList = 1102, kSkipBox = 1103, kBlendingList = 1111;

TEST_F(TextureDialogsTest, TheSimulationMapsDialogShowsItsBlockAndMovesToAnotherMap)
{
    // The maps are declared before the dialogs, so they are destroyed after them even when an
    // ASSERT leaves the test early.
    Owned<KindralTexmap> map(new KindralTexmap(false)), other(new KindralTexmap(false));
    // Both blocks are filled before the dialog exists: the rollout has to read them as it opens,
    // and later when it moves to the other map.
    map->GetParamBlock(0)->SetValue(KindralTexmap::channel, 0, int(KindralTexmap::kTemperature));
    map->GetParamBlock(0)->SetValue(KindralTexmap::tiling, 0, int(KindralTexmap::kMirror));
    other->GetParamBlock(0)->SetValue(KindralTexmap::channel, 0, int(KindralTexmap::kAlpha));
    other->GetParamBlock(0)->SetValue(KindralTexmap::skipFineDispl, 0, 1);

    Owned<ParamDlg> dialog(map->CreateParamDlg(nullptr, &editor));
    auto* automatic = dynamic_cast<IAutoMParamDlg*>(dialog.get());
    ASSERT_NE(automatic, nullptr);
    IParamMap2* rollout = automatic->GetMap();
    ASSERT_NE(rollout, nullptr);
    ASSERT_NE(rollout->GetHWnd(), nullptr);
    EXPECT_EQ(rollout->dialogTemplate, 118);
    // The descriptor knows the open rollout of its block; the last check of this test expects it
    // to forget the rollout when the dialog goes.
    EXPECT_EQ(map->GetDescriptor()->GetParamMap(map->GetParamBlock(0)->GetDesc()), rollout);
    EXPECT_EQ(Item(*rollout, kChannelList, 5), L"Temperature/Liquid");
    EXPECT_EQ(Selected(*rollout, kChannelList), 5);
    EXPECT_EQ(Item(*rollout, kTilingList, 2), L"Mirror");
    EXPECT_EQ(Selected(*rollout, kTilingList), 2);
    // The generator's part shows the map's generator.
    ASSERT_EQ(automatic->NumDlgs(), 1);
    // A plain pointer, since the test releases only the outer dialog.
    ParamDlg* coordinates = automatic->GetDlg(0);
    EXPECT_EQ(coordinates->GetThing(), map->GetTheXYZGen());

    // The user picks "Wrap": the block takes its value.
    ASSERT_TRUE(ChooseComboItem(GetDlgItem(rollout->GetHWnd(), kTilingList), 1));
    EXPECT_EQ(map->GetParamBlock(0)->GetInt(KindralTexmap::tiling), KindralTexmap::kWrap);

    // The same dialogs show the other map and its generator.
    EXPECT_TRUE(other->SetDlgThing(dialog.get()));
    EXPECT_TRUE(other->SetDlgThing(coordinates));
    EXPECT_EQ(dialog->GetThing(), other.get());
    EXPECT_EQ(coordinates->GetThing(), other->GetTheXYZGen());
    // The rollout pointer is still the one from before the move, so its controls must have been
    // filled again with the values set on the other map.
    EXPECT_EQ(Selected(*rollout, kChannelList), int(KindralTexmap::kAlpha));
    EXPECT_EQ(SendMessageW(GetDlgItem(rollout->GetHWnd(), kSkipBox), BM_GETCHECK, 0, 0), BST_CHECKED);

    // A dialog of another map class is not the simulation map's.
    Owned<ParticleTexture> particles(new ParticleTexture(false));
    Owned<ParamDlg> foreign(particles->CreateParamDlg(nullptr, &editor));
    // A refusal must also leave the foreign dialog with the map it had.
    EXPECT_FALSE(map->SetDlgThing(foreign.get()));
    EXPECT_EQ(foreign->GetThing(), particles.get());

    dialog.reset();
    EXPECT_EQ(map->GetDescriptor()->GetParamMap(map->GetParamBlock(0)->GetDesc()), nullptr);
}

TEST_F(TextureDialogsTest, TheParticleMapsRolloutIsShownAnewWhenItsSubMapChanges)
{
    Owned<ParticleTexture> map(new ParticleTexture(false));
    // Destroyed before the map that refers to it, which is why the test sets the reference back to
    // null at its end.
    Owned<KindralTexmap> subMap(new KindralTexmap(false));
    Owned<ParamDlg> dialog(map->CreateParamDlg(nullptr, &editor));
    IParamMap2* rollout = dynamic_cast<IAutoMParamDlg*>(dialog.get())->GetMap();
    ASSERT_NE(rollout, nullptr);
    EXPECT_EQ(rollout->dialogTemplate, 127);
    EXPECT_EQ(Selected(*rollout, kBlendingList), int(ParticleTexture::kProportional));
    EXPECT_EQ(Item(*rollout, kBlendingList, 3), L"Voronoi");

    IParamBlock2& block = *map->GetParamBlock(0);
    // Opening the rollout may already have counted, so the checks go by the difference: a new
    // radius adds nothing, setting the sub-map adds one and clearing it another.
    const int before = rollout->invalidations;
    block.SetValue(ParticleTexture::radius, 0, 2.5f);
    EXPECT_EQ(rollout->invalidations, before);
    block.SetValue(ParticleTexture::mapParam, 0, static_cast<Texmap*>(subMap.get()));
    EXPECT_EQ(rollout->invalidations, before + 1);
    block.SetValue(ParticleTexture::mapParam, 0, static_cast<Texmap*>(nullptr));
    EXPECT_EQ(rollout->invalidations, before + 2);
}

class Spray : public SimpleParticle {
public:
    void UpdateParticles(TimeValue, INode*) override { valid = 1; }
};

std::wstring TextOf(HWND control)
{
    // Longer texts are cut to 63 characters.
    wchar_t text[64] = L"";
    GetWindowTextW(control, text, 64);
    return text;
}

// Each map's button takes the kind of node its map reads and refuses a
// mesh; it shows the node picked, and Escape or the dialog closing while it
// waits leave the pick as it was.
TEST_F(TextureDialogsTest, EachMapsPickButtonTakesOnlyTheNodesItsMapReads)
{
    INode* simulatorNode = nullptr;
    NewSimulator(L"Sim01", &simulatorNode);
    INode* spray = core().CreateObjectNode(new Spray, L"Spray01");
    INode* box = core().CreateObjectNode(new TriObject, L"Box001");
    struct Case {
        const char* map;
        // Hands over a new map, which the loop puts into an Owned at once.
        std::function<Texmap*()> make;
        int button;
        ParamID param;
        INode* taken;
    };
    const Case cases[] = {
        {"simulation", [] { return new KindralTexmap(false); }, 1100, KindralTexmap::node, simulatorNode},
        {"particle", [] { return new ParticleTexture(false); }, 1102, ParticleTexture::systemParam, spray},
    };
    for (const Case& c : cases) {
        Owned<Texmap> map(c.make());
        IParamBlock2& block = *map->GetParamBlock(0);
        Owned<ParamDlg> dialog(map->CreateParamDlg(nullptr, &editor));
        HWND button = GetDlgItem(dynamic_cast<IAutoMParamDlg*>(dialog.get())->GetMap()->GetHWnd(), c.button);
        ASSERT_NE(button, nullptr) << c.map;
        EXPECT_EQ(TextOf(button), L"None") << c.map;

        // The click starts the pick mode. A refused node leaves it waiting, so the second PickNode
        // needs no further click.
        SendMessageW(button, BM_CLICK, 0, 0);
        EXPECT_FALSE(PickNode(box)) << c.map;
        EXPECT_EQ(block.GetINode(c.param, 0), nullptr) << c.map;
        EXPECT_TRUE(PickNode(c.taken)) << c.map;
        EXPECT_EQ(block.GetINode(c.param, 0), c.taken) << c.map;
        EXPECT_EQ(TextOf(button), c.taken->GetName()) << c.map;

        // First round: the mode is cancelled as Escape would do it. Second round: the mode is
        // still waiting when the dialog is destroyed, and it must not remain current, since it
        // would work for a dialog that is gone.
        SendMessageW(button, BM_CLICK, 0, 0);
        ClearPickMode();
        SendMessageW(button, BM_CLICK, 0, 0);
        dialog.reset();
        EXPECT_EQ(GetCurPickMode(), nullptr) << c.map;
        EXPECT_EQ(block.GetINode(c.param, 0), c.taken) << c.map;
    }
}

}  // namespace
