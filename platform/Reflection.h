#pragma once
// Reflection of model classes: the records of published properties and
// event methods, the class records built from them, the registry that finds
// a class by name, and ClassBuilder, which builds a class record from member
// functions. The objects these records describe are in platform/Classes.h.
//
// Class records are built once (usually in a function-local static) and
// never change afterwards; the registry may be used from any thread.
#include <any>
#include <cstdint>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/Errors.h"

namespace kv::platform {

class Persistent;
class Component;
class Collection;
class CollectionItem;

// Defined with the object model (platform/Classes.h).
template <class T, class... Args>
T* Construct(Args&&... args);

// ASCII case-insensitive comparison of names.
bool SameText(std::string_view a, std::string_view b);
int CompareText(std::string_view a, std::string_view b);

enum class TypeKind { Integer, Enumeration, Set, Float, Int64, String, Class, Method };
enum class FloatType { Single, Double, Extended };

// One published property. Ordinal kinds (Integer, Enumeration, Set) and
// Int64 go through GetOrd/SetOrd, floats through GetFloat/SetFloat with
// long double as an exact carrier for every float type.
struct PropInfo {
    std::string Name;
    TypeKind Kind = TypeKind::Integer;
    std::string TypeName;
    FloatType Float = FloatType::Double;
    std::int64_t MinValue = 0, MaxValue = 0;  // range of ordinal values
    bool HasDefault = false;                  // ordinals: written only when not Default
    std::int64_t Default = 0;
    bool Stored = true;
    std::vector<std::string> Names;                            // enumeration values / set elements, in order
    std::vector<std::pair<std::string, std::int64_t>> Idents;  // named integer values
    // Class kind: the declared class (looked up when needed: a class may hold
    // an object of its own class).
    const struct ClassInfo& (*ObjectClass)() = nullptr;

    std::function<std::int64_t(const Persistent&)> GetOrd;
    std::function<void(Persistent&, std::int64_t)> SetOrd;
    std::function<long double(const Persistent&)> GetFloat;
    std::function<void(Persistent&, long double)> SetFloat;
    std::function<std::string(const Persistent&)> GetStr;
    std::function<void(Persistent&, const std::string&)> SetStr;
    std::function<Persistent*(const Persistent&)> GetObject;
    std::function<void(Persistent&, Persistent*)> SetObject;
    // Method kind: binds the event of `obj` to the method of `root` named
    // `method` (EConvertError when there is none with the event's signature).
    std::function<void(Persistent& obj, Persistent& root, const std::string& method)> SetMethod;
    // Method kind: the name of the method of `root` that the event of `obj`
    // was bound to by SetMethod; empty when it holds nothing, a handler set
    // by code, or a method of another root.
    std::function<std::string(const Persistent& obj, const Persistent& root)> GetMethod;

    // Out of line (Reflection.cpp): inline, these copies of a dozen
    // std::functions were compiled again in every unit that registers a class.
    PropInfo();
    PropInfo(const PropInfo&);
    PropInfo(PropInfo&&) noexcept;
    PropInfo& operator=(const PropInfo&);
    PropInfo& operator=(PropInfo&&) noexcept;
    ~PropInfo();

    bool Readable() const;
    bool Writable() const;
};

// A method that form descriptions can name as an event handler. Binder
// holds a std::function<std::function<Sig>(Persistent& self)>.
struct MethodInfo {
    std::string Name;
    std::any Binder;
};

struct ClassInfo {
    std::string Name;
    const ClassInfo* Parent = nullptr;
    Component* (*CreateComponent)(Component* owner) = nullptr;  // null: not creatable by name
    CollectionItem* (*CreateItem)(Collection* collection) = nullptr;
    std::vector<PropInfo> Properties;               // inherited first, in declaration order
    std::vector<const PropInfo*> SortedProperties;  // by name, ignoring ASCII case
    std::vector<MethodInfo> Methods;                // inherited first

    // Out of line, as PropInfo's.
    ClassInfo();
    ClassInfo(const ClassInfo&);
    ClassInfo(ClassInfo&&) noexcept;
    ClassInfo& operator=(const ClassInfo&);
    ClassInfo& operator=(ClassInfo&&) noexcept;
    ~ClassInfo();

    const PropInfo* FindProperty(std::string_view name) const;  // ignoring ASCII case
    const MethodInfo* FindMethod(std::string_view name) const;  // ignoring ASCII case
    bool InheritsFrom(const ClassInfo& other) const;
};

// Class registry: registered classes are found by name (ignoring case).
void RegisterClass(const ClassInfo& info);
const ClassInfo* FindClass(std::string_view name);

// Declares the class information of a model class; put it in a public section.
#define KV_DECLARE_CLASS()                                     \
    static const ::kv::platform::ClassInfo& StaticClassInfo(); \
    const ::kv::platform::ClassInfo& ClassType() const override { return StaticClassInfo(); }

// Extra options of a property registration.
struct PropOptions {
    std::string TypeName;  // e.g. "TDateTime", "TColor"; derived from the C++ type when empty
    bool HasDefault = false;
    std::int64_t Default = 0;
    bool Stored = true;
    std::vector<std::string> Names;  // enumerations and sets
    std::vector<std::pair<std::string, std::int64_t>> Idents;

    // Out of line, as PropInfo's.
    PropOptions();
    PropOptions(const PropOptions&);
    PropOptions(PropOptions&&) noexcept;
    PropOptions& operator=(const PropOptions&);
    PropOptions& operator=(PropOptions&&) noexcept;
    ~PropOptions();
};
inline PropOptions DefaultValue(std::int64_t v)
{
    PropOptions o;
    o.HasDefault = true;
    o.Default = v;
    return o;
}
// A published enumeration's options: its value names in order, its default
// and its type name (empty: derived from the C++ type). Enumerations with a
// TQDEnumTypeInfo use QDEnumOptions (framework/components/QDFilterTypes.h) instead.
inline PropOptions EnumValues(std::vector<std::string> names, std::int64_t def, std::string typeName = {})
{
    PropOptions o = DefaultValue(def);
    o.Names = std::move(names);
    o.TypeName = std::move(typeName);
    return o;
}

// ---- Property registration ------------------------------------------------------

namespace detail {
// An event handler bound by name to a method of a root object: remembers the
// method and the root, so that the event can be written back as that name.
template <class Sig>
struct NamedHandler;
template <class R, class... A>
struct NamedHandler<R(A...)> {
    std::string method;
    const Persistent* root = nullptr;
    std::function<R(A...)> call;
    R operator()(A... args) const { return call(std::forward<A>(args)...); }
};
template <class T>
constexpr const char* OrdinalTypeName()
{
    if constexpr (std::is_same_v<T, bool>)
        return "Boolean";
    else if constexpr (std::is_same_v<T, std::int8_t>)
        return "ShortInt";
    else if constexpr (std::is_same_v<T, std::uint8_t>)
        return "Byte";
    else if constexpr (std::is_same_v<T, std::int16_t>)
        return "SmallInt";
    else if constexpr (std::is_same_v<T, std::uint16_t>)
        return "Word";
    else if constexpr (std::is_same_v<T, std::int32_t>)
        return "Integer";
    else if constexpr (std::is_same_v<T, std::uint32_t>)
        return "Cardinal";
    else if constexpr (std::is_same_v<T, char16_t>)
        return "Char";
    else
        return "Int64";
}
template <class T>
constexpr FloatType FloatTypeOf()
{
    if constexpr (std::is_same_v<T, float>)
        return FloatType::Single;
    else if constexpr (std::is_same_v<T, double>)
        return FloatType::Double;
    else
        return FloatType::Extended;
}
// Calls a getter member or reads a data member.
template <class C, class G>
decltype(auto) Get(const Persistent& obj, G g)
{
    return std::invoke(g, static_cast<const C&>(obj));
}
template <class C, class S, class V>
void Set(Persistent& obj, S s, V&& v)
{
    std::invoke(s, static_cast<C&>(obj), std::forward<V>(v));
}
// The parts of ClassBuilder that do not depend on its class, compiled once.
void Begin(ClassInfo& info, std::string name, const ClassInfo& parent);
PropInfo BaseProperty(std::string name, PropOptions& o);
void Publish(ClassInfo& info, PropInfo prop);
void Finish(ClassInfo& info);
}  // namespace detail

// Builds the class information of C (parent first). Getters are const member
// functions; setters are member functions taking the value (any result is
// ignored); pass nullptr for a read-only property.
template <class C>
class ClassBuilder {
public:
    ClassBuilder(std::string name, const ClassInfo& parent)
    {
        detail::Begin(info_, std::move(name), parent);
        if constexpr (std::is_base_of_v<Component, C> && std::is_constructible_v<C, Component*>)
            info_.CreateComponent = [](Component* owner) -> Component* { return Construct<C>(owner); };
        if constexpr (std::is_base_of_v<CollectionItem, C> && std::is_constructible_v<C, Collection*>)
            info_.CreateItem = [](Collection* c) -> CollectionItem* { return Construct<C>(c); };
    }

    // Integers, Booleans, floats, strings and object pointers, by their C++ type.
    template <class T, class S>
    ClassBuilder& Property(std::string name, T (C::*get)() const, S set, PropOptions o = {})
    {
        using V = std::remove_cvref_t<T>;
        PropInfo p = Base(std::move(name), o);
        if constexpr (std::is_same_v<V, bool>) {
            p.Kind = TypeKind::Enumeration;
            if (p.Names.empty())
                p.Names = {"False", "True"};
            Ordinal<V>(p, get, set);
        } else if constexpr (std::is_integral_v<V>) {
            p.Kind = sizeof(V) == 8 ? TypeKind::Int64 : TypeKind::Integer;
            Ordinal<V>(p, get, set);
        } else if constexpr (std::is_enum_v<V>) {
            p.Kind = TypeKind::Enumeration;
            Ordinal<V>(p, get, set);
            p.MaxValue = static_cast<std::int64_t>(p.Names.size()) - 1;
        } else if constexpr (std::is_floating_point_v<V>) {
            p.Kind = TypeKind::Float;
            p.Float = detail::FloatTypeOf<V>();
            if (p.TypeName.empty())
                p.TypeName = std::is_same_v<V, float> ? "Single" : std::is_same_v<V, double> ? "Double" : "Extended";
            p.GetFloat = [get](const Persistent& obj) { return static_cast<long double>(detail::Get<C>(obj, get)); };
            if constexpr (!std::is_null_pointer_v<S>)
                p.SetFloat = [set](Persistent& obj, long double v) { detail::Set<C>(obj, set, static_cast<V>(v)); };
        } else if constexpr (std::is_same_v<V, std::string>) {
            p.Kind = TypeKind::String;
            if (p.TypeName.empty())
                p.TypeName = "string";
            p.GetStr = [get](const Persistent& obj) { return std::string(detail::Get<C>(obj, get)); };
            if constexpr (!std::is_null_pointer_v<S>)
                p.SetStr = [set](Persistent& obj, const std::string& v) { detail::Set<C>(obj, set, v); };
        } else {
            static_assert(std::is_pointer_v<V>, "unsupported property type");
            using O = std::remove_cv_t<std::remove_pointer_t<V>>;
            static_assert(std::is_base_of_v<Persistent, O>, "object properties hold model objects");
            p.Kind = TypeKind::Class;
            p.ObjectClass = &O::StaticClassInfo;
            p.GetObject = [get](const Persistent& obj) -> Persistent* { return detail::Get<C>(obj, get); };
            if constexpr (!std::is_null_pointer_v<S>)
                p.SetObject = [set](Persistent& obj, Persistent* v) {
                    O* typed = dynamic_cast<O*>(v);
                    if (v && !typed)
                        throw EConvertError("Invalid property value");
                    detail::Set<C>(obj, set, typed);
                };
        }
        detail::Publish(info_, std::move(p));
        return *this;
    }

    // A set of enumeration values held as a bit mask (bit i = element i).
    template <class T, class S>
    ClassBuilder& SetProperty(std::string name, T (C::*get)() const, S set, std::vector<std::string> names,
                              std::string typeName = "")
    {
        PropOptions o;
        o.Names = std::move(names);
        o.TypeName = std::move(typeName);
        PropInfo p = Base(std::move(name), o);
        p.Kind = TypeKind::Set;
        Ordinal<std::remove_cvref_t<T>>(p, get, set);
        detail::Publish(info_, std::move(p));
        return *this;
    }

    // An event property held in a std::function field: a form description
    // may name a method of its root as the handler, and such a handler is
    // written back by that name; events are never copied.
    template <class Sig>
    ClassBuilder& Event(std::string name, std::function<Sig> C::*field, std::string typeName = "TNotifyEvent")
    {
        PropInfo p;
        p.Name = std::move(name);
        p.Kind = TypeKind::Method;
        p.TypeName = std::move(typeName);
        // `root` is generic so that its class is looked up where the object model is complete.
        p.SetMethod = [field](Persistent& obj, auto& root, const std::string& method) {
            using Binder = std::function<std::function<Sig>(Persistent&)>;
            const MethodInfo* m = root.ClassType().FindMethod(method);
            if (!m)
                throw EConvertError("Method " + method + " not found");
            const Binder* bind = std::any_cast<Binder>(&m->Binder);
            if (!bind)
                throw EConvertError("Method " + method + " does not fit the event");
            static_cast<C&>(obj).*field = detail::NamedHandler<Sig>{m->Name, &root, (*bind)(root)};
        };
        p.GetMethod = [field](const Persistent& obj, const Persistent& root) {
            const auto* named = (static_cast<const C&>(obj).*field).template target<detail::NamedHandler<Sig>>();
            return named && named->root == &root ? named->method : std::string();
        };
        detail::Publish(info_, std::move(p));
        return *this;
    }

    // A method of C that events can name, with the event's signature Sig.
    template <class Sig, class M>
    ClassBuilder& Method(std::string name, M member)
    {
        std::function<std::function<Sig>(Persistent&)> binder = [member](Persistent& self) {
            C* c = &static_cast<C&>(self);
            return std::function<Sig>([c, member](auto&&... args) -> decltype(auto) {
                return std::invoke(member, *c, std::forward<decltype(args)>(args)...);
            });
        };
        info_.Methods.push_back({std::move(name), std::move(binder)});
        return *this;
    }

    // An inherited property with this class' default; its accessors and
    // options stay the parent's.
    ClassBuilder& Default(std::string_view name, std::int64_t def)
    {
        for (PropInfo& p : info_.Properties)
            if (p.Name == name) {
                p.HasDefault = true;
                p.Default = def;
                return *this;
            }
        throw std::invalid_argument("no inherited property " + std::string(name));
    }

    ClassInfo Build()
    {
        detail::Finish(info_);
        return std::move(info_);
    }

private:
    static PropInfo Base(std::string name, PropOptions& o) { return detail::BaseProperty(std::move(name), o); }
    template <class V, class G, class S>
    static void Ordinal(PropInfo& p, G get, S set)
    {
        if (p.TypeName.empty())
            p.TypeName = detail::OrdinalTypeName<V>();
        if constexpr (std::is_enum_v<V>) {
            p.MinValue = 0;
        } else {
            p.MinValue = static_cast<std::int64_t>(std::numeric_limits<V>::min());
            p.MaxValue = std::numeric_limits<V>::max() > static_cast<std::uint64_t>(INT64_MAX)
                             ? INT64_MAX
                             : static_cast<std::int64_t>(std::numeric_limits<V>::max());
        }
        if (p.Kind == TypeKind::Set) {
            p.MinValue = 0;
            p.MaxValue = p.Names.size() >= 63 ? INT64_MAX : (std::int64_t{1} << p.Names.size()) - 1;
        }
        p.GetOrd = [get](const Persistent& obj) { return static_cast<std::int64_t>(detail::Get<C>(obj, get)); };
        if constexpr (!std::is_null_pointer_v<S>)
            p.SetOrd = [set](Persistent& obj, std::int64_t v) { detail::Set<C>(obj, set, static_cast<V>(v)); };
    }

    ClassInfo info_;
};

}  // namespace kv::platform
