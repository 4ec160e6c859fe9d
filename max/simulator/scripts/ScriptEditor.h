#pragma once

#include <string>

#include "platform/maxsdk/sdk/ParamMap2.h"

class CSimulator;
struct SCNotification;

// The simulation script's editor: a modeless window around the host's
// script editing control, coloured and folded as the host's own script
// editor, with a status line of the caret's place. One per simulator; made
// on first opening, then shown and hidden. Its text goes back into the
// "script" parameter when it closes, when the rollouts close and before
// the scene is saved.
class Editor {
public:
    static constexpr int kTemplate = 135, kControlId = 1153, kStatusId = 1154;

    explicit Editor(CSimulator& owner) : simulator(owner) {}
    ~Editor();
    Editor(const Editor&) = delete;
    Editor& operator=(const Editor&) = delete;

    // Shows the window, making and configuring it the first time.
    void Open();
    // Replaces the whole text, when the window exists.
    void SetText(const std::wstring& text);
    void SetTitle(const std::wstring& title);
    // The control's text into "script" at time 0, when the window exists
    // and the simulator has its block.
    void StoreScript();
    LRESULT Send(UINT message, WPARAM wParam, LPARAM lParam) const;
    // One keyword set from the plug-in's keyword lists, lower case; a
    // missing list leaves the set empty.
    void LoadKeywords(int set, int resourceId);
    // The control fills the client area but a 10-pixel border and the
    // status line below it.
    void Layout();
    // Forgets the window without destroying it (its map went with the block).
    void Forget();

    HWND Control() const { return control; }
    HWND Status() const { return status; }
    IParamMap2* Map() const { return map; }

    class Proc;

private:
    void Configure();
    void SetStyles();
    void OnNotify(const SCNotification& note);
    void MatchBraces(intptr_t caret);

    CSimulator& simulator;
    IParamMap2* map = nullptr;
    HWND control = nullptr;
    HWND status = nullptr;
    int lastCaret = -1;
};

class Editor::Proc : public ParamMap2UserDlgProc {
public:
    explicit Proc(Editor& owner) : editor(owner) {}
    intptr_t DlgProc(TimeValue t, IParamMap2* map, HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
    void DeleteThis() override { delete this; }

private:
    Editor& editor;
};
