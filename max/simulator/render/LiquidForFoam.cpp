/*
 * Gathers what foam rendering needs of a node's liquid: the frame, the shader, the surface level,
 * the displacement map and the ocean fade. The frame is loaded first, since the grid transform and
 * the fade are both worked out from it.
 */
#include "foundation/cache/GridChannel.h"
#include "max/simulator/Simulator.h"
#include "max/simulator/params/ParamIds.h"
#include "max/simulator/render/MeshBuild.h"
#include "max/simulator/render/NodeExtenderShader.h"
#include "platform/maxsdk/sdk/Texmap.h"

bool CSimulator::PrepareLiquid(INode* node, TimeValue t, LiquidView& view, OceanFade& fade)
{
    NodeExtender* extender = NodeExtender::FromNode(node);
    if (!extender)
        return false;
    view = LiquidView();
    view.shader = extender->shader.get();
    extender->LoadFrame(t);
    UpdateGridTransform(t);
    IParamBlock2& rend = *RendPB();
    if (KindralFrameData* frame = extender->player.current) {
        // The result is dropped; the call expands the temperature before the view hands the frame
        // on. With no frame, the function still returns true.
        frame->GetChannel(GridChannel::kTemperature);
        view.frame = frame;
        view.shader->surfaceLevel = rend.GetFloat(rendpb::surflevel, t);
    }
    if (rend.GetInt(rendpb::displacement, 0) && rend.GetInt(rendpb::mesher, 0)) {
        if ((view.displacement = rend.GetTexmap(rendpb::displ2, 0))) {
            Interval valid;
            view.displacement->Update(t, valid);
        }
        view.displacementMultiplier = rend.GetFloat(rendpb::displmul, 0);
    }
    InitOceanFade(fade, this, t);
    return true;
}
