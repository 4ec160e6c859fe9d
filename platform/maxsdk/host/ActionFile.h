#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

class Interface;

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
//   reset | dump
//   expect nodes N | expect node NAME | expect prop NODE KEY VALUE
//   expect param NODE.param VALUE [at FRAME] | expect file PATH
//   expect message TEXT (the oldest message box not yet expected)
// Values: numbers, true/false, [x,y,z], texts, node names or undefined.
// The first bad action stops the run.
class ActionRunner {
public:
    ActionRunner(Interface& core, std::ostream& out) : core_(core), out_(out) {}
    // False with "file:line: reason" in error.
    bool Run(std::string_view text, const std::string& file, std::string& error);

private:
    void RunAction(const std::vector<std::string>& words);
    void Expect(const std::vector<std::string>& words);
    void Dump();

    Interface& core_;
    std::ostream& out_;
};

// Reads path into text when it is a regular file of at most
// kMaxActionFileBytes; false with a one-line reason otherwise.
bool ReadActionFile(const std::string& path, std::string& text, std::string& error);
