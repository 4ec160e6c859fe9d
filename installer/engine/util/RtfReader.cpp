/*
 * Turns an RTF text into plain text and reports its formatting to an optional callback along the
 * way. Parse resets the state and runs ReadText, which tracks brace depth and sends characters to
 * Append and control words to ControlWord. Wrapping is a separate last step: Wrap cuts the
 * finished text at its line feeds, and LayOut breaks and justifies each segment. The returned
 * pointer leads into the reader's own text, so the next Parse overwrites it.
 */
#include "installer/engine/util/RtfReader.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <new>
#include <vector>

namespace {

bool IsWordByte(char c) { return std::isalpha(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)) || c == '-'; }

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return 0;
}

// A control word split into its letters and its numeric parameter.
struct Control {
    std::string_view name;
    bool hasParameter = false;
    int parameter = 0;
    bool valid = true;  // false when something other than a number follows the letters
};

// li-360 gives the name li and -360; b gives no parameter at all, which differs from b0. A word
// such as b1x is invalid, because the number must reach its end.
Control Split(std::string_view word)
{
    Control c;
    size_t letters = 0;
    while (letters < word.size() && std::isalpha(static_cast<unsigned char>(word[letters])))
        ++letters;
    c.name = word.substr(0, letters);
    const std::string_view rest = word.substr(letters);
    if (rest.empty())
        return c;
    long long n = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), n);
    // A number too large for long long takes the limit on its own side. The clamp below does the
    // same for one that only exceeds int, so 3000000000 becomes 2147483647.
    if (error == std::errc::result_out_of_range)
        n = rest[0] == '-' ? INT_MIN : INT_MAX;
    else if (error != std::errc() || end != rest.data() + rest.size()) {
        c.valid = false;
        return c;
    }
    c.hasParameter = true;
    c.parameter = static_cast<int>(std::clamp<long long>(n, INT_MIN, INT_MAX));
    return c;
}

// A run of blanks or of other characters, held as a view into the segment, which must outlive it.
// Only a lone space is stretched or dropped at a line's edge; longer runs and tabs keep their
// width.
struct Token {
    std::string_view text;
    int width;
    bool singleSpace() const { return text == " "; }
};

std::vector<Token> Tokens(std::string_view segment)
{
    std::vector<Token> tokens;
    size_t i = 0;
    while (i < segment.size()) {
        const bool blank = segment[i] == ' ' || segment[i] == '\t';
        size_t j = i;
        int width = 0;
        while (j < segment.size() && (segment[j] == ' ' || segment[j] == '\t') == blank) {
            // A tab counts as eight columns wherever it stands, any other byte as one.
            width += segment[j] == '\t' ? 8 : 1;
            ++j;
        }
        tokens.push_back({segment.substr(i, j - i), width});
        i = j;
    }
    return tokens;
}

// One justified line: slack spread over the single blanks, the k-th of M
// bringing the inserted spaces to floor(k * slack / M).
std::string Justify(const std::vector<Token>& line, int width)
{
    int total = 0;
    int gaps = 0;
    for (const Token& t : line) {
        total += t.width;
        gaps += t.singleSpace();
    }
    // Never negative, as LayOut fills a line only up to width. With slack 5 and two gaps the
    // targets are 2 and 5, so the gaps gain 2 and 3 spaces.
    const int slack = width - total;
    std::string out;
    int inserted = 0;
    int k = 0;
    for (const Token& t : line) {
        out.append(t.text);
        if (t.singleSpace() && gaps > 0) {
            ++k;
            const int target = static_cast<int>(static_cast<long long>(k) * slack / gaps);
            out.append(target - inserted, ' ');
            inserted = target;
        }
    }
    return out;
}

// The lines of one segment, each ended by a line feed.
std::string LayOut(std::string_view segment, int width)
{
    const std::vector<Token> tokens = Tokens(segment);
    // An empty segment still yields a line, which keeps blank lines.
    if (tokens.empty())
        return "\n";
    std::string out;
    size_t i = 0;
    while (i < tokens.size()) {
        // A token wider than the line is put out uncut on its own. The loop below can therefore
        // count on taking at least one token.
        if (tokens[i].width > width) {
            out.append(tokens[i++].text).append("\n");
            continue;
        }
        int total = 0;
        size_t j = i;
        while (j < tokens.size() && total + tokens[j].width <= width)
            total += tokens[j++].width;
        std::vector<Token> line(tokens.begin() + i, tokens.begin() + j);
        if (!line.empty() && line.front().singleSpace())
            line.erase(line.begin());
        if (j == tokens.size()) {
            for (const Token& t : line)
                out.append(t.text);
            out.append("\n");
            break;
        }
        if (line.size() > 1 && line.back().singleSpace())
            line.pop_back();
        // At width 7, "aa bb cc" fits up to its second space; with that dropped, slack 2 goes into
        // the one gap and gives "aa   bb". The last line, cc, was left unstretched above.
        out.append(Justify(line, width)).append("\n");
        i = j;
    }
    return out;
}

}  // namespace

// Returns null for a null text, unbalanced braces or exhausted memory. With unbalanced braces the
// callback may already have had calls, but it gets no OnEnd.
const char* RtfReader::Parse(const char* rtf, int wrapWidth)
{
    if (!rtf)
        return nullptr;
    try {
        text.clear();
        depth = 0;
        if (!ReadText(rtf))
            return nullptr;
        if (callback) {
            callback->OnResetParagraph();
            callback->OnEnd();
        }
        if (wrapWidth >= 1)
            Wrap(wrapWidth);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return text.c_str();
}

bool RtfReader::ReadText(const char* rtf)
{
    const char* p = rtf;
    while (*p) {
        const char c = *p++;
        // Line breaks in the source carry no meaning in RTF; those of the result come from the par
        // control word.
        if (c == '\r' || c == '\n' || c == '\t')
            continue;
        if (c == '{') {
            ++depth;
            continue;
        }
        if (c == '}') {
            if (--depth < 0)
                return false;
            continue;
        }
        if (c != '\\') {
            Append(c);
            continue;
        }
        const char next = *p;
        if (next == '\\' || next == '{' || next == '}') {
            Append(next);
            ++p;
        } else if (std::isalpha(static_cast<unsigned char>(next))) {
            const char* start = p;
            while (IsWordByte(*p))
                ++p;
            ControlWord(std::string_view(start, p - start));
            // One space after a control word only ends it and is not text.
            if (*p == ' ')
                ++p;
        } else if (next == '\'') {
            ++p;
            int value = 0;
            // a9 gives 10 * 16 + 9, which is 0xA9. Codes other than the two below add nothing to
            // the text.
            for (int k = 0; k < 2 && *p; ++k)
                value = value * 16 + HexDigit(*p++);
            if (value == 0xA9)
                AppendText("(c)");
            else if (value == 0xAE)
                AppendText("(r)");
        } else if (next == '~') {
            Append(' ');
            ++p;
        } else if (next == '_') {
            Append('-');
            ++p;
        } else if (next) {
            ++p;
        }
    }
    return depth == 0;
}

// Words not listed are ignored. A style word without a parameter, or with one other than 0,
// switches the style on, so b0 ends bold. For li, 1440 is one inch and becomes 254.
void RtfReader::ControlWord(std::string_view word)
{
    const Control c = Split(word);
    if (!c.valid)
        return;
    const std::string_view name = c.name;
    RichTextCallback* receiver = Receiver();
    if (name == "tab") {
        Append('\t');
    } else if (name == "endash") {
        AppendText("-");
    } else if (name == "pard" || name == "restorenormaltextmode") {
        if (receiver)
            receiver->OnResetParagraph();
    } else if (name == "par") {
        if (receiver)
            receiver->OnParagraph();
        // Added directly rather than through Append, since a receiver has already learned of the
        // break from OnParagraph.
        if (InText())
            text += '\n';
    } else if (name == "qc" || name == "ql" || name == "qr" || name == "qj") {
        static constexpr int alignments[] = {RichTextCallback::kCentred, RichTextCallback::kLeft,
                                             RichTextCallback::kRight, RichTextCallback::kJustified};
        const int which = name == "qc" ? 0 : name == "ql" ? 1 : name == "qr" ? 2 : 3;
        if (receiver)
            receiver->OnAlignment(alignments[which]);
    } else if (name == "b" || name == "i") {
        if (receiver)
            receiver->OnStyle(name == "b" ? RichTextCallback::kBold : RichTextCallback::kItalic,
                              !c.hasParameter || c.parameter != 0);
    } else if (name == "ul" || name == "ulnone") {
        if (receiver)
            receiver->OnStyle(RichTextCallback::kUnderline, name == "ul" && (!c.hasParameter || c.parameter != 0));
    } else if (name == "li") {
        // Twips to tenths of a millimetre.
        if (receiver)
            receiver->OnIndent(static_cast<int>(c.parameter / 20.0 / 72.0 * 25.4 * 10.0));
    } else if (name == "rquote") {
        Append('\'');
    } else if (name == "ldblquote" || name == "rdblquote") {
        Append('"');
    }
}

void RtfReader::Append(char c)
{
    if (!InText())
        return;
    text += c;
    if (callback) {
        const char one[2] = {c, 0};
        callback->OnText(one);
    }
}

void RtfReader::AppendText(const char* piece)
{
    if (!InText())
        return;
    text += piece;
    if (callback)
        callback->OnText(piece);
}

void RtfReader::Wrap(int width)
{
    const std::string first = std::move(text);
    text.clear();
    text.reserve(first.size() + first.size() / 2);
    size_t start = 0;
    for (;;) {
        const size_t feed = first.find('\n', start);
        const std::string_view segment(first.data() + start, (feed == std::string::npos ? first.size() : feed) - start);
        // LayOut ends each line itself, so a text without a final line feed gains one.
        AppendText(LayOut(segment, width).c_str());
        if (feed == std::string::npos)
            break;
        start = feed + 1;
    }
}
