/*
 * Checks how description text becomes dialogs: pages with static items, fields, buttons, triggers,
 * tasks and sub-dialogs, and the colours a theme adds to them. The tests parse a document into an
 * engine, call ReadDialogs for the install or the uninstall section, and then ask for items by
 * dialog, item and sub-dialog index, where sub-dialog -1 is the main page. ReadColourTheme comes
 * after ReadDialogs, because it fills colours in dialogs already read. An unset colour reads back
 * as -1, and the first two digits of a colour text land in the lowest byte of the number.
 */
#include <gtest/gtest.h>

#include <string>

#include "installer/engine/Installer.h"
#include "installer/engine/tests/EngineMachine.h"

namespace {

// One dialog (with a button, so no default page) holding the body.
void LoadDialog(Installer& engine, const std::string& attributes, const std::string& body, int uninstalling = 0)
{
    // The same page body goes under either section name, and ReadDialogs must get the same flag to
    // find it.
    const char* section = uninstalling ? "UninstallDialogs" : "Dialogs";
    // The extra button comes after the body, so it is the last one of the page and shows up in
    // button counts.
    LoadDescription(engine, std::string("<QuorvexInstallation><") + section + "><Page " + attributes + ">" + body +
                                "<Button x='1' y='2'>&amp;Go</Button></Page></" + section + "></QuorvexInstallation>");
    // A fatal failure here leaves only this helper; the calling test runs on, which is why it
    // checks its pointers and counts itself.
    ASSERT_EQ(engine.ReadDialogs(uninstalling), 0);
}

}  // namespace

TEST(DialogModel, DialogAttributes)
{
    // Special is split at semicolons and gives a sum of flags: AutoNext is 4 and Finish 8,
    // together 12. With a space after AutoNext that piece matches nothing and only 8 is left.
    // Names match in any letter case, unknown ones add nothing, and a plain 1 gives 1.
    struct Case {
        const char* attributes;
        int flags, width, height, background;
    } cases[] = {
        {"Special='AutoNext;Finish'", 12, 760, 520, -1},
        {"Special='AutoNext ;Finish'", 8, 760, 520, -1},  // pieces are not trimmed
        {"Special='1'", 1, 760, 520, -1},
        // Sub-dialogs without their task list count -1 buttons: the default page.
        {"Special='badfinish;HASSUBDIALOGS;Other'", 3, 500, 390, -1},
        {"w='750' h='521' BkgColour='93afc3'", 0, 750, 521, 0x00C3AF93},
        {"BkgColour='0x3d4248'", 0, 760, 520, 0x0048423D},
    };
    // A new engine per case keeps dialogs of an earlier case out of index 0.
    for (const Case& c : cases) {
        Installer engine;
        LoadDialog(engine, c.attributes, "");
        const DialogDesc* dialog = engine.GetDialog(0, -1);
        ASSERT_NE(dialog, nullptr);
        EXPECT_STREQ(dialog->Name, "Page");
        // The attributes are streamed out because the loop runs the same checks for each case, and
        // the numbers alone would not tell which one failed.
        EXPECT_EQ(dialog->Flags, c.flags) << c.attributes;
        EXPECT_EQ(dialog->Width, c.width) << c.attributes;
        EXPECT_EQ(dialog->Height, c.height) << c.attributes;
        EXPECT_EQ(dialog->Background, c.background) << c.attributes;
        EXPECT_EQ(dialog->Foreground, -1);
    }
    // Eight digits lose their top byte. Kept whole, ffffffff would be -1 and look like an unset
    // colour.
    EXPECT_EQ(ParseColourText("ffffffff"), 0x00FFFFFF);
    EXPECT_EQ(ParseColourText(nullptr), -1);
}

TEST(DialogModel, StaticItems)
{
    Installer engine;
    // The doubled backslash puts a backslash and an n into the document, not a line break; reading
    // the dialog turns the pair into CR LF.
    LoadDialog(engine, "",
               "<Text x='1' y='2' Name='T' HAlign='center' Valign='bottom' Condition='[A]==1' Details='size=18'"
               " FgColour='f9a64d'>a\\nb</Text>"
               "<Text x='1'>no y</Text><Image x='0' y='0' w='163' h='-70'>Pic</Image><hline x='1' y='70'/>"
               "<Unknown x='1' y='1'/><TaskLB x='1' y='1'/><SlideShow x='1' y='1'/>");
    // Seven elements go in and five stay: the Text without y and the Unknown element are dropped.
    // Later indexes close up over the gaps, so the Image is item 1. Element names match in any
    // letter case, as hline shows.
    ASSERT_EQ(engine.GetStaticItemCount(0, -1), 5);
    const StaticItemDesc* text = engine.GetStaticItem(0, 0, -1);
    EXPECT_EQ(text->Kind, kItemText);
    EXPECT_STREQ(text->Name, "T");
    EXPECT_STREQ(text->Content.CStr(), "a\r\nb");
    EXPECT_EQ(text->HAlign, kAlignCenter);
    EXPECT_EQ(text->VAlign, kAlignBottom);
    EXPECT_STREQ(text->Condition, "[A]==1");
    EXPECT_STREQ(text->Details, "size=18");
    // The byte order turns round: f9a64d is stored as 4D A6 F9 from high to low.
    EXPECT_EQ(text->Foreground, 0x004DA6F9);
    // A static item without w and h gets 0, while a field without them gets -1.
    EXPECT_EQ(text->W, 0);
    EXPECT_EQ(text->H, 0);
    // The document holds the replaced text too.
    const int element = engine.Description().FindNext("Text", -1);
    EXPECT_STREQ(engine.Description().At(element)->value, "a\r\nb");
    const StaticItemDesc* image = engine.GetStaticItem(0, 1, -1);
    EXPECT_EQ(image->Kind, kItemImage);
    EXPECT_EQ(image->W, 163);
    // Negative sizes are kept as given, neither clamped nor refused.
    EXPECT_EQ(image->H, -70);
    EXPECT_STREQ(image->Content.CStr(), "Pic");
    EXPECT_EQ(engine.GetStaticItem(0, 2, -1)->Kind, kItemHLine);
    EXPECT_EQ(engine.GetStaticItem(0, 3, -1)->Kind, kItemTaskLB);
    EXPECT_EQ(engine.GetStaticItem(0, 4, -1)->Kind, kItemSlideShow);
    // Five items end at index 4, so 5 is the first index past the end; it and -1 give null, not a
    // neighbouring item.
    EXPECT_EQ(engine.GetStaticItem(0, 5, -1), nullptr);
    EXPECT_EQ(engine.GetStaticItem(0, -1, -1), nullptr);
    // Copies own their texts.
    DialogDesc copy = *engine.GetDialog(0, -1);
    EXPECT_STREQ(copy.StaticItems.At(0)->Content.CStr(), "a\r\nb");
    EXPECT_FALSE(copy.StaticItems.At(0)->Content.SharesBufferWith(text->Content));
}

TEST(DialogModel, Fields)
{
    Installer engine;
    // Unlike a static item, a field needs no coordinates: both stay, though the first has no y and
    // the second has neither x nor y. The type matches in any letter case.
    LoadDialog(engine, "",
               "<Field Type='radiobuttons' x='5' Label='L' Content='a;b' Description='d1;d2' Enable='1|0' "
               "HAlign='right' VAlign='top' LabelColour='010203' InputBkgColour='000000'>VAR</Field>"
               "<field Type='Bogus'>V2</field>");
    ASSERT_EQ(engine.GetFieldCount(0, -1), 2);
    const FieldDesc* f = engine.GetField(0, 0, -1);
    EXPECT_STREQ(f->Variable, "VAR");
    EXPECT_STREQ(f->Label, "L");
    EXPECT_EQ(f->Type, kFieldRadioButtons);
    EXPECT_EQ(f->X, 5);
    // Missing numbers of a field read as -1.
    EXPECT_EQ(f->Y, -1);
    EXPECT_EQ(f->W, -1);
    EXPECT_EQ(f->H, -1);
    EXPECT_STREQ(f->Content, "a;b");
    EXPECT_STREQ(f->Description, "d1;d2");
    EXPECT_STREQ(f->Enable, "1|0");
    EXPECT_EQ(f->HAlign, kAlignRight);
    EXPECT_EQ(f->VAlign, kAlignTop);
    EXPECT_EQ(f->LabelColour, 0x00030201);
    // Black is 0 and a set colour, so code must compare with -1 to find an unset one.
    EXPECT_EQ(f->InputBackground, 0);
    EXPECT_EQ(f->InputForeground, -1);
    // An unknown type does not drop the field; it stays in its place with type kFieldNone.
    EXPECT_EQ(engine.GetField(0, 1, -1)->Type, kFieldNone);
    // Uninstall pages never have fields.
    Installer uninstall;
    LoadDialog(uninstall, "", "<Field Type='CheckBox'>V</Field>", 1);
    EXPECT_EQ(uninstall.GetFieldCount(0, -1), 0);
}

TEST(DialogModel, Buttons)
{
    Installer engine;
    // Nine buttons with the helper's own go in, and seven stay: the one with empty text and the
    // one without x are dropped. That makes the helper's button the seventh.
    LoadDialog(engine, "",
               "<Button x='1' y='2' Name='Next' DialogShift='-3'>N</Button>"
               "<Button x='1' y='2' Name='cancel' Action='Other'>C</Button>"
               "<Button x='1' y='2' Name='Customize'>U</Button>"
               "<Button x='1' y='2' Name='Express' Disableable='1' LinkStyle='1' Default='2'>E</Button>"
               "<Button x='1' y='2' Name='Back' HAlign='center' VAlign='center'>B</Button>"
               "<Button x='1' y='2' DialogShift='0' Action='[A]=&apos;1&apos;' ActiveBkgColour='adc4e0'>P</Button>"
               "<Button x='1' y='2'></Button><Button y='2'>no x</Button>");
    // The name of a button wins over its attributes: Next shifts by 1 although -3 is given, and
    // cancel gets the action Cancel in place of Other. Next is the default button without asking,
    // while Default='2' sets no flag on Express. Customize and Express both write the variable
    // CUSTOMIZE, with 1 going forward and 0 going back. A DialogShift of 0 leaves the shift flag
    // off, so P carries only its action.
    struct Expected {
        const char* text;
        int shift, flags;
        const char* action;
    } expected[] = {
        {"N", 1, kButtonShift | kButtonDefault, ""},
        {"C", 0, kButtonAction, "Cancel"},
        {"U", 1, kButtonShift | kButtonAction, "[CUSTOMIZE]='1'"},
        {"E", -1, kButtonShift | kButtonAction | kButtonDisableable | kButtonLinkStyle, "[CUSTOMIZE]='0'"},
        {"B", -1, kButtonShift, ""},
        {"P", 0, kButtonAction, "[A]='1'"},
        {"&Go", 0, 0, ""},
    };
    ASSERT_EQ(engine.GetButtonCount(0, -1), 7);
    for (int i = 0; i < 7; ++i) {
        const ButtonDesc* b = engine.GetButton(0, i, -1);
        EXPECT_STREQ(b->Text, expected[i].text);
        EXPECT_EQ(b->Shift, expected[i].shift) << i;
        EXPECT_EQ(b->Flags, expected[i].flags) << i;
        EXPECT_STREQ(b->Action, expected[i].action) << i;
        // No button in this test gives w or h, so 80 by 30 is the size filled in.
        EXPECT_EQ(b->W, 80);
        EXPECT_EQ(b->H, 30);
    }
    EXPECT_EQ(engine.GetButton(0, 4, -1)->HAlign, kAlignNone);  // buttons take left and right only
    EXPECT_EQ(engine.GetButton(0, 4, -1)->VAlign, kAlignNone);
    EXPECT_EQ(engine.GetButton(0, 5, -1)->ActiveBackground, 0x00E0C4AD);
}

TEST(DialogModel, Triggers)
{
    Installer engine;
    // Two of the four stay: the third has no Value attribute and the fourth no known moment. An
    // empty Value is still a value, so the second one is kept.
    LoadDialog(engine, "",
               "<Trigger EvaluateOn='Set' Variable='V' Value='1'/>"
               "<Trigger EvaluateOn='dynamic;END' Variable='V' Value='' Condition='[X]==1'/>"
               "<Trigger EvaluateOn='Start' Variable='V'/>"
               "<Trigger EvaluateOn='Never' Variable='V' Value='1'/>");
    const DialogDesc* d = engine.GetDialog(0, -1);
    ASSERT_EQ(d->Triggers.Count(), 2);
    // The trigger at index 1 is the one with the condition, so in document order this is the one
    // marked Set, and Set is read as the start moment.
    EXPECT_EQ(d->Triggers.At(0)->When, kTriggerStart);
    // Several moments are split at semicolons, matched in any letter case and joined as bits.
    EXPECT_EQ(d->Triggers.At(1)->When, kTriggerDynamic | kTriggerEnd);
    EXPECT_STREQ(d->Triggers.At(1)->Condition, "[X]==1");
    EXPECT_STREQ(d->Triggers.At(1)->Value, "");
}

TEST(DialogModel, SubDialogsFollowTheTaskList)
{
    Installer engine;
    // The task list names A, B and C, while the sub-dialogs come as C, A and Z. The sub-dialogs
    // are sorted into task order, Z is dropped because no task has its name, and B stays a task
    // without a page.
    LoadDescription(engine, "<QuorvexInstallation><Dialogs><Main Special='HasSubDialogs' Retain='a;;b'>"
                            "<TaskList><A CurrentLabel='ca' ShowCondition='0'/><B/>"
                            "<C EnableCondition='[S]==1' FinishLabel='fc' UnreachedLabel='uc'/></TaskList>"
                            "<SubDialogs><C><Text x='1' y='1' Condition='[V]==1'>t</Text>"
                            "<Field Condition='[V]==1'>V</Field><Button x='1' y='1'>b</Button></C>"
                            "<A/><Z/></SubDialogs></Main>"
                            "<Broken Special='HasSubDialogs'><SubDialogs><A/></SubDialogs></Broken>"
                            "</Dialogs></QuorvexInstallation>");
    ASSERT_EQ(engine.ReadDialogs(0), 0);
    ASSERT_EQ(engine.GetDialogCount(), 2);
    DialogDesc* main = engine.GetDialog(0, -1);
    // An empty piece between two semicolons counts, so a;;b makes three entries.
    ASSERT_EQ(main->Retain.Count(), 3);
    EXPECT_STREQ(main->Retain.At(1)->CStr(), "");
    EXPECT_STREQ(main->Retain.At(2)->CStr(), "b");
    ASSERT_EQ(engine.GetTaskCount(0), 3);
    EXPECT_STREQ(engine.GetTask(0, 0)->CurrentLabel, "ca");
    EXPECT_STREQ(engine.GetTask(0, 0)->ShowCondition, "0");
    EXPECT_STREQ(engine.GetTask(0, 2)->FinishLabel, "fc");
    EXPECT_EQ(engine.GetTask(0, 2)->State, 0);
    EXPECT_EQ(engine.GetTask(0, 3), nullptr);
    // Task and sub-dialog indexes do not run in step: C is task 2 but sub-dialog 1, since B has no
    // page. Match them by name, not by number.
    ASSERT_EQ(engine.GetSubDialogCount(0), 2);
    EXPECT_STREQ(engine.GetDialog(0, 0)->Name, "A");
    EXPECT_STREQ(engine.GetDialog(0, 1)->Name, "C");
    EXPECT_EQ(engine.GetDialog(0, 2), nullptr);
    EXPECT_EQ(engine.GetStaticItemCount(0, 1), 1);
    EXPECT_EQ(engine.GetStaticItem(0, 0, 2), nullptr);  // no fall-back to the main page
    EXPECT_EQ(engine.GetButtonCount(0, 2), 0);
    // A dialog without its task list keeps no sub-dialogs.
    EXPECT_EQ(engine.GetSubDialogCount(1), 0);
    EXPECT_EQ(engine.GetTaskCount(1), 0);
    // Which kinds of a page a variable's change touches.
    EXPECT_EQ(engine.DialogMentions("[V]", 0, 1), 3);
    // The result is a set of bits. For sub-dialog C the variable V stands in the conditions of a
    // text and a field and gives 3, while S stands only in the EnableCondition of the task C and
    // gives 4.
    EXPECT_EQ(engine.DialogMentions("[S]", 0, 1), 4);
    EXPECT_EQ(engine.DialogMentions("[V]", 0, 0), 0);
    EXPECT_EQ(engine.DialogMentions("[V]", 0, 7), 0);  // the main page
    // A null name and a dialog index past the end both give 0, the same as no mention.
    EXPECT_EQ(engine.DialogMentions(nullptr, 0, 1), 0);
    EXPECT_EQ(engine.DialogMentions("[V]", 2, 1), 0);
    // Queries out of range.
    EXPECT_EQ(engine.GetDialogWidth(-1), -1);
    EXPECT_EQ(engine.GetDialogWidth(2), -1);
    EXPECT_EQ(engine.GetDialogHeight(2), -1);
    EXPECT_EQ(engine.GetSubDialogCount(5), 0);
    // Bad indexes are answered differently: the task count is -1 and the sub-dialog count 0, so
    // only the first can be told from an empty dialog.
    EXPECT_EQ(engine.GetTaskCount(5), -1);
    EXPECT_EQ(engine.GetDialog(-1, -1), nullptr);
    // Reading the dialogs does not select one; both current indexes are still -1.
    EXPECT_EQ(engine.GetCurrentDialog(), -1);
    EXPECT_EQ(engine.GetCurrentSubDialog(), -1);
}

TEST(DialogModel, DefaultPage)
{
    Installer engine;
    // None of these pages has a button, so each is replaced by the default page, and the width 9
    // of Middle is lost with it.
    LoadDescription(engine, "<QuorvexInstallation><Dialogs><Welcome/><Middle w='9'/><finish/><BadFinish/>"
                            "</Dialogs><UninstallDialogs/></QuorvexInstallation>");
    ASSERT_EQ(engine.ReadDialogs(0), 0);
    ASSERT_EQ(engine.GetDialogCount(), 4);
    for (int d = 0; d < 4; ++d) {
        EXPECT_EQ(engine.GetDialogWidth(d), 500);
        EXPECT_EQ(engine.GetDialogHeight(d), 390);
        // The default page brings one static item, the line, and its width of -1 differs from the
        // 0 that a described item without w gets.
        ASSERT_EQ(engine.GetStaticItemCount(d, -1), 1);
        const StaticItemDesc* line = engine.GetStaticItem(d, 0, -1);
        EXPECT_EQ(line->Kind, kItemHLine);
        EXPECT_EQ(line->X, 1);
        EXPECT_EQ(line->Y, 70);
        EXPECT_EQ(line->W, -1);
        EXPECT_EQ(line->HAlign, kAlignLeft);
        EXPECT_EQ(line->VAlign, kAlignBottom);
        // Only Middle has a third button; the first page and the two finishing pages have nothing
        // to go back to.
        EXPECT_EQ(engine.GetButtonCount(d, -1), d == 1 ? 3 : 2);
        const ButtonDesc* next = engine.GetButton(d, 0, -1);
        EXPECT_STREQ(next->Text, "&Next");
        EXPECT_EQ(next->Shift, 1);
        // The default page's Next lacks the default flag that a described button named Next gets.
        EXPECT_EQ(next->Flags, kButtonShift);
        EXPECT_EQ(next->X, 100);
        EXPECT_EQ(next->HAlign, kAlignRight);
        const ButtonDesc* cancel = engine.GetButton(d, 1, -1);
        EXPECT_STREQ(cancel->Action, "Cancel");
        EXPECT_EQ(cancel->Flags, kButtonAction);
        EXPECT_EQ(cancel->X, 20);
        EXPECT_EQ(cancel->HAlign, kAlignLeft);
        EXPECT_EQ(cancel->Background, -1);
    }
    // Back is added last, so Next and Cancel keep indexes 0 and 1 on each page.
    const ButtonDesc* back = engine.GetButton(1, 2, -1);
    EXPECT_STREQ(back->Text, "&Back");
    EXPECT_EQ(back->Shift, -1);
    EXPECT_EQ(back->X, 190);
    Installer empty;
    LoadDescription(empty, "<QuorvexInstallation><Other/></QuorvexInstallation>");
    // Without the section the result is -1, whichever of the two is asked for.
    EXPECT_EQ(empty.ReadDialogs(0), -1);
    EXPECT_EQ(empty.ReadDialogs(1), -1);
}

TEST(DialogModel, ColourThemeFillsWhatTheDescriptionLeavesUnset)
{
    Installer engine;
    // The page mixes given and missing colours, and the theme holds a name in lower case, an empty
    // element, an unknown one and a repeated one, so one pass shows which value wins.
    LoadDescription(engine,
                    "<QuorvexInstallation><Dialogs><P BkgColour='010101'>"
                    "<Text x='1' y='1'>t</Text><HLine x='1' y='1'/><Progress x='1' y='1'/><List x='1' y='1'/>"
                    "<RichEditText x='1' y='1'/><Image x='1' y='1'/><Field>V</Field>"
                    "<Button x='1' y='1'>b</Button><Button x='1' y='1' LinkStyle='1' FgColour='020202'>l</Button>"
                    "</P></Dialogs><ColourTheme><DialogBackground>0x3d4248</DialogBackground>"
                    "<dialogforeground>111111</dialogforeground><ListBackground>222222</ListBackground>"
                    "<StaticElements>333333</StaticElements><ActiveText>444444</ActiveText>"
                    "<ProgressBarForeground>555555</ProgressBarForeground>"
                    "<ProgressBarBackground>666666</ProgressBarBackground><ButtonsText>777777</ButtonsText>"
                    "<ButtonsBackground>888888</ButtonsBackground><LinkButtons>999999</LinkButtons>"
                    "<ActiveButtonsText>aaaaaa</ActiveButtonsText><InputBoxText/><Bogus>123456</Bogus>"
                    "<ActiveText>abcdef</ActiveText></ColourTheme></QuorvexInstallation>");
    // The dialogs must be there first: the theme writes into their items, and HasColourTheme stays
    // 0 until ReadColourTheme has run.
    ASSERT_EQ(engine.ReadDialogs(0), 0);
    EXPECT_EQ(engine.HasColourTheme(), 0);
    engine.ReadColourTheme();
    EXPECT_EQ(engine.HasColourTheme(), 1);
    EXPECT_EQ(engine.GetThemeColour(kThemeDialogBackground), 0x0048423D);
    EXPECT_EQ(engine.GetThemeColour(kThemeActiveText), 0x00EFCDAB);  // the last one counts
    EXPECT_EQ(engine.GetThemeColour(kThemeInputBoxText), -1);
    // StaticElements cannot be asked for by number, yet its colour is used: the HLine below gets
    // 333333.
    EXPECT_EQ(engine.GetThemeColour(kThemeStaticElements), -1);  // no number
    EXPECT_EQ(engine.GetThemeColour(16), -1);
    const DialogDesc* p = engine.GetDialog(0, -1);
    EXPECT_EQ(p->Background, 0x00010101);  // given colours stay
    EXPECT_EQ(p->Foreground, 0x00111111);
    const StaticItemDesc* text = engine.GetStaticItem(0, 0, -1);
    EXPECT_EQ(text->Foreground, 0x00EFCDAB);
    // The text takes the dialog background of the theme, not the 010101 that its own page was
    // given.
    EXPECT_EQ(text->Background, 0x0048423D);
    EXPECT_EQ(engine.GetStaticItem(0, 1, -1)->Foreground, 0x00333333);
    EXPECT_EQ(engine.GetStaticItem(0, 2, -1)->Foreground, 0x00555555);
    EXPECT_EQ(engine.GetStaticItem(0, 2, -1)->Background, 0x00666666);
    EXPECT_EQ(engine.GetStaticItem(0, 3, -1)->Background, 0x00222222);
    // A list draws its letters in the active text colour, on the list's own background.
    EXPECT_EQ(engine.GetStaticItem(0, 3, -1)->Foreground, 0x00EFCDAB);
    EXPECT_EQ(engine.GetStaticItem(0, 4, -1)->Background, 0x00222222);
    // An image gets no background from the theme, even though DialogBackground is set.
    EXPECT_EQ(engine.GetStaticItem(0, 5, -1)->Background, -1);
    const FieldDesc* field = engine.GetField(0, 0, -1);
    EXPECT_EQ(field->Background, 0x0048423D);
    EXPECT_EQ(field->LabelColour, 0x00EFCDAB);
    // InputBoxText is an empty element and counts as unset, so the field's input text stays at -1.
    EXPECT_EQ(field->InputForeground, -1);
    EXPECT_EQ(field->ButtonBackground, 0x00888888);
    const ButtonDesc* button = engine.GetButton(0, 0, -1);
    EXPECT_EQ(button->Foreground, 0x00777777);
    EXPECT_EQ(button->Background, 0x00888888);
    EXPECT_EQ(button->ActiveForeground, 0x00AAAAAA);
    EXPECT_EQ(button->ActiveBackground, 0x00888888);  // no active theme colour: its own background
    // The FgColour given on the button wins over both LinkButtons and ButtonsText.
    EXPECT_EQ(engine.GetButton(0, 1, -1)->Foreground, 0x00020202);
    Installer link;
    LoadDescription(link, "<QuorvexInstallation><Dialogs><P><Button x='1' y='1' LinkStyle='1'>l</Button></P>"
                          "</Dialogs><ColourTheme><LinkButtons>999999</LinkButtons></ColourTheme>"
                          "</QuorvexInstallation>");
    link.ReadDialogs(0);
    link.ReadColourTheme();
    EXPECT_EQ(link.GetButton(0, 0, -1)->Foreground, 0x00999999);
    // This theme has no ActiveButtonsText, so the active text of the link has the link colour too.
    EXPECT_EQ(link.GetButton(0, 0, -1)->ActiveForeground, 0x00999999);
}

TEST(DialogModel, WithoutAThemeElementOnlyTheDialogsOwnColoursCount)
{
    // A colour on the dialog alone makes HasColourTheme 1, and black counts, since only -1 means
    // unset. The text keeps -1 in both cases: the dialog's own colour is not passed down to its
    // items.
    for (const char* attributes : {"", "FgColour='000000'"}) {
        Installer engine;
        LoadDialog(engine, attributes, "<Text x='1' y='1'>t</Text>");
        engine.ReadColourTheme();
        EXPECT_EQ(engine.HasColourTheme(), attributes[0] != 0 ? 1 : 0);
        EXPECT_EQ(engine.GetStaticItem(0, 0, -1)->Foreground, -1);
    }
}
