#pragma once

#include "installer/engine/DialogModel.h"

class InputProvider;
class InstallExchangeInfo;

namespace ConsoleInterface {

// One field's question on the console. A field whose Condition fails is
// skipped and its variable left alone.
class ConsoleField {
public:
    virtual ~ConsoleField() = default;
    // Asks the question and stores the answer in the field's variable; 0.
    virtual int Run(const FieldDesc& field, InputProvider& provider, InstallExchangeInfo& engine) = 0;
};

// A folder, normalised as a path; the present value (or the default) is kept
// on a blank answer.
class DirectoryField : public ConsoleField {
public:
    int Run(const FieldDesc& field, InputProvider& provider, InstallExchangeInfo& engine) override;
};

// no or yes, stored as 0 or 1.
class CheckboxField : public ConsoleField {
public:
    int Run(const FieldDesc& field, InputProvider& provider, InstallExchangeInfo& engine) override;
};

// One of the options of Content (";"), each with its Description (";") and
// enabled by its condition of Enable ("|"); stored as its index.
class RadioField : public ConsoleField {
public:
    int Run(const FieldDesc& field, InputProvider& provider, InstallExchangeInfo& engine) override;
};

}  // namespace ConsoleInterface
