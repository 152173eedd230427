#pragma once
// Form descriptions: the stored text of a component tree.
//
//   object fmMain: TMainForm
//     Caption = 'Analyser'
//     Gain = 0.1
//     XAxis.MajorTicks.Step = 5
//     Options = [opA, opB]
//     Pins = (Sinks (fmMain.X.InputPin) nil)
//     Channels = <
//       item
//         Level = 3
//       end>
//     object Mixer1: TMixer
//       ...
//     end
//   end
//
// Values: integers, floats (always with a '.' or an exponent; written so
// they read back to the same bits; -INF, +INF and +NAN for the others),
// 'strings' (with '' for a quote and #n pieces for other characters),
// identifiers (dotted names allowed, nil), sets [a, b], lists ( .. ) and
// collections < item .. end >. Properties precede an object's children.
//
// Reading creates every component in stored order, with its owner the
// enclosing object, sets properties through their setters (dotted paths reach
// sub-objects; names that are not published properties go to the object's
// DefineProperties entries) and finally runs Loaded on every component read,
// root first. A malformed description raises EReadError naming the line;
// the components created so far are freed.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Classes.h"

namespace kv::platform {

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
    void SkipValue();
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

// The hook through which an object adds entries of its own.
class Filer {
public:
    using ReadProc = std::function<void(Reader&)>;
    using WriteProc = std::function<void(Writer&)>;
    virtual ~Filer() = default;
    // `hasData` says whether the writer should store the entry.
    virtual void DefineProperty(const std::string& name, const ReadProc& read, const WriteProc& write,
                                bool hasData) = 0;
};

// Text of a float that reads back to the same bits of `type`.
std::string FormatFloat(long double value, FloatType type);

// Reads a description into an existing root (its class must match the
// description's), creating the components it holds.
void ReadComponent(std::string_view text, Component& root);
// Creates the root from the class registry (owned by `owner`, may be null)
// and reads the description into it.
Component* CreateComponent(std::string_view text, Component* owner);
// Writes `root` with its properties, entries and owned components.
std::string WriteComponent(Component& root);

}  // namespace kv::platform
