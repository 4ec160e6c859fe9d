#pragma once

#include <ostream>
#include <string>

class ClassDesc2;
class INode;

// "PF Source": one event of the host's event-driven particle system. Its
// "actions" (nodes whose objects are particle operators or tests) run in
// list order once a step on the event's particles; then every particle
// moves by its speed and is no longer new. A test's passing particles have
// no next event here, so they stay. "allowance" caps the particles born in
// all, "multiplier" is the percentage of them the system keeps.
ClassDesc2* PFSourceDescriptor();

// Runs node's system from empty through frames first to last, one step a
// frame ending at it, writing a line a frame to out: "pf NAME frame F: N
// particles, P passed". False with the reason when node is no PF Source, an
// action is no particle action, or a step of one fails; the particles of the
// steps done stay.
bool RunParticleFlow(INode& node, int first, int last, std::ostream& out, std::string& error);
