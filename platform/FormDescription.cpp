#include "platform/FormDescription.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <clocale>
#include <cstdlib>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace kv::platform {

namespace {

constexpr int kMaxDepth = 64;  // objects, lists and collections nested in one another

[[noreturn]] void Fail(int line, const std::string& message)
{
    throw EReadError("Error reading form description at line " + std::to_string(line) + ": " + message);
}

// ---- Lexer --------------------------------------------------------------------------

struct Token {
    enum class Type { Ident, Integer, Float, String, Symbol, End } type = Type::End;
    std::string text;
    std::int64_t integer = 0;
    int line = 1;
    bool Is(char symbol) const { return type == Type::Symbol && text[0] == symbol; }
    bool IsWord(std::string_view word) const { return type == Type::Ident && SameText(text, word); }
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsIdentStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }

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
            Fail(line_, "Invalid character in description");
        }
        return t;
    }

private:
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

    bool Follows(std::string_view word) const { return s_.substr(pos_, word.size()) == word; }

    void Number(Token& t)
    {
        const std::size_t start = pos_;
        const bool negative = s_[pos_] == '-';
        if (s_[pos_] == '-' || s_[pos_] == '+') {
            ++pos_;
            if (Follows("INF") || Follows("NAN")) {
                pos_ += 3;
                t.type = Token::Type::Float;
                t.text = s_.substr(start, pos_ - start);
                return;
            }
        }
        if (pos_ >= s_.size() || !IsDigit(s_[pos_]))
            Fail(line_, "Number expected");
        std::uint64_t magnitude = 0;
        bool overflow = false;
        while (pos_ < s_.size() && IsDigit(s_[pos_])) {
            const auto d = static_cast<std::uint64_t>(s_[pos_] - '0');
            overflow = overflow || magnitude > (std::numeric_limits<std::uint64_t>::max() - d) / 10;
            magnitude = magnitude * 10 + d;
            ++pos_;
        }
        bool isFloat = false;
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
                Fail(line_, "Invalid floating point number");
            while (pos_ < s_.size() && IsDigit(s_[pos_]))
                ++pos_;
        }
        t.text = s_.substr(start, pos_ - start);
        if (isFloat) {
            t.type = Token::Type::Float;
            return;
        }
        const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
        if (overflow || magnitude > limit)
            Fail(line_, "Integer out of range");
        t.type = Token::Type::Integer;
        t.integer = negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
    }

    void Hex(Token& t)
    {
        ++pos_;
        std::uint64_t v = 0;
        const char* first = s_.data() + pos_;
        auto [end, ec] = std::from_chars(first, s_.data() + s_.size(), v, 16);
        if (ec != std::errc() || end == first || v > static_cast<std::uint64_t>(INT64_MAX))
            Fail(line_, "Invalid hexadecimal number");
        pos_ += static_cast<std::size_t>(end - first);
        t.type = Token::Type::Integer;
        t.integer = static_cast<std::int64_t>(v);
        t.text = "$";
    }

    void String(Token& t)
    {
        t.type = Token::Type::String;
        while (pos_ < s_.size() && (s_[pos_] == '\'' || s_[pos_] == '#')) {
            if (s_[pos_] == '#') {
                ++pos_;
                std::uint32_t code = 0;
                const char* first = s_.data() + pos_;
                auto [end, ec] = std::from_chars(first, s_.data() + s_.size(), code);
                if (ec != std::errc() || end == first || code > 0x10FFFF)
                    Fail(line_, "Invalid character code in string");
                pos_ += static_cast<std::size_t>(end - first);
                if (code < 256)
                    t.text += static_cast<char>(code);
                else
                    AppendUtf8(t.text, code);
                continue;
            }
            for (++pos_;; ++pos_) {
                if (pos_ >= s_.size() || s_[pos_] == '\n' || s_[pos_] == '\r')
                    Fail(line_, "Unterminated string");
                if (s_[pos_] == '\'') {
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

struct FormObject {
    std::string name, className;
    int line = 0;
    std::vector<FormProperty> properties;
    std::vector<FormObject> children;
};

class Parser {
public:
    explicit Parser(std::string_view text) : lex_(text) { Advance(); }

    FormObject Document()
    {
        FormObject root = Object(0);
        if (tok_.type != Token::Type::End)
            Fail(tok_.line, "Text after the end of the description");
        return root;
    }

private:
    void Advance() { tok_ = lex_.Next(); }

    std::string Ident(const char* what)
    {
        if (tok_.type != Token::Type::Ident)
            Fail(tok_.line, std::string(what) + " expected");
        std::string s = tok_.text;
        Advance();
        return s;
    }

    void Expect(char symbol)
    {
        if (!tok_.Is(symbol))
            Fail(tok_.line, std::string("'") + symbol + "' expected");
        Advance();
    }

    static void CheckDepth(int depth, int line)
    {
        if (depth > kMaxDepth)
            Fail(line, "Description nested too deeply");
    }

    FormObject Object(int depth)
    {
        CheckDepth(depth, tok_.line);
        FormObject o;
        o.line = tok_.line;
        if (!tok_.IsWord("object"))
            Fail(tok_.line, "'object' expected");
        Advance();
        o.className = Ident("Class name");
        if (tok_.Is(':')) {
            Advance();
            o.name = std::move(o.className);
            o.className = Ident("Class name");
        }
        for (;;) {
            if (tok_.type == Token::Type::End)
                Fail(tok_.line, "'end' expected");
            if (tok_.IsWord("end")) {
                Advance();
                return o;
            }
            if (tok_.IsWord("object")) {
                o.children.push_back(Object(depth + 1));
                continue;
            }
            if (!o.children.empty())
                Fail(tok_.line, "Properties must precede the child objects");
            o.properties.push_back(Property(depth));
        }
    }

    FormProperty Property(int depth)
    {
        FormProperty p;
        p.line = tok_.line;
        p.path = Ident("Property name");
        Expect('=');
        p.value = Value(depth + 1);
        return p;
    }

    FormValue Value(int depth)
    {
        CheckDepth(depth, tok_.line);
        FormValue v;
        v.line = tok_.line;
        switch (tok_.type) {
        case Token::Type::Integer: v.kind = FormValue::Kind::Integer; v.integer = tok_.integer; break;
        case Token::Type::Float: v.kind = FormValue::Kind::Float; v.text = tok_.text; break;
        case Token::Type::String: v.kind = FormValue::Kind::String; v.text = tok_.text; break;
        case Token::Type::Ident: v.kind = FormValue::Kind::Ident; v.text = tok_.text; break;
        case Token::Type::End: Fail(tok_.line, "Value expected");
        case Token::Type::Symbol:
            if (tok_.Is('['))
                return Set(v);
            if (tok_.Is('('))
                return List(v, depth);
            if (tok_.Is('<'))
                return CollectionValue(v, depth);
            Fail(tok_.line, "Value expected");
        }
        Advance();
        return v;
    }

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

    FormValue List(FormValue& v, int depth)
    {
        v.kind = FormValue::Kind::List;
        Advance();
        while (!tok_.Is(')')) {
            if (tok_.type == Token::Type::End)
                Fail(tok_.line, "Unterminated list");
            v.items.push_back(Value(depth + 1));
        }
        Advance();
        return v;
    }

    FormValue CollectionValue(FormValue& v, int depth)
    {
        v.kind = FormValue::Kind::Collection;
        Advance();
        while (!tok_.Is('>')) {
            if (!tok_.IsWord("item"))
                Fail(tok_.line, "'item' expected");
            FormItem item;
            item.line = tok_.line;
            Advance();
            while (!tok_.IsWord("end")) {
                if (tok_.type == Token::Type::End)
                    Fail(tok_.line, "'end' expected");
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

// ---- Floats ------------------------------------------------------------------------------

// Correctly rounded, subnormals included, independent of the process locale.
bool ParseAs(std::string_view text, FloatType type, long double& out)
{
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
    const std::string s(text);
    char* end = nullptr;
    errno = 0;
    switch (type) {
    case FloatType::Single: out = strtof_l(s.c_str(), &end, cLocale); break;
    case FloatType::Double: out = strtod_l(s.c_str(), &end, cLocale); break;
    case FloatType::Extended: out = strtold_l(s.c_str(), &end, cLocale); break;
    }
    if (s.empty() || end != s.c_str() + s.size())
        return false;
    // Too large for the type (a value too small rounds, to zero at worst).
    return !(errno == ERANGE && std::isinf(out));
}

long double ParseFloat(const FormValue& v, FloatType type, int line)
{
    if (v.kind == FormValue::Kind::Integer)
        return static_cast<long double>(v.integer);
    if (v.kind != FormValue::Kind::Float)
        Fail(line, "Floating point value expected");
    std::string_view text = v.text;
    if (!text.empty() && text[0] == '+')
        text.remove_prefix(1);
    long double out = 0;
    if (!ParseAs(text, type, out))
        Fail(line, "Invalid floating point value " + v.text);
    return out;
}

template <class T>
std::string Shortest(T v)
{
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return ec == std::errc() ? std::string(buf, end) : std::string("0.0");
}

}  // namespace

std::string FormatFloat(long double value, FloatType type)
{
    if (std::isnan(value))
        return std::signbit(value) ? "-NAN" : "+NAN";
    if (std::isinf(value))
        return value < 0 ? "-INF" : "+INF";
    std::string s = type == FloatType::Single   ? Shortest(static_cast<float>(value))
                    : type == FloatType::Double ? Shortest(static_cast<double>(value))
                                                : Shortest(value);
    if (s.find_first_of(".eE") == std::string::npos)
        s += ".0";
    return s;
}

// ---- Reader --------------------------------------------------------------------------------

Reader::Reader(const FormValue& value, Component* root) : top_(&value), root_(root) {}

int Reader::Line() const
{
    if (!levels_.empty()) {
        const Level& l = levels_.back();
        return l.next < l.items->size() ? (*l.items)[l.next].line : l.line;
    }
    return top_->line;
}

void Reader::Error(const std::string& message) const { Fail(Line(), message); }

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

void Reader::ReadListBegin()
{
    const FormValue& v = Take(FormValue::Kind::List, "List");
    if (levels_.size() >= static_cast<std::size_t>(kMaxDepth))
        Error("Description nested too deeply");
    levels_.push_back({&v.items, 0, v.line});
}

void Reader::ReadListEnd()
{
    if (!EndOfList())
        Error("End of list expected");
    levels_.pop_back();
}

std::string Reader::ReadIdent() { return Take(FormValue::Kind::Ident, "Identifier").text; }

std::string Reader::ReadString() { return Take(FormValue::Kind::String, "String").text; }

std::int64_t Reader::ReadInt64() { return Take(FormValue::Kind::Integer, "Integer").integer; }

std::int32_t Reader::ReadInteger()
{
    const std::int64_t v = ReadInt64();
    if (v < INT32_MIN || v > INT32_MAX)
        Error("Integer out of range");
    return static_cast<std::int32_t>(v);
}

long double Reader::ReadFloat(FloatType type)
{
    const int line = Line();
    const FormValue::Kind k = NextValue();
    const FormValue& v = Take(k == FormValue::Kind::Integer ? k : FormValue::Kind::Float, "Floating point value");
    return ParseFloat(v, type, line);
}

bool Reader::ReadBoolean()
{
    const std::string s = ReadIdent();
    if (SameText(s, "True"))
        return true;
    if (SameText(s, "False"))
        return false;
    Error("Boolean value expected");
}

void Reader::SkipValue() { Take(NextValue(), "Value"); }

// ---- Writer ---------------------------------------------------------------------------------

void Writer::Append(FormValue v)
{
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

const FormValue& Writer::Result() const
{
    if (done_.size() != 1 || !open_.empty())
        throw std::logic_error("a stored entry must write exactly one value");
    return done_.front();
}

// ---- Reading into objects ----------------------------------------------------------------------

namespace {

class ReaderFiler final : public Filer {
public:
    ReaderFiler(std::string_view name, const FormValue& value, Component* root)
        : name_(name), value_(value), root_(root)
    {
    }
    void DefineProperty(const std::string& name, const ReadProc& read, const WriteProc&, bool) override
    {
        if (found_ || !read || !SameText(name, name_))
            return;
        found_ = true;
        Reader r(value_, root_);
        read(r);
        if (!r.AtEnd())
            r.Error("Invalid property value");
    }
    bool Found() const { return found_; }

private:
    std::string_view name_;
    const FormValue& value_;
    Component* root_;
    bool found_ = false;
};

std::vector<std::string_view> SplitPath(std::string_view path, int line)
{
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const std::size_t dot = path.find('.', start);
        parts.push_back(path.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (parts.back().empty())
            Fail(line, "Invalid property path " + std::string(path));
        if (dot == std::string_view::npos)
            return parts;
        start = dot + 1;
    }
}

std::int64_t IndexOfName(const std::vector<std::string>& names, std::string_view name, int line)
{
    for (std::size_t i = 0; i < names.size(); ++i)
        if (SameText(names[i], name))
            return static_cast<std::int64_t>(i);
    Fail(line, "Invalid property value " + std::string(name));
}

class Loader {
public:
    explicit Loader(Component* root) : root_(root) {}

    // Reads `node` into `c` and its children; on any failure frees what it
    // created and rethrows.
    void Run(Component& c, const FormObject& node, bool rootCreatedHere)
    {
        try {
            Guarded([&] { ReadObject(c, node); }, node.line);
            for (const Fixup& f : fixups_)
                Guarded([&] { f.prop->SetObject(*f.object, Resolve(f.name, f.line)); }, f.line);
        } catch (...) {
            if (rootCreatedHere) {
                c.Free();
            } else {
                for (auto it = created_.rbegin(); it != created_.rend(); ++it)
                    if ((*it)->Owner() == &c)
                        (*it)->Free();
                c.SetLoading(false);
            }
            throw;
        }
        loaded_.insert(loaded_.begin(), &c);
        for (Component* comp : loaded_)
            comp->Loaded();
    }

private:
    struct Fixup {
        Persistent* object;
        const PropInfo* prop;
        std::string name;
        int line;
    };

    // Errors of the model (bad names, refused values) become read errors at `line`.
    template <class F>
    static void Guarded(F&& f, int line)
    {
        try {
            f();
        } catch (const EReadError&) {
            throw;
        } catch (const Exception& e) {
            Fail(line, e.what());
        }
    }

    void ReadObject(Component& c, const FormObject& node)
    {
        for (const FormProperty& p : node.properties)
            Guarded([&] { Apply(c, p); }, p.line);
        for (const FormObject& child : node.children)
            Guarded([&] { CreateChild(c, child); }, child.line);
    }

    void CreateChild(Component& owner, const FormObject& node)
    {
        const ClassInfo* info = FindClass(node.className);
        if (!info)
            Fail(node.line, "Class " + node.className + " not found");
        if (!info->CreateComponent)
            Fail(node.line, "Class " + node.className + " is not a component class");
        detail::MarkNextComponentLoading(true);
        Component* c = nullptr;
        try {
            c = info->CreateComponent(&owner);
        } catch (...) {
            detail::MarkNextComponentLoading(false);
            throw;
        }
        created_.push_back(c);
        loaded_.push_back(c);
        c->SetLoading(true);
        c->SetName(node.name);
        ReadObject(*c, node);
    }

    void Apply(Persistent& obj, const FormProperty& p)
    {
        const auto parts = SplitPath(p.path, p.line);
        Persistent* target = &obj;
        for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
            const PropInfo* sub = target->ClassType().FindProperty(parts[i]);
            if (!sub || sub->Kind != TypeKind::Class || !sub->Readable())
                Fail(p.line, "Property " + std::string(parts[i]) + " does not exist");
            target = sub->GetObject(*target);
            if (!target)
                Fail(p.line, "Property " + std::string(parts[i]) + " holds no object");
        }
        const std::string_view name = parts.back();
        const PropInfo* prop = target->ClassType().FindProperty(name);
        if (prop) {
            SetValue(*target, *prop, p.value, p.line);
            return;
        }
        ReaderFiler filer(name, p.value, root_);
        target->DefineProperties(filer);
        if (!filer.Found())
            Fail(p.line, "Property " + std::string(name) + " does not exist");
    }

    void SetValue(Persistent& obj, const PropInfo& prop, const FormValue& v, int line)
    {
        using K = FormValue::Kind;
        if (prop.Kind == TypeKind::Class) {
            SetObjectValue(obj, prop, v, line);
            return;
        }
        if (prop.Kind == TypeKind::Method) {
            if (v.kind != K::Ident || !prop.SetMethod)
                Fail(line, "Invalid event handler for " + prop.Name);
            prop.SetMethod(obj, *root_, v.text);  // a method of the root
            return;
        }
        if (!prop.Writable())
            Fail(line, "Property " + prop.Name + " is read-only");
        switch (prop.Kind) {
        case TypeKind::Float: prop.SetFloat(obj, ParseFloat(v, prop.Float, line)); return;
        case TypeKind::String:
            if (v.kind != K::String)
                Fail(line, "String expected");
            prop.SetStr(obj, v.text);
            return;
        case TypeKind::Enumeration:
            if (v.kind != K::Ident)
                Fail(line, "Identifier expected");
            prop.SetOrd(obj, IndexOfName(prop.Names, v.text, line));
            return;
        case TypeKind::Set: {
            if (v.kind != K::Set)
                Fail(line, "Set expected");
            std::int64_t mask = 0;
            for (const FormValue& e : v.items) {
                const std::int64_t bit = IndexOfName(prop.Names, e.text, line);
                if (bit >= 63)
                    Fail(line, "Set element out of range");
                mask |= std::int64_t{1} << bit;
            }
            prop.SetOrd(obj, mask);
            return;
        }
        default: {
            std::int64_t value = 0;
            if (v.kind == K::Integer) {
                value = v.integer;
            } else if (v.kind == K::Ident) {
                auto it = std::find_if(prop.Idents.begin(), prop.Idents.end(),
                                       [&](const auto& e) { return SameText(e.first, v.text); });
                if (it == prop.Idents.end())
                    Fail(line, "Invalid property value " + v.text);
                value = it->second;
            } else {
                Fail(line, "Integer expected");
            }
            if (value < prop.MinValue || value > prop.MaxValue)
                Fail(line, "Value out of range for " + prop.Name);
            prop.SetOrd(obj, value);
        }
        }
    }

    void SetObjectValue(Persistent& obj, const PropInfo& prop, const FormValue& v, int line)
    {
        if (v.kind == FormValue::Kind::Collection) {
            auto* coll = prop.Readable() ? dynamic_cast<Collection*>(prop.GetObject(obj)) : nullptr;
            if (!coll)
                Fail(line, "Property " + prop.Name + " is not a collection");
            // References still to be resolved inside the old items go with them.
            std::erase_if(fixups_, [coll](const Fixup& f) {
                for (const Persistent* o = f.object; o; o = o->GetOwner())
                    if (o == coll)
                        return true;
                return false;
            });
            coll->Clear();
            for (const FormItem& item : v.collection) {
                CollectionItem* it = coll->Add();
                for (const FormProperty& p : item.properties)
                    Guarded([&] { Apply(*it, p); }, p.line);
            }
            return;
        }
        if (v.kind != FormValue::Kind::Ident || !prop.Writable() || !prop.ObjectClass ||
            !prop.ObjectClass().InheritsFrom(Component::StaticClassInfo()))
            Fail(line, "Invalid property value");
        if (SameText(v.text, "nil"))
            prop.SetObject(obj, nullptr);
        else
            fixups_.push_back({&obj, &prop, v.text, line});  // the component may come later
    }

    // A component reference: the root's name or a dotted path of names below it.
    Component* Resolve(const std::string& name, int line) const
    {
        auto parts = SplitPath(name, line);
        std::size_t i = 0;
        Component* c = root_;
        if (SameText(parts[0], root_->GetName()) && (parts.size() == 1 || !root_->FindComponent(parts[0])))
            i = 1;
        for (; i < parts.size(); ++i)
            if (!(c = c->FindComponent(parts[i])))
                Fail(line, "Component " + name + " not found");
        return c;
    }

    Component* root_;
    std::vector<Component*> created_;
    std::vector<Component*> loaded_;
    std::vector<Fixup> fixups_;
};

const ClassInfo& RootClass(const FormObject& node)
{
    const ClassInfo* info = FindClass(node.className);
    if (!info)
        Fail(node.line, "Class " + node.className + " not found");
    if (!info->CreateComponent)
        Fail(node.line, "Class " + node.className + " is not a component class");
    return *info;
}

}  // namespace

void ReadComponent(std::string_view text, Component& root)
{
    const FormObject node = Parser(text).Document();
    if (!root.ClassType().InheritsFrom(RootClass(node)))
        Fail(node.line, "Class " + node.className + " does not match " + root.ClassName());
    try {
        root.SetName(node.name);
    } catch (const Exception& e) {
        Fail(node.line, e.what());
    }
    root.SetLoading(true);
    Loader(&root).Run(root, node, false);
}

Component* CreateComponent(std::string_view text, Component* owner)
{
    const FormObject node = Parser(text).Document();
    const ClassInfo& info = RootClass(node);
    detail::MarkNextComponentLoading(true);
    Component* root = nullptr;
    try {
        root = info.CreateComponent(owner);
    } catch (...) {
        detail::MarkNextComponentLoading(false);
        throw;
    }
    Loader loader(root);
    try {
        root->SetName(node.name);
    } catch (const Exception& e) {
        root->Free();
        Fail(node.line, e.what());
    }
    loader.Run(*root, node, true);
    return root;
}

// ---- Writing --------------------------------------------------------------------------------------

namespace {

class WriterFiler final : public Filer {
public:
    WriterFiler(std::string prefix, Component* root, std::vector<FormProperty>& out)
        : prefix_(std::move(prefix)), root_(root), out_(out)
    {
    }
    void DefineProperty(const std::string& name, const ReadProc&, const WriteProc& write, bool hasData) override
    {
        if (!hasData || !write)
            return;
        Writer w(root_);
        write(w);
        out_.push_back({prefix_ + name, w.Result(), 0});
    }

private:
    std::string prefix_;
    Component* root_;
    std::vector<FormProperty>& out_;
};

std::string ReferenceName(const Component* c, const Component* root)
{
    std::string name = c->GetName();
    for (const Component* o = c->Owner(); o && c != root && o != root; o = o->Owner())
        name = o->GetName() + "." + name;
    return name;
}

void CollectProperties(Persistent& obj, const std::string& prefix, Component* root, int depth,
                       std::vector<FormProperty>& out)
{
    if (depth > kMaxDepth)
        throw std::logic_error("sub-objects nested too deeply to write");
    for (const PropInfo& p : obj.ClassType().Properties) {
        if (!p.Stored || !p.Readable())
            continue;
        FormValue v;
        switch (p.Kind) {
        case TypeKind::Method: continue;
        case TypeKind::Float: {
            const long double f = p.GetFloat(obj);
            if (f == 0)
                continue;  // left to "_Floats" where an object keeps zeros
            v.kind = FormValue::Kind::Float;
            v.text = FormatFloat(f, p.Float);
            break;
        }
        case TypeKind::String:
            v.kind = FormValue::Kind::String;
            v.text = p.GetStr(obj);
            if (v.text.empty())
                continue;
            break;
        case TypeKind::Class: {
            Persistent* sub = p.GetObject(obj);
            if (!sub)
                continue;
            if (auto* c = dynamic_cast<Component*>(sub)) {
                v.kind = FormValue::Kind::Ident;
                v.text = ReferenceName(c, root);
                break;
            }
            if (auto* coll = dynamic_cast<Collection*>(sub)) {
                if (coll->Count() == 0)
                    continue;
                v.kind = FormValue::Kind::Collection;
                for (int i = 0; i < coll->Count(); ++i) {
                    FormItem item;
                    CollectProperties(*coll->Items(i), "", root, depth + 1, item.properties);
                    v.collection.push_back(std::move(item));
                }
                break;
            }
            CollectProperties(*sub, prefix + p.Name + ".", root, depth + 1, out);
            continue;
        }
        default: {
            const std::int64_t o = p.GetOrd(obj);
            if (p.HasDefault && o == p.Default)
                continue;
            if (p.Kind == TypeKind::Enumeration) {
                if (o < 0 || o >= static_cast<std::int64_t>(p.Names.size()))
                    throw std::logic_error("enumeration value without a name: " + p.Name);
                v.kind = FormValue::Kind::Ident;
                v.text = p.Names[static_cast<std::size_t>(o)];
            } else if (p.Kind == TypeKind::Set) {
                v.kind = FormValue::Kind::Set;
                for (std::size_t bit = 0; bit < p.Names.size() && bit < 63; ++bit)
                    if (o & (std::int64_t{1} << bit)) {
                        FormValue e;
                        e.kind = FormValue::Kind::Ident;
                        e.text = p.Names[bit];
                        v.items.push_back(std::move(e));
                    }
            } else {
                auto it = std::find_if(p.Idents.begin(), p.Idents.end(), [&](const auto& e) { return e.second == o; });
                if (it != p.Idents.end()) {
                    v.kind = FormValue::Kind::Ident;
                    v.text = it->first;
                } else {
                    v.kind = FormValue::Kind::Integer;
                    v.integer = o;
                }
            }
        }
        }
        out.push_back({prefix + p.Name, std::move(v), 0});
    }
    WriterFiler filer(prefix, root, out);
    obj.DefineProperties(filer);
}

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

void PrintProperties(const std::vector<FormProperty>& props, int indent, std::string& out);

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

void PrintProperties(const std::vector<FormProperty>& props, int indent, std::string& out)
{
    const std::string pad(static_cast<std::size_t>(indent), ' ');
    for (const FormProperty& p : props) {
        out += pad + p.path + " = ";
        PrintValue(p.value, indent, out);
        out += '\n';
    }
}

void PrintComponent(Component& c, Component* root, int indent, std::string& out)
{
    const std::string pad(static_cast<std::size_t>(indent), ' ');
    out += pad + "object " + (c.GetName().empty() ? "" : c.GetName() + ": ") + c.ClassName() + '\n';
    std::vector<FormProperty> props;
    CollectProperties(c, "", root, 0, props);
    PrintProperties(props, indent + 2, out);
    for (int i = 0; i < c.ComponentCount(); ++i)
        PrintComponent(*c.Components(i), root, indent + 2, out);
    out += pad + "end\n";
}

}  // namespace

std::string WriteComponent(Component& root)
{
    std::string out;
    PrintComponent(root, &root, 0, out);
    return out;
}

}  // namespace kv::platform
