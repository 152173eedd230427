/*
 * Turns the text of a form description into a tree of FormObject, FormProperty and FormValue
 * nodes, and turns values of that tree back into text. A Lexer produces tokens that each carry
 * their line. A recursive-descent Parser reads them with one token of lookahead and checks nesting
 * against kMaxFormDepth. Reader steps through an already parsed FormValue using a stack of list
 * cursors, and Writer builds one using a stack of open lists. Float text is parsed and formatted
 * independently of the process locale, and every syntax or read error is raised through FailAtLine
 * as EReadError.
 */
#include "platform/FormText.h"

#include <cerrno>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <stdexcept>

namespace kv::platform {

// Every parse and read failure ends here, so all such messages share the same prefix and name a
// one-based line.
void FailAtLine(int line, const std::string& message)
{
    throw EReadError("Error reading form description at line " + std::to_string(line) + ": " + message);
}

namespace {

// ---- Lexer --------------------------------------------------------------------------

struct Token {
    // End is the default, so a token returned when the input runs out needs no further setup.
    enum class Type { Ident, Integer, Float, String, Symbol, End } type = Type::End;
    std::string text;
    // Holds the value only for Integer tokens; a hex token's text is just "$".
    std::int64_t integer = 0;
    int line = 1;
    // A Symbol token always holds exactly one character, so text[0] exists.
    bool Is(char symbol) const { return type == Type::Symbol && text[0] == symbol; }
    bool IsWord(std::string_view word) const { return type == Type::Ident && SameText(text, word); }
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsIdentStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }

// Encodes a code point as UTF-8; for example 0x20AC gives the bytes E2 82 AC. String only calls
// this for codes from 256 to 0x10FFFF.
void AppendUtf8(std::string& out, std::uint32_t code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

class Lexer {
public:
    explicit Lexer(std::string_view text) : s_(text) {}

    // The first non-blank character picks the token kind. Dots are allowed inside identifiers, so
    // a path such as XAxis.MajorTicks.Step or fmMain.X.InputPin is a single Ident token.
    Token Next()
    {
        SkipBlanks();
        Token t;
        t.line = line_;
        if (pos_ >= s_.size())
            return t;
        const char c = s_[pos_];
        if (IsIdentStart(c)) {
            t.type = Token::Type::Ident;
            const std::size_t start = pos_;
            while (pos_ < s_.size() && (IsIdentStart(s_[pos_]) || IsDigit(s_[pos_]) || s_[pos_] == '.'))
                ++pos_;
            t.text = s_.substr(start, pos_ - start);
        } else if (IsDigit(c) || c == '-' || c == '+') {
            Number(t);
        } else if (c == '$') {
            Hex(t);
        } else if (c == '\'' || c == '#') {
            String(t);
        } else if (std::string_view("=:[](),<>").find(c) != std::string_view::npos) {
            t.type = Token::Type::Symbol;
            t.text = std::string(1, c);
            ++pos_;
        } else {
            FailAtLine(line_, "Invalid character in description");
        }
        return t;
    }

private:
    // Counts each newline so tokens carry their line; the syntax has no comments, so only blanks
    // are skipped.
    void SkipBlanks()
    {
        while (pos_ < s_.size()) {
            const char c = s_[pos_];
            if (c == '\n')
                ++line_;
            else if (c != ' ' && c != '\t' && c != '\r')
                return;
            ++pos_;
        }
    }

    // substr clamps at the end of the text, so a short tail simply compares unequal.
    bool Follows(std::string_view word) const { return s_.substr(pos_, word.size()) == word; }

    // Builds Integer or Float tokens; a Float keeps only its text, and ParseFloat converts it
    // later for the target type.
    void Number(Token& t)
    {
        const std::size_t start = pos_;
        const bool negative = s_[pos_] == '-';
        if (s_[pos_] == '-' || s_[pos_] == '+') {
            ++pos_;
            // INF and NAN are recognised only after a sign, as FormatFloat writes them; a bare INF
            // lexes as an identifier.
            if (Follows("INF") || Follows("NAN")) {
                pos_ += 3;
                t.type = Token::Type::Float;
                t.text = s_.substr(start, pos_ - start);
                return;
            }
        }
        if (pos_ >= s_.size() || !IsDigit(s_[pos_]))
            FailAtLine(line_, "Number expected");
        std::uint64_t magnitude = 0;
        bool overflow = false;
        // The test is true exactly when magnitude*10+d would exceed the uint64 maximum, and the
        // flag stays set once raised. Digits keep accumulating afterwards, but the value is only
        // used for integers, which the flag then rejects.
        while (pos_ < s_.size() && IsDigit(s_[pos_])) {
            const auto d = static_cast<std::uint64_t>(s_[pos_] - '0');
            overflow = overflow || magnitude > (std::numeric_limits<std::uint64_t>::max() - d) / 10;
            magnitude = magnitude * 10 + d;
            ++pos_;
        }
        bool isFloat = false;
        // A '.' counts only when a digit follows, so "5." leaves the '.' behind and the next token
        // fails as an invalid character.
        if (pos_ + 1 < s_.size() && s_[pos_] == '.' && IsDigit(s_[pos_ + 1])) {
            isFloat = true;
            for (++pos_; pos_ < s_.size() && IsDigit(s_[pos_]);)
                ++pos_;
        }
        if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
            isFloat = true;
            ++pos_;
            if (pos_ < s_.size() && (s_[pos_] == '-' || s_[pos_] == '+'))
                ++pos_;
            if (pos_ >= s_.size() || !IsDigit(s_[pos_]))
                FailAtLine(line_, "Invalid floating point number");
            while (pos_ < s_.size() && IsDigit(s_[pos_]))
                ++pos_;
        }
        t.text = s_.substr(start, pos_ - start);
        if (isFloat) {
            t.type = Token::Type::Float;
            return;
        }
        // A negative number may reach 2^63 so that -9223372036854775808 (INT64_MIN) is accepted,
        // while +9223372036854775808 is rejected.
        const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
        if (overflow || magnitude > limit)
            FailAtLine(line_, "Integer out of range");
        t.type = Token::Type::Integer;
        // Negation is done in unsigned arithmetic; for 2^63 the result converts to INT64_MIN.
        t.integer = negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
    }

    // Hex integers take no sign and must fit in int64, so $FFFFFFFFFFFFFFFF is rejected.
    // from_chars reads digits in either case, and any run too long for 64 bits reports an error.
    void Hex(Token& t)
    {
        ++pos_;
        std::uint64_t v = 0;
        const char* first = s_.data() + pos_;
        auto [end, ec] = std::from_chars(first, s_.data() + s_.size(), v, 16);
        if (ec != std::errc() || end == first || v > static_cast<std::uint64_t>(INT64_MAX))
            FailAtLine(line_, "Invalid hexadecimal number");
        pos_ += static_cast<std::size_t>(end - first);
        t.type = Token::Type::Integer;
        t.integer = static_cast<std::int64_t>(v);
        t.text = "$";
    }

    // A string is a run of quoted pieces and #n pieces with nothing between them; for example
    // 'a'#13#10'b' yields a, CR, LF, b.
    void String(Token& t)
    {
        t.type = Token::Type::String;
        while (pos_ < s_.size() && (s_[pos_] == '\'' || s_[pos_] == '#')) {
            if (s_[pos_] == '#') {
                ++pos_;
                std::uint32_t code = 0;
                const char* first = s_.data() + pos_;
                // The code after '#' is decimal.
                auto [end, ec] = std::from_chars(first, s_.data() + s_.size(), code);
                if (ec != std::errc() || end == first || code > 0x10FFFF)
                    FailAtLine(line_, "Invalid character code in string");
                pos_ += static_cast<std::size_t>(end - first);
                // Codes below 256 become one raw byte, not UTF-8: #233 gives the single byte 0xE9,
                // while #8364 gives three bytes.
                if (code < 256)
                    t.text += static_cast<char>(code);
                else
                    AppendUtf8(t.text, code);
                continue;
            }
            for (++pos_;; ++pos_) {
                // A quoted piece cannot run past the end of its line.
                if (pos_ >= s_.size() || s_[pos_] == '\n' || s_[pos_] == '\r')
                    FailAtLine(line_, "Unterminated string");
                if (s_[pos_] == '\'') {
                    // A doubled quote inside a piece stands for one quote character.
                    if (pos_ + 1 < s_.size() && s_[pos_ + 1] == '\'') {
                        t.text += '\'';
                        ++pos_;
                        continue;
                    }
                    ++pos_;
                    break;
                }
                t.text += s_[pos_];
            }
        }
    }

    std::string_view s_;
    std::size_t pos_ = 0;
    int line_ = 1;
};

// ---- Parser -----------------------------------------------------------------------------

class Parser {
public:
    // Reads the first token at once, so tok_ always holds the current lookahead.
    explicit Parser(std::string_view text) : lex_(text) { Advance(); }

    // The description must be exactly one object; anything after its final 'end' is an error.
    FormObject Document()
    {
        FormObject root = Object(0);
        if (tok_.type != Token::Type::End)
            FailAtLine(tok_.line, "Text after the end of the description");
        return root;
    }

private:
    void Advance() { tok_ = lex_.Next(); }

    std::string Ident(const char* what)
    {
        if (tok_.type != Token::Type::Ident)
            FailAtLine(tok_.line, std::string(what) + " expected");
        std::string s = tok_.text;
        Advance();
        return s;
    }

    void Expect(char symbol)
    {
        if (!tok_.Is(symbol))
            FailAtLine(tok_.line, std::string("'") + symbol + "' expected");
        Advance();
    }

    static void CheckDepth(int depth, int line)
    {
        if (depth > kMaxFormDepth)
            FailAtLine(line, "Description nested too deeply");
    }

    // The header is either "object Class" or "object Name: Class". The keywords object, end and
    // item are matched without regard to case.
    FormObject Object(int depth)
    {
        CheckDepth(depth, tok_.line);
        FormObject o;
        o.line = tok_.line;
        if (!tok_.IsWord("object"))
            FailAtLine(tok_.line, "'object' expected");
        Advance();
        o.className = Ident("Class name");
        // A colon shows that the identifier already read was the name, so it moves into name and
        // the class follows.
        if (tok_.Is(':')) {
            Advance();
            o.name = std::move(o.className);
            o.className = Ident("Class name");
        }
        for (;;) {
            if (tok_.type == Token::Type::End)
                FailAtLine(tok_.line, "'end' expected");
            if (tok_.IsWord("end")) {
                Advance();
                return o;
            }
            if (tok_.IsWord("object")) {
                o.children.push_back(Object(depth + 1));
                continue;
            }
            // Once a child has been read, any further non-object, non-end token is treated as a
            // misplaced property.
            if (!o.children.empty())
                FailAtLine(tok_.line, "Properties must precede the child objects");
            o.properties.push_back(Property(depth));
        }
    }

    FormProperty Property(int depth)
    {
        FormProperty p;
        p.line = tok_.line;
        p.path = Ident("Property name");
        Expect('=');
        // A property's value sits one level deeper than its object, so deep values and deep
        // objects share the same kMaxFormDepth limit.
        p.value = Value(depth + 1);
        return p;
    }

    // Scalar tokens are consumed by the Advance at the end. The composite cases return early from
    // helpers that consume their own closing symbol.
    FormValue Value(int depth)
    {
        CheckDepth(depth, tok_.line);
        FormValue v;
        v.line = tok_.line;
        switch (tok_.type) {
            case Token::Type::Integer:
                v.kind = FormValue::Kind::Integer;
                v.integer = tok_.integer;
                break;
            case Token::Type::Float:
                v.kind = FormValue::Kind::Float;
                v.text = tok_.text;
                break;
            case Token::Type::String:
                v.kind = FormValue::Kind::String;
                v.text = tok_.text;
                break;
            case Token::Type::Ident:
                v.kind = FormValue::Kind::Ident;
                v.text = tok_.text;
                break;
            // FailAtLine does not return, so this case never falls into the Symbol case.
            case Token::Type::End: FailAtLine(tok_.line, "Value expected");
            case Token::Type::Symbol:
                if (tok_.Is('['))
                    return Set(v);
                if (tok_.Is('('))
                    return List(v, depth);
                if (tok_.Is('<'))
                    return CollectionValue(v, depth);
                FailAtLine(tok_.line, "Value expected");
        }
        Advance();
        return v;
    }

    // Set elements must be identifiers separated by commas; a trailing comma before ']' fails with
    // "Set element expected".
    FormValue Set(FormValue& v)
    {
        v.kind = FormValue::Kind::Set;
        Advance();
        if (tok_.Is(']')) {
            Advance();
            return v;
        }
        for (;;) {
            FormValue e;
            e.line = tok_.line;
            e.text = Ident("Set element");
            v.items.push_back(std::move(e));
            if (tok_.Is(']')) {
                Advance();
                return v;
            }
            Expect(',');
        }
    }

    // List elements are separated only by blanks, not commas, and each may itself be any value,
    // one level deeper.
    FormValue List(FormValue& v, int depth)
    {
        v.kind = FormValue::Kind::List;
        Advance();
        while (!tok_.Is(')')) {
            if (tok_.type == Token::Type::End)
                FailAtLine(tok_.line, "Unterminated list");
            v.items.push_back(Value(depth + 1));
        }
        Advance();
        return v;
    }

    // Each item is 'item', then properties, then 'end'. Property(depth) places the item's values
    // at depth+1.
    FormValue CollectionValue(FormValue& v, int depth)
    {
        v.kind = FormValue::Kind::Collection;
        Advance();
        while (!tok_.Is('>')) {
            if (!tok_.IsWord("item"))
                FailAtLine(tok_.line, "'item' expected");
            FormItem item;
            item.line = tok_.line;
            Advance();
            while (!tok_.IsWord("end")) {
                if (tok_.type == Token::Type::End)
                    FailAtLine(tok_.line, "'end' expected");
                item.properties.push_back(Property(depth));
            }
            Advance();
            v.collection.push_back(std::move(item));
        }
        Advance();
        return v;
    }

    Lexer lex_;
    Token tok_;
};

}  // namespace

FormObject ParseDescription(std::string_view text) { return Parser(text).Document(); }

// ---- Floats ------------------------------------------------------------------------------

namespace {

// Correctly rounded, subnormals included, independent of the process locale.
bool ParseAs(std::string_view text, FloatType type, long double& out)
{
    // Created once and kept for the life of the process; the C locale fixes '.' as the decimal
    // point whatever the current locale is.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
    const std::string s(text);
    char* end = nullptr;
    errno = 0;
    switch (type) {
        case FloatType::Single: out = strtof_l(s.c_str(), &end, cLocale); break;
        case FloatType::Double: out = strtod_l(s.c_str(), &end, cLocale); break;
        case FloatType::Extended: out = strtold_l(s.c_str(), &end, cLocale); break;
    }
    // The whole text must be consumed; trailing characters or empty text count as invalid.
    if (s.empty() || end != s.c_str() + s.size())
        return false;
    // Too large for the type (a value too small rounds, to zero at worst).
    return !(errno == ERANGE && std::isinf(out));
}

}  // namespace

// An integer token is accepted and converted directly, without a range check for the type. A
// leading '+', as in the +INF and +NAN that FormatFloat writes, is removed before conversion.
long double ParseFloat(const FormValue& v, FloatType type, int line)
{
    if (v.kind == FormValue::Kind::Integer)
        return static_cast<long double>(v.integer);
    if (v.kind != FormValue::Kind::Float)
        FailAtLine(line, "Floating point value expected");
    std::string_view text = v.text;
    if (!text.empty() && text[0] == '+')
        text.remove_prefix(1);
    long double out = 0;
    if (!ParseAs(text, type, out))
        FailAtLine(line, "Invalid floating point value " + v.text);
    return out;
}

namespace {

// to_chars without a format gives the shortest text that reads back to the same value of T. The
// "0.0" fallback is used only if the 64-byte buffer were too small.
template <class T>
std::string Shortest(T v)
{
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return ec == std::errc() ? std::string(buf, end) : std::string("0.0");
}

}  // namespace

// The value is first narrowed to the target type so that the shortest text matches that type's
// bits. NaN and infinity use the signed spellings that Number lexes.
std::string FormatFloat(long double value, FloatType type)
{
    if (std::isnan(value))
        return std::signbit(value) ? "-NAN" : "+NAN";
    if (std::isinf(value))
        return value < 0 ? "-INF" : "+INF";
    std::string s = type == FloatType::Single   ? Shortest(static_cast<float>(value))
                    : type == FloatType::Double ? Shortest(static_cast<double>(value))
                                                : Shortest(value);
    // Shortest(5.0) is "5", which would read back as an Integer token; appending ".0" makes it
    // "5.0". Exponent forms such as "1e+20" already contain an 'e'.
    if (s.find_first_of(".eE") == std::string::npos)
        s += ".0";
    return s;
}

// ---- Reader --------------------------------------------------------------------------------

Reader::Reader(const FormValue& value, Component* root) : top_(&value), root_(root) {}

// Inside a list this gives the line of the next element, or of the list itself once all its
// elements are read; outside any list it gives the top value's line.
int Reader::Line() const
{
    if (!levels_.empty()) {
        const Level& l = levels_.back();
        return l.next < l.items->size() ? (*l.items)[l.next].line : l.line;
    }
    return top_->line;
}

void Reader::Error(const std::string& message) const { FailAtLine(Line(), message); }

// True only after the top value has been taken and every list opened has been closed.
bool Reader::AtEnd() const { return levels_.empty() && topRead_; }

bool Reader::EndOfList() const
{
    if (levels_.empty())
        Error("List expected");
    return levels_.back().next >= levels_.back().items->size();
}

FormValue::Kind Reader::NextValue() const
{
    if (levels_.empty()) {
        if (topRead_)
            Error("No further value");
        return top_->kind;
    }
    if (EndOfList())
        Error("Value expected before the end of the list");
    return (*levels_.back().items)[levels_.back().next].kind;
}

// Checks the kind, then moves the cursor past the value it returns: it marks the top value as
// read, or advances the innermost list.
const FormValue& Reader::Take(FormValue::Kind kind, const char* expected)
{
    if (NextValue() != kind)
        Error(std::string(expected) + " expected");
    if (levels_.empty()) {
        topRead_ = true;
        return *top_;
    }
    return (*levels_.back().items)[levels_.back().next++];
}

// The Level points into the parsed tree, so that FormValue must outlive the Reader.
void Reader::ReadListBegin()
{
    const FormValue& v = Take(FormValue::Kind::List, "List");
    if (levels_.size() >= static_cast<std::size_t>(kMaxFormDepth))
        Error("Description nested too deeply");
    levels_.push_back({&v.items, 0, v.line});
}

// Fails if unread elements remain, so a reader cannot silently skip the rest of a list.
void Reader::ReadListEnd()
{
    if (!EndOfList())
        Error("End of list expected");
    levels_.pop_back();
}

std::string Reader::ReadIdent() { return Take(FormValue::Kind::Ident, "Identifier").text; }

std::string Reader::ReadString() { return Take(FormValue::Kind::String, "String").text; }

std::int64_t Reader::ReadInt64() { return Take(FormValue::Kind::Integer, "Integer").integer; }

// Reads as int64, then rejects values outside int32 instead of truncating them.
std::int32_t Reader::ReadInteger()
{
    const std::int64_t v = ReadInt64();
    if (v < INT32_MIN || v > INT32_MAX)
        Error("Integer out of range");
    return static_cast<std::int32_t>(v);
}

long double Reader::ReadFloat(FloatType type)
{
    // The line is taken before Take advances the cursor, so an error names the value's own line
    // rather than the next element's.
    const int line = Line();
    const FormValue::Kind k = NextValue();
    const FormValue& v = Take(k == FormValue::Kind::Integer ? k : FormValue::Kind::Float, "Floating point value");
    return ParseFloat(v, type, line);
}

// True and False are matched without regard to case; any other identifier is an error.
bool Reader::ReadBoolean()
{
    const std::string s = ReadIdent();
    if (SameText(s, "True"))
        return true;
    if (SameText(s, "False"))
        return false;
    Error("Boolean value expected");
}

// ---- Writer ---------------------------------------------------------------------------------

void Writer::Append(FormValue v)
{
    // A finished value goes into the innermost open list, or becomes a top-level value when no
    // list is open.
    if (!open_.empty())
        open_.back().items.push_back(std::move(v));
    else
        done_.push_back(std::move(v));
}

void Writer::WriteListBegin()
{
    FormValue v;
    v.kind = FormValue::Kind::List;
    open_.push_back(std::move(v));
}

// Closing a list moves it, as one value, into its parent or to the top level, so nested lists are
// built from the inside out.
void Writer::WriteListEnd()
{
    if (open_.empty())
        throw std::logic_error("WriteListEnd without a list");
    FormValue v = std::move(open_.back());
    open_.pop_back();
    Append(std::move(v));
}

namespace {
FormValue Scalar(FormValue::Kind kind, std::string_view text, std::int64_t integer = 0)
{
    FormValue v;
    v.kind = kind;
    v.text = text;
    v.integer = integer;
    return v;
}
}  // namespace

void Writer::WriteIdent(std::string_view ident) { Append(Scalar(FormValue::Kind::Ident, ident)); }

void Writer::WriteString(std::string_view text) { Append(Scalar(FormValue::Kind::String, text)); }

void Writer::WriteInteger(std::int64_t value) { Append(Scalar(FormValue::Kind::Integer, "", value)); }

void Writer::WriteFloat(long double value, FloatType type)
{
    Append(Scalar(FormValue::Kind::Float, FormatFloat(value, type)));
}

// Fails on zero or several top-level values, or on a list left open.
const FormValue& Writer::Result() const
{
    if (done_.size() != 1 || !open_.empty())
        throw std::logic_error("a stored entry must write exactly one value");
    return done_.front();
}

// ---- Printing ----------------------------------------------------------------------------------

namespace {

// Printable bytes go inside quotes with each quote doubled, and control bytes 0–31 and 127 become
// #n pieces outside them; for example a, LF, b prints as 'a'#10'b'. Bytes of 128 and above are
// kept inside the quotes unchanged.
std::string QuoteString(const std::string& s)
{
    if (s.empty())
        return "''";
    std::string out;
    bool quoted = false;
    for (char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 32 || c == 127) {
            if (quoted)
                out += '\'';
            quoted = false;
            out += '#' + std::to_string(c);
            continue;
        }
        if (!quoted)
            out += '\'';
        quoted = true;
        out += ch;
        if (ch == '\'')
            out += '\'';
    }
    if (quoted)
        out += '\'';
    return out;
}

// Float and Ident text is printed exactly as stored. A collection puts 'item' and 'end' at
// indent+2 and the item's properties at indent+4.
void PrintValue(const FormValue& v, int indent, std::string& out)
{
    using K = FormValue::Kind;
    switch (v.kind) {
        case K::Integer: out += std::to_string(v.integer); break;
        case K::Float:
        case K::Ident: out += v.text; break;
        case K::String: out += QuoteString(v.text); break;
        case K::Set:
            out += '[';
            for (std::size_t i = 0; i < v.items.size(); ++i)
                out += (i ? ", " : "") + v.items[i].text;
            out += ']';
            break;
        case K::List:
            out += '(';
            for (std::size_t i = 0; i < v.items.size(); ++i) {
                if (i)
                    out += ' ';
                PrintValue(v.items[i], indent, out);
            }
            out += ')';
            break;
        case K::Collection: {
            const std::string pad(static_cast<std::size_t>(indent + 2), ' ');
            out += '<';
            for (const FormItem& item : v.collection) {
                out += '\n' + pad + "item\n";
                PrintProperties(item.properties, indent + 4, out);
                out += pad + "end";
            }
            out += '>';
            break;
        }
    }
}

}  // namespace

// Each property is printed as "path = value" on its own line; multi-line collection values nest
// through PrintValue.
void PrintProperties(const std::vector<FormProperty>& props, int indent, std::string& out)
{
    const std::string pad(static_cast<std::size_t>(indent), ' ');
    for (const FormProperty& p : props) {
        out += pad + p.path + " = ";
        PrintValue(p.value, indent, out);
        out += '\n';
    }
}

}  // namespace kv::platform
