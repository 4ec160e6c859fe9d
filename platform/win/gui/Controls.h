#pragma once

#include "platform/win/gui/WinTypes.h"

// The standard controls the plug-in's windows create, keeping their state and
// answering their messages: "STATIC" (a text), "BUTTON" (a click becomes
// WM_COMMAND BN_CLICKED to the parent), "EDIT" (typed characters edit its
// text, and the parent is told EN_CHANGE), "LISTBOX" (items with a text and a selected flag; LBS_MULTIPLESEL
// lets several be selected, else selecting one clears the others),
// "COMBOBOX" (a drop-down list of texts with one current item; choosing one
// with CB_SETCURSEL is the program's, a user's choice arrives through
// ChooseComboItem as WM_COMMAND CBN_SELCHANGE) and
// "msctls_progress32" (a range and a position). They are there
// before the first window is made.

constexpr UINT BM_CLICK = 0x00F5;
constexpr UINT PBM_SETRANGE = WM_USER + 1, PBM_SETPOS = WM_USER + 2, PBM_GETPOS = WM_USER + 8,
               PBM_GETRANGE = WM_USER + 7, PBM_SETRANGE32 = WM_USER + 6;
constexpr UINT WM_SETFONT = 0x0030;
constexpr DWORD ES_AUTOHSCROLL = 0x0080;
constexpr int BN_CLICKED = 0, EN_CHANGE = 0x0300;
constexpr DWORD LBS_MULTIPLESEL = 0x0008;
constexpr UINT LB_ADDSTRING = 0x0180, LB_SETSEL = 0x0185, LB_GETSEL = 0x0187, LB_GETTEXT = 0x0189,
               LB_GETTEXTLEN = 0x018A, LB_GETCOUNT = 0x018B, LB_GETSELCOUNT = 0x0190, LB_GETSELITEMS = 0x0191;
constexpr UINT LB_RESETCONTENT = 0x0184;
constexpr LRESULT LB_ERR = -1;
constexpr DWORD BS_AUTOCHECKBOX = 0x0003;
constexpr UINT BM_GETCHECK = 0x00F0, BM_SETCHECK = 0x00F1;
constexpr WPARAM BST_UNCHECKED = 0, BST_CHECKED = 1;
constexpr UINT CB_GETCOUNT = 0x0146, CB_GETCURSEL = 0x0147, CB_GETLBTEXT = 0x0148, CB_GETLBTEXTLEN = 0x0149,
               CB_ADDSTRING = 0x0143, CB_RESETCONTENT = 0x014B, CB_SETCURSEL = 0x014E;
constexpr LRESULT CB_ERR = -1;
constexpr int CBN_SELCHANGE = 1;

void RegisterStandardControls();

// A user picks item index of a combo box: the selection changes and the
// parent is told CBN_SELCHANGE. False for an index out of range.
bool ChooseComboItem(HWND combo, int index);
