#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/maxsdk/host/HostPreview.h"
#include "platform/maxsdk/host/HostViewport.h"
#include "platform/win/gui/WinTypes.h"

class Interface;
class Object;
class SimpleObject2;

// An action file is a page of text: anything larger is not one.
constexpr size_t kMaxActionFileBytes = size_t(64) << 20;

// Splits a line into words: runs of non-blanks, or a double-quoted text
// (without escapes) as one word. '#' outside quotes starts a comment.
// False with a reason for an unterminated quote.
bool SplitActionLine(std::string_view line, std::vector<std::string>& words, std::string& error);

// Runs the scene actions of a file, one a line, on the host's core:
//   create CLASS NAME | rename NODE NEW | select NODE... | prop NODE KEY VALUE
//   set NODE.param VALUE [at FRAME] (keyed when at is given)
//   move NODE X Y Z [at FRAME] | time FRAME | answer BUTTON | save FILE | open FILE
//     (a relative FILE is found beside the action file)
//   answer file PATH|cancel (the next file dialog's answer; a relative PATH
//     beside the action file)
//   units UNIT [SCALE] (the system unit: SCALE inches, feet, miles, millimetres,
//     centimetres, metres or kilometres) | fps RATE (the scene's frame rate)
//   range FIRST LAST (the scene's animation range, in frames)
//   reset | new (the system reset, a new scene: both empty the scene) | dump
//   mesh NAME FILE.obj (a node of the OBJ file's triangles; a relative path
//     is found beside the action file)
//   omni NAME R G B MULTIPLIER DECAY RADIUS (a standard omni light with
//     shadows, at the origin; decay 0 none, 1 inverse, 2 inverse square)
//   rotate NODE X Y Z [at FRAME] (degrees about x, then y, then z, keeping the
//     node's scale and position) | scale NODE X Y Z [at FRAME] (positive
//     factors along the node's own axes, keeping its rotation and position):
//     the node's transform holds its scaled axes as rows, so both read the
//     other parts back from the transform at the frame
//   add NODE.param VALUE (appends a node to a node table)
//   edit NODE (the command panel shows the node's object: BeginEditParams, and
//     EndEditParams for the object shown before)
//   command NODE [ROLLOUT] CONTROL (WM_COMMAND of the control id to the open
//     rollout of the node's object titled ROLLOUT; without one, to the only
//     open rollout of the object that holds the control)
//   press, drag, wheel, type, key and picture (ControlActions.h)
//   wait [SECONDS] (handles messages until no simulation runs; an error
//     after SECONDS, when given)
//   expect nodes N | expect node NAME | expect prop NODE KEY VALUE
//   expect param NODE.param VALUE [at FRAME] | expect file PATH
//   expect message TEXT (the oldest message box not yet expected)
//   viewport W H front|top|CAMERA | snapshot FILE | pick X Y (HostViewport.h)
//   pick node NAME (the node chosen by name) | pick cancel (Escape): while a
//     pick mode waits (a pressed pick button's), a pick offers the node to
//     it, which takes it or refuses it and keeps waiting; cancel ends it
//   expect pick NODE|none (the last pick's answer: the node hit, or taken
//     by the pick mode) | expect pickmode on|off (whether one waits)
//   render FIRST LAST DIR [RENDERER] (frames through the view's camera at its
//     size, DIR/STEM.FFFF.png with STEM the action file's name; progress on
//     stderr; RenderSequence.h)
//   preview open W H | preview snapshot FILE (HostPreview.h)
//   pf SYSTEM FIRST LAST (the particle system of the PF Source node SYSTEM
//     run from empty through those frames, a line a frame; PFSource.h)
//   background R G B (the colour renders show where no ray meets anything)
// Values: numbers, true/false, [x,y,z], texts, node names or undefined.
// The first bad action stops the run, and so does a stop signal (see
// StopSignals.h) before an action or during a wait. The calling thread is the host's main
// thread: the messages other threads post or send to its windows are handled
// after every action and throughout a wait.
class ActionRunner {
public:
    ActionRunner(Interface& core, std::ostream& out)
        : core_(core),
          out_(out),
          viewport_(core),
          preview_(core, viewport_)
    {
    }
    // The command panel closes what it shows.
    ~ActionRunner();
    ActionRunner(const ActionRunner&) = delete;
    ActionRunner& operator=(const ActionRunner&) = delete;
    // False with "file:line: reason" in error.
    bool Run(std::string_view text, const std::string& file, std::string& error);
    // One action line; false with the reason alone in error.
    bool RunLine(std::string_view line, std::string& error);
    // Called on the main thread throughout every wait, after the messages
    // are handled: a front end's chance to tell the run's progress.
    void WhileWaiting(std::function<void()> observer) { waiting_ = std::move(observer); }

private:
    void RunAction(const std::vector<std::string>& words);
    void Expect(const std::vector<std::string>& words);
    void Dump();
    void ViewportAction(const std::vector<std::string>& words);
    void PickAction(const std::vector<std::string>& words);
    void Render(const std::vector<std::string>& words);
    void PreviewAction(const std::vector<std::string>& words);
    void Answer(const std::vector<std::string>& words);
    void Edit(SimpleObject2* object);
    void SetUnits(const std::vector<std::string>& words);
    void Command(const std::vector<std::string>& words);
    // The one open rollout of the node's object with the control; fails
    // when none or several have it.
    HWND RolloutHolding(const std::string& node, int id, const std::string& control) const;
    void Wait(const std::vector<std::string>& words);
    void MakeMeshNode(const std::vector<std::string>& words);
    void MakeOmniNode(const std::vector<std::string>& words);
    void ExportMesh(const std::vector<std::string>& words);
    void SetTransformPart(const std::vector<std::string>& words);
    void AddNode(Object* object, const std::string& name);
    // A relative path of the action file's against the file's folder.
    std::string BesideActionFile(const std::string& path) const;

    Interface& core_;
    std::ostream& out_;
    // The object the command panel shows; null when none.
    SimpleObject2* edited_ = nullptr;
    // The absolute folder of the file being run, for the files it names.
    std::string folder_;
    // The file's name without its folder and extension.
    std::string stem_;
    std::function<void()> waiting_;
    HostViewport viewport_;
    HostPreview preview_;
    // The last pick's node name, "none", or empty before any pick.
    std::string picked_;
};

// Handles every message waiting for the calling thread.
void PumpMessages();

// Reads path into text when it is a regular file of at most
// kMaxActionFileBytes; false with a one-line reason otherwise.
bool ReadActionFile(const std::string& path, std::string& text, std::string& error);
