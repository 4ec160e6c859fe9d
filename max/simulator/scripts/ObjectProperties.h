#pragma once

// The "Kindralis properties" dialog: the solver properties a scene node
// carries as user properties ("KVQ_Solid", "KVQ_ClearInside",
// "KVQ_Deformable", "KVQ_VelMult", "KVQ_Attract", "KVQ_Voxels"), shown in
// an "Object PB" block and written back on OK. Only with exactly one node
// selected; host UI thread only.
void ShowObjectProperties();
