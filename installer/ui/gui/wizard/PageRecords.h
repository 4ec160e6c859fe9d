#pragma once

#include <string>

#include <wx/bitmap.h>

class wxWindow;
class DialogField;

// One static item on a page: its laid-out box in window pixels and its
// control (owned by the panel; none for a picture until it is first shown).
struct PageItem {
    wxBitmap picture;
    int id = 0;
    int kind = 0;
    int x = 0, y = 0, w = 0, h = 0;
    wxWindow* control = nullptr;
    std::string name;
    std::string condition;
    int hAlign = 0;
    int vAlign = 0;
};

// One button on a page.
struct PageButton {
    int id = 0;
    wxWindow* control = nullptr;
    int flags = 0;
    int x = 0, y = 0, w = 0, h = 0;
    int hAlign = 0, vAlign = 0;
    std::string label;
    std::string condition;
    std::string action;
    int shift = 0;
};

// One row of the task list.
struct TaskEntry {
    std::string name;
    std::string text;
    int state = 0;
};

// Routes a control's events to the field that made it.
struct FieldControl {
    int id = 0;
    DialogField* field = nullptr;
};

// Control ids of a page and the frame's own commands.
enum ControlIds {
    kFirstMainButtonId = 100,
    kFirstSubButtonId = 150,
    kFirstFieldId = 200,
    kFirstMainItemId = 300,
    kFirstSubItemId = 350,
    kEnterCommandId = 400,
    kAltCommandId = 401,
    kTimerId = 403,
};
