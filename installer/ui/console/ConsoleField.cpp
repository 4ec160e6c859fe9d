/*
 * Puts one field's question to the input provider and stores the answer as text in the engine's
 * variable. Each Run first evaluates the field's condition, then reads the present value to offer
 * it, asks, and writes back. The number -1 stands for no value in both directions: as a default it
 * means none is offered, and as an answer that none was given.
 */
#include "installer/ui/console/ConsoleField.h"

#include <cstdio>
#include <string>
#include <vector>

#include "installer/engine/InstallExchangeInfo.h"
#include "installer/engine/util/HostPath.h"
#include "installer/engine/util/PathText.h"
#include "installer/engine/util/StringHelpers.h"
#include "installer/ui/console/InputProvider.h"

namespace ConsoleInterface {

namespace {

// The variable's value read as a number within [low, high], else -1.
int NumberIn(InstallExchangeInfo& engine, const char* variable, int size, int low, int high)
{
    std::vector<char> value(static_cast<size_t>(size), 0);
    int n = 0;
    // The order matters: the text is parsed only after the variable was read, and the range is
    // tested only after n was set. With the range 0 to 2, "2" gives 2, while "3", "abc" and a
    // failed read give -1.
    if (engine.GetVariable(variable, value.data(), size) == -1 || std::sscanf(value.data(), "%d", &n) != 1 ||
        n < low || n > high)
        return -1;
    return n;
}

void StoreNumber(InstallExchangeInfo& engine, const char* variable, int n)
{
    char text[16];
    std::snprintf(text, sizeof text, "%d", n);
    engine.SetVariable(variable, text);
}

}  // namespace

int DirectoryField::Run(const FieldDesc& field, InputProvider& provider, InstallExchangeInfo& engine)
{
    if (engine.EvaluateCondition(field.Condition) == 0)
        return 0;
    char present[1560] = {};
    char defaultValue[1560] = {};
    engine.GetVariable(field.Variable, present, sizeof present);
    engine.GetDefaultValue(field.Variable, defaultValue, sizeof defaultValue);
    // Shown as the file system writes paths; taken as shown, the engine's
    // own text is kept, so the values stored stay as they were.
    const std::string shownPresent = HostPath(present), shownDefault = HostPath(defaultValue);
    char answer[1560] = {};
    const bool answered =
        provider.AskText(field.Label, answer, sizeof answer, shownPresent.c_str(), shownDefault.c_str());
    // The shown text is mapped back to the engine's own, the present value first, so that it wins
    // when both look the same. Any other text was typed by the user and goes on as it is.
    if (answered && shownPresent == answer)
        std::snprintf(answer, sizeof answer, "%s", present);
    else if (answered && shownDefault == answer)
        std::snprintf(answer, sizeof answer, "%s", defaultValue);
    if (!answered) {
        // No answer to be had: the default, but never an empty folder, which
        // would put files in the root.
        if (defaultValue[0] == 0)
            return 0;
        std::snprintf(answer, sizeof answer, "%s", defaultValue);
    }
    // All three sources, the typed text, the present value and the default, pass through here
    // before they are stored.
    NormalizePath(answer);
    engine.SetVariable(field.Variable, answer);
    return 0;
}

int CheckboxField::Run(const FieldDesc& field, InputProvider& provider, InstallExchangeInfo& engine)
{
    if (engine.EvaluateCondition(field.Condition) == 0)
        return 0;
    // A stored -1 is within this range and, like an unreadable value, leaves the question without
    // a default.
    const int defaultAnswer = NumberIn(engine, field.Variable, 16, -1, 1);
    StoreNumber(engine, field.Variable, provider.AskTwoWay(field.Label, defaultAnswer, "no", "yes", 0, 1));
    return 0;
}

int RadioField::Run(const FieldDesc& field, InputProvider& provider, InstallExchangeInfo& engine)
{
    if (engine.EvaluateCondition(field.Condition) == 0)
        return 0;
    InstallerUtils::Table<InstallerUtils::CharString> options{16}, descriptions{16}, conditions{16};
    SplitString(field.Content, ';', options);
    SplitString(field.Description, ';', descriptions);
    if (field.Enable[0] != 0)
        SplitString(field.Enable, '|', conditions);
    // Descriptions are joined by position: "A;B" with "one;two" gives "A one" and "B two". The
    // test keeps At(i) within the options; with more descriptions than options none is added.
    if (options.Count() >= descriptions.Count())
        for (int i = 0; i < descriptions.Count(); ++i)
            *options.At(i) = ConcatStrings(options.At(i)->CStr(), " ", descriptions.At(i)->CStr());
    // Every option starts enabled, so one without a condition of its own stays so: with three
    // options and "X|Y" the third can be chosen. The extra byte keeps the array from being empty
    // when there are no options.
    std::vector<unsigned char> enabled(static_cast<size_t>(options.Count()) + 1, 1);
    for (int i = 0; i < options.Count(); ++i)
        if (i < conditions.Count())
            enabled[static_cast<size_t>(i)] = engine.EvaluateCondition(conditions.At(i)->CStr()) != 0 ? 1 : 0;
    // With no options the upper bound is -1, so no number fits and the default is -1.
    const int defaultIndex = NumberIn(engine, field.Variable, 512, 0, options.Count() - 1);
    StoreNumber(engine, field.Variable, provider.AskNumbered(field.Label, defaultIndex, options, enabled.data()));
    return 0;
}

}  // namespace ConsoleInterface
