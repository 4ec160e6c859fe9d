#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/win/gui/WinTypes.h"

class Interface;
class Object;

// The user's hand on the controls of open rollouts and dialogs, and what a
// window shows:
//   press WINDOW CONTROL X Y [double] [ctrl] [shift] (the left button down
//     and up; double: a double click)
//   drag WINDOW CONTROL X Y TO_X TO_Y [MOVES] [ctrl] [shift] (down at X Y,
//     MOVES equal moves, 1 when not given, up at TO_X TO_Y)
//   wheel WINDOW CONTROL X Y NOTCHES [ctrl] [shift] (forward is positive)
//   type WINDOW CONTROL TEXT (each character as the keyboard brings it)
//   key WINDOW CONTROL enter|escape|tab|backspace|delete [ctrl] [shift]
//   picture WINDOW FILE.png (the window with its visible children)
// WINDOW is the title of an open rollout or of a window the host's main
// window owns; CONTROL a control id, 0 for the window itself. X Y are the
// control's client pixels from its top-left corner; a press, a drag and a
// wheel start inside it. The control gets the focus, and the messages come
// through the thread's queue, as input does.
bool IsControlAction(const std::string& action);
// False with the reason; beside gives a relative file's place.
bool RunControlAction(Interface& core, const std::vector<std::string>& words,
                      const std::function<std::string(const std::string&)>& beside, std::string& error);

// The window of the object's open rollout of that title; null with the
// reason when there is none, or several.
HWND RolloutOf(const Object* object, const std::string& title, std::string& error);
