// The page builder: buttons, static items, pictures and the task list of a
// page, placed by the description's coordinates at the current GuiScale.

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/listbox.h>
#include <wx/listctrl.h>
#include <wx/panel.h>
#include <wx/richtext/richtextctrl.h>
#include <wx/settings.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/statline.h>
#include <wx/stattext.h>

#include "installer/engine/InstallExchangeInfo.h"
#include "installer/engine/util/RtfReader.h"
#include "installer/ui/gui/ImageLoader.h"
#include "installer/ui/gui/wxCustomButton.h"
#include "installer/ui/gui/wxCustomProgressBar.h"
#include "installer/ui/gui/wxRTFCallback.h"
#include "installer/ui/gui/wizard/DialogField.h"
#include "installer/ui/gui/wizard/GuiScale.h"
#include "installer/ui/gui/wizard/MainFrame.h"
#include "installer/ui/gui/wizard/PageLayout.h"

namespace {

// All slide shows share the last index shown, so two in a row differ.
int lastSlide = -1;

// Returns an index from 0 to count - 1. The count must be at least 1, because it is used as a
// divisor; CreateStaticItem checks that.
int NextSlideIndex(int count)
{
    // The static initialiser seeds the generator once, on the first call.
    static const bool seeded = [] {
        std::srand(static_cast<unsigned>(std::time(nullptr)));
        return true;
    }();
    (void)seeded;
    int index = std::rand() % count;
    // Draws again on a repeat: with 3 slides and 1 shown last, a draw of 1 is dropped and a
    // following 2 is taken. The count test keeps a single slide from looping forever.
    while (index == lastSlide && count > 1)
        index = std::rand() % count;
    lastSlide = index;
    return index;
}

// Swallows the event: a handler that does not call Skip ends the processing, so the control's
// default reaction never runs.
void IgnoreMouse(wxMouseEvent&) {}

// Where the record's box lies on the page at its present size.
template <class Desc>
Box PageBox(MainFrame& frame, const Desc& record)
{
    // Asks GetPageSize, not the window, so that a collapsed client area still gives the last good
    // size.
    int cw, ch;
    frame.GetPageSize(&cw, &ch);
    return ItemBox(record.X, record.Y, record.W, record.H, record.HAlign, record.VAlign, cw, ch);
}

// A template, so that one body fills both PageButton and PageItem records.
template <class Placed>
void Place(Placed& placed, const Box& box)
{
    placed.x = box.x;
    placed.y = box.y;
    placed.w = box.w;
    placed.h = box.h;
}

}  // namespace

// Builds the field object for the record's type and lets it create its controls. y and id are
// passed on as pointers, so the field can advance them for the next one. An unknown type gives
// null and creates nothing. The caller receives the object; the frame's destructor deletes only
// fields put into mainFields or subFields.
DialogField* MainFrame::CreateField(const FieldDesc& source, int x, int* y, int* id, int index, bool enabled)
{
    int cw, ch;
    GetPageSize(&cw, &ch);
    // Sizes are resolved in a copy. The source keeps its unscaled values, so building the page
    // again does not scale them twice.
    FieldDesc record = source;
    record.W = FieldWidth(source.W, x, cw);
    // A height of 0 or less reaches the field unchanged.
    if (source.H > 0)
        record.H = Scaled(source.H);
    const int spacing = Scaled(8);
    DialogField* field = nullptr;
    switch (record.Type) {
    case kFieldDirectory: field = new DirectoryField(index, record, spacing); break;
    case kFieldCheckBox: field = new CheckBoxField(index, record, spacing); break;
    case kFieldRadioButtons: field = new RadioButtonsField(index, record, spacing); break;
    case kFieldInstallParameter: field = new InstallParameterField(index, record, spacing); break;
    default: return nullptr;
    }
    // CreateControls is handed no window, so the frame is set beforehand.
    field->SetFrame(this);
    field->CreateControls(x, y, id, enabled);
    field->RaiseControls();
    return field;
}

// Creates the control and returns its record without storing it. The caller has to add it to
// mainButtons or subButtons, since OnButton ignores an id that FindButton cannot find. The engine
// must not be null here.
PageButton MainFrame::CreateButton(const ButtonDesc& record, int* id)
{
    PageButton button;
    button.label = record.Text;
    button.condition = record.Condition;
    button.action = record.Action;
    button.flags = record.Flags;
    button.shift = record.Shift;
    button.hAlign = record.HAlign;
    button.vAlign = record.VAlign;
    const Box box = PageBox(*this, record);
    Place(button, box);
    // Takes the current id and moves the counter on for the next control.
    button.id = (*id)++;
    const wxString label = wxString::FromUTF8(record.Text);
    const uint32_t disabled = static_cast<uint32_t>(engine->GetThemeColour(kThemeInactiveText));
    const uint32_t active[2] = {static_cast<uint32_t>(record.ActiveBackground),
                                static_cast<uint32_t>(record.ActiveForeground)};
    const wxPoint position(box.x, box.y);
    const wxSize size(box.w, box.h);
    // The link style is tested first and so wins over the theme; a plain wxButton remains for
    // unthemed pages.
    if (record.Flags & kButtonLinkStyle)
        button.control = new wxLinkStyledButton(panel, button.id, label, position, size, disabled, active, 0x80000);
    else if (ThemeOn())
        button.control = new wxDialogButton(panel, button.id, label, position, size, disabled, active, 0x80000);
    else
        button.control = new wxButton(panel, button.id, label, position, size, 0, wxDefaultValidator, "button");
    // Button events travel up from the panel to the frame, so the binding is made here, by id.
    Bind(wxEVT_BUTTON, &MainFrame::OnButton, this, button.id);
    if (ThemeOn()) {
        // A colour of -1 means none was given, and the control keeps its default.
        if (record.Foreground != -1)
            button.control->SetOwnForegroundColour(FromBgr(record.Foreground));
        if (record.Background != -1)
            button.control->SetOwnBackgroundColour(FromBgr(record.Background));
    }
    // Starts disabled, and OnButton refuses the id until something enables the control.
    if (record.Flags & kButtonDisableable)
        button.control->Enable(false);
    return button;
}

// Serves two moments: on a new item it only fills in the geometry, and on one that already has a
// control it also moves and resizes that control.
void MainFrame::LayoutStaticItem(const StaticItemDesc& record, PageItem& item)
{
    const Box box = PageBox(*this, record);
    Place(item, box);
    item.hAlign = record.HAlign;
    item.vAlign = record.VAlign;
    if (item.control != nullptr)
        item.control->SetSize(box.x, box.y, box.w, box.h);
}

// Fits the picture to the item's box, so LayoutStaticItem must have set w and h before. On any
// failure item.picture stays invalid, and CreatePictureControl then makes no control.
void MainFrame::LoadPicture(const char* key, PageItem& item)
{
    int64_t size = 0;
    std::unique_ptr<unsigned char[]> bytes(engine->GetPayloadFile(key, &size));
    if (!bytes)
        return;
    wxImage image;
    ImageLoader::LoadImage(image, bytes.get(), size);
    if (!image.IsOk() || image.GetWidth() <= 0 || image.GetHeight() <= 0)
        return;
    wxImage fitted;
    ScaleImage(fitted, image, item.w, item.h);
    if (fitted.IsOk())
        item.picture = wxBitmap(fitted);
}

// Builds one item by its kind. Images and slide shows get only a picture here; their control comes
// from CreatePictureControl. A kind that is not listed gives an item without a control.
PageItem MainFrame::CreateStaticItem(const StaticItemDesc& record, int* id)
{
    PageItem item;
    item.name = record.Name;
    item.condition = record.Condition;
    item.kind = record.Kind;
    item.id = *id;
    LayoutStaticItem(record, item);
    // A missing content becomes an empty string, so the cases below can read it without a test.
    const char* content = record.Content.CStr() != nullptr ? record.Content.CStr() : "";
    const wxPoint position(item.x, item.y);
    const wxSize size(item.w, item.h);
    switch (record.Kind) {
    case kItemText: {
        std::string text;
        // Carriage returns are dropped, so a "\r\n" pair leaves a single line break.
        for (const char* p = content; *p != 0; ++p)
            if (*p != '\r')
                text += *p;
        item.control = new wxStaticText(panel, item.id, wxString::FromUTF8(text), position, size, 0, "staticText");
        break;
    }
    case kItemImage: LoadPicture(content, item); break;
    case kItemHLine: item.control = new wxStaticLine(panel, item.id, position, size, wxLI_HORIZONTAL, "staticLine"); break;
    case kItemRichEditText: MakeRichText(record, item); break;
    case kItemProgress:
        if (ThemeOn())
            item.control = new wxCustomProgressBar(panel, item.id, 100, position, size, 0, Scaled(4));
        else
            item.control = new wxGauge(panel, item.id, 100, position, size, wxGA_HORIZONTAL | wxGA_SMOOTH,
                                       wxDefaultValidator, "gauge");
        break;
    case kItemList: {
        auto* list = new wxListBox(panel, item.id, position, size, 0, nullptr, wxLB_HSCROLL, wxDefaultValidator,
                                   "listBox");
        wxFont font = list->GetFont();
        font.SetPointSize(font.GetPointSize() - 1);
        list->SetFont(font);
        item.control = list;
        break;
    }
    case kItemTaskLB: MakeTaskList(record, item); break;
    case kItemBorder: item.control = new wxStaticBox(panel, item.id, "", position, size, 0, "groupBox"); break;
    case kItemSlideShow: {
        // The content holds the number of slides; text that is not a number reads as 0 and shows
        // nothing.
        const int count = std::atoi(content);
        if (record.Name[0] == 0 || count < 1)
            break;
        // The key is the name plus an index: "Slide" with content "3" gives Slide0, Slide1 or
        // Slide2. The name is cut to 190 characters before the index is added.
        const std::string key = std::string(record.Name).substr(0, 190) + std::to_string(NextSlideIndex(count));
        LoadPicture(key.c_str(), item);
        break;
    }
    default: break;
    }
    // Advanced even when no control was made, so each record uses up one id.
    ++*id;
    if (item.control != nullptr) {
        // New controls leave this method hidden, including the rich text and the task list, whose
        // makers have just shown them.
        item.control->Hide();
        if (ThemeOn()) {
            // The task list sets its own colours, and rich text gets its text colour while
            // parsing, so neither takes the record's foreground. The background still applies to
            // rich text.
            if (record.Foreground != -1 && record.Kind != kItemTaskLB && record.Kind != kItemRichEditText)
                item.control->SetOwnForegroundColour(FromBgr(record.Foreground));
            if (record.Background != -1 && record.Kind != kItemTaskLB)
                item.control->SetOwnBackgroundColour(FromBgr(record.Background));
        }
    }
    return item;
}

void MainFrame::MakeRichText(const StaticItemDesc& record, PageItem& item)
{
    int64_t size = 0;
    // Without the payload the item keeps a null control, which CreateStaticItem tests for.
    std::unique_ptr<unsigned char[]> rtf(engine->GetPayloadFile(record.Content.CStr(), &size));
    if (!rtf)
        return;
    // The reader wants a terminated text.
    std::string text(reinterpret_cast<const char*>(rtf.get()), static_cast<size_t>(size));
    // The raw bytes are released before parsing, as text now holds a copy.
    rtf.reset();
    wxRTFCallback callback;
    auto* control = new wxRichTextCtrl(panel, item.id, "", wxPoint(item.x, item.y), wxSize(item.w, item.h),
                                       wxRE_READONLY | wxRE_MULTILINE | wxVSCROLL, wxDefaultValidator, "text");
    callback.m_control = control;
    // Hidden while the text is filled in, so the partial content is not painted.
    control->Hide();
    if (ThemeOn())
        callback.SetTextColour(Theme(kThemeActiveText));
    item.control = control;
    callback.Reset();
    RtfReader reader;
    // The callback and the reader are locals that live only for this parse; the finished text
    // stays in the control.
    reader.SetCallback(&callback);
    reader.Parse(text.c_str(), 0);
    control->Show();
}

void MainFrame::MakeTaskList(const StaticItemDesc& record, PageItem& item)
{
    auto* list = new wxListCtrl(panel, item.id, wxPoint(item.x, item.y), wxSize(item.w, item.h),
                                wxLC_REPORT | wxLC_NO_HEADER | wxLC_SMALL_ICON | wxLC_ALIGN_LEFT, wxDefaultValidator,
                                "listCtrl");
    // The list is a display: it never keeps the focus and ignores the mouse.
    list->Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent&) {
        // The focus moves on in the direction noted by OnNavigation. Going forward every time
        // would trap a user who is tabbing backwards.
        panel->Navigate(lastNavigationForward ? wxNavigationKeyEvent::IsForward : wxNavigationKeyEvent::IsBackward);
    });
    for (const wxEventTypeTag<wxMouseEvent>& type : {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, wxEVT_LEFT_DCLICK, wxEVT_MIDDLE_DOWN, wxEVT_MIDDLE_UP,
                             wxEVT_MIDDLE_DCLICK, wxEVT_RIGHT_DOWN, wxEVT_RIGHT_UP, wxEVT_RIGHT_DCLICK, wxEVT_MOTION,
                             wxEVT_ENTER_WINDOW, wxEVT_LEAVE_WINDOW, wxEVT_MOUSEWHEEL})
        list->Bind(type, &IgnoreMouse);
    if (record.Background != -1)
        list->SetOwnBackgroundColour(FromBgr(record.Background));
    // Appends to tasks, so the list must be empty before a page is built or its rows would repeat.
    BuildTaskEntries();
    int iconWidth, iconHeight;
    TaskIconSize(record.Details, &iconWidth, &iconHeight);
    // The icons are blended on the colour the list is meant to show, so that their soft edges
    // match it.
    const wxColour background =
        ThemeOn() && record.Background != -1 ? FromBgr(record.Background) : panel->GetBackgroundColour();
    // AssignImageList gives the list control ownership of the images. Without icons the rows show
    // text only.
    if (wxImageList* images = MakeStateImageList(background, iconWidth, iconHeight))
        list->AssignImageList(images, wxIMAGE_LIST_SMALL);
    list->InsertColumn(0, "", wxLIST_FORMAT_LEFT);
    list->SetColumnWidth(0, item.w - 1);
    for (size_t i = 0; i < tasks.size(); ++i) {
        // The state doubles as the image index, in the order of kStateIconKeys.
        const long row = list->InsertItem(static_cast<long>(i), wxString::FromUTF8(tasks[i].text), tasks[i].state);
        const bool inactive = tasks[i].state == kTaskInactive;
        wxColour colour = wxSystemSettings::GetColour(inactive ? wxSYS_COLOUR_GRAYTEXT : wxSYS_COLOUR_WINDOWTEXT);
        if (ThemeOn())
            colour = Theme(inactive ? kThemeInactiveText : kThemeActiveText);
        list->SetItemTextColour(row, colour);
    }
    item.control = list;
    list->Show();
    list->Update();
    list->Refresh();
}

void MainFrame::CreatePictureControl(PageItem& item)
{
    if (!item.picture.IsOk())
        return;
    int px, py;
    // AlignInBox takes vAlign before hAlign, the reverse of ItemBox. Both are plain ints, so the
    // compiler would not notice a swap.
    AlignInBox(Box{item.x, item.y, item.w, item.h}, item.picture.GetWidth(), item.picture.GetHeight(), item.vAlign,
               item.hAlign, &px, &py);
    item.control = new wxStaticBitmap(panel, item.id, item.picture, wxPoint(px, py),
                                      wxSize(item.picture.GetWidth(), item.picture.GetHeight()), 0, "staticBitmap");
}

int MainFrame::BuildTaskEntries()
{
    const int dialog = engine->GetCurrentDialog();
    for (int i = 0; i < engine->GetTaskCount(dialog); ++i) {
        const TaskDesc* task = engine->GetTask(dialog, i);
        // Tasks whose ShowCondition evaluates to 0 are left out, so a row number need not equal
        // the task's index in the engine.
        if (task == nullptr || engine->EvaluateCondition(task->ShowCondition) == 0)
            continue;
        TaskEntry entry;
        entry.name = task->Name;
        // The label for unreached tasks is preferred; an empty one gives way to the current label.
        entry.text = task->UnreachedLabel[0] != 0 ? task->UnreachedLabel : task->CurrentLabel;
        // A failed EnableCondition overrides the task's own state and greys the row.
        entry.state = engine->EvaluateCondition(task->EnableCondition) != 0 ? task->State : kTaskInactive;
        tasks.push_back(entry);
    }
    // Counts all entries in tasks, not just those added by this call.
    return static_cast<int>(tasks.size());
}
