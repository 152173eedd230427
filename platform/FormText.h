#pragma once
// The text syntax of form descriptions (see platform/FormDescription.h for
// what the text describes): the lexer and parser that turn a description
// into a tree of parsed values, the float text, the value reader and writer
// that DefineProperties entries use, and the printer of parsed values.
//
// Values: integers, floats (always with a '.' or an exponent; written so
// they read back to the same bits; -INF, +INF and +NAN for the others),
// 'strings' (with '' for a quote and #n pieces for other characters),
// identifiers (dotted names allowed, nil), sets [a, b], lists ( .. ) and
// collections < item .. end >. Properties precede an object's children.
// Every syntax error raises EReadError naming the line.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Reflection.h"

namespace kv::platform {

// Objects, lists and collections nested in one another.
constexpr int kMaxFormDepth = 64;

// Raises EReadError for `line` of the description.
[[noreturn]] void FailAtLine(int line, const std::string& message);

struct FormItem;

// One parsed value.
struct FormValue {
    enum class Kind { Integer, Float, String, Ident, Set, List, Collection };
    Kind kind = Kind::Ident;
    int line = 0;
    std::int64_t integer = 0;
    std::string text;                  // float token, string contents, identifier
    std::vector<FormValue> items;      // list elements; set elements as identifiers
    std::vector<FormItem> collection;  // collection items
};

struct FormProperty {
    std::string path;
    FormValue value;
    int line = 0;
};

struct FormItem {
    std::vector<FormProperty> properties;
    int line = 0;
};

// Reads one value of a DefineProperties entry, in stored order.
class Reader {
public:
    Reader(const FormValue& value, Component* root);

    // The kind of the next value; EReadError at the end of a list.
    FormValue::Kind NextValue() const;
    bool EndOfList() const;  // inside a list: no further element
    void ReadListBegin();
    void ReadListEnd();
    std::string ReadIdent();
    std::string ReadString();
    std::int32_t ReadInteger();
    std::int64_t ReadInt64();
    long double ReadFloat(FloatType type);
    double ReadDouble() { return static_cast<double>(ReadFloat(FloatType::Double)); }
    bool ReadBoolean();
    bool AtEnd() const;  // the whole value has been read

    Component* Root() const { return root_; }
    int Line() const;
    [[noreturn]] void Error(const std::string& message) const;

private:
    const FormValue& Take(FormValue::Kind kind, const char* expected);
    struct Level {
        const std::vector<FormValue>* items;
        std::size_t next;
        int line;
    };
    const FormValue* top_;
    bool topRead_ = false;
    std::vector<Level> levels_;
    Component* root_;
};

// Writes one value of a DefineProperties entry.
class Writer {
public:
    explicit Writer(Component* root) : root_(root) {}
    void WriteListBegin();
    void WriteListEnd();
    void WriteIdent(std::string_view ident);
    void WriteString(std::string_view text);
    void WriteInteger(std::int64_t value);
    void WriteFloat(long double value, FloatType type);
    void WriteDouble(double value) { WriteFloat(value, FloatType::Double); }
    void WriteBoolean(bool value) { WriteIdent(value ? "True" : "False"); }

    Component* Root() const { return root_; }
    // The value written (exactly one top-level value is expected).
    const FormValue& Result() const;

private:
    void Append(FormValue v);
    std::vector<FormValue> done_;
    std::vector<FormValue> open_;
    Component* root_;
};

// One parsed object: its header, its properties and its child objects.
struct FormObject {
    std::string name, className;
    int line = 0;
    std::vector<FormProperty> properties;
    std::vector<FormObject> children;
};

// Parses a whole description (one object).
FormObject ParseDescription(std::string_view text);

// The value of a float or integer token as `type`; EReadError at `line`
// when it is neither or out of the type's range.
long double ParseFloat(const FormValue& value, FloatType type, int line);

// Text of a float that reads back to the same bits of `type`.
std::string FormatFloat(long double value, FloatType type);

// Prints properties one a line, indented by `indent` spaces.
void PrintProperties(const std::vector<FormProperty>& props, int indent, std::string& out);

}  // namespace kv::platform
