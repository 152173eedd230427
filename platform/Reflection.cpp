/*
 * Implements ASCII case-insensitive name comparison, the property and class record lookups, the
 * steps of ClassBuilder that do not depend on the class, and a process-wide registry from class
 * name to record. Begin, BaseProperty, Publish and Finish are called in that order while one
 * record is built. The registry is a map ordered ignoring case and guarded by a mutex.
 */
#include "platform/Reflection.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>

namespace kv::platform {

namespace {
// Only A to Z are lowered; other bytes, including UTF-8, compare as they are.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

struct NameLess {
    // Ordering by CompareText makes names that differ only in ASCII case the same key.
    bool operator()(const std::string& a, const std::string& b) const { return CompareText(a, b) < 0; }
};
struct Registry {
    std::mutex lock;
    std::map<std::string, const ClassInfo*, NameLess> classes;
};
Registry& Classes()
{
    // Built on first use, so it exists even when another static initializer registers a class.
    static Registry r;
    return r;
}
}  // namespace

bool SameText(std::string_view a, std::string_view b) { return CompareText(a, b) == 0; }

int CompareText(std::string_view a, std::string_view b)
{
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        // Compared as unsigned char, so bytes above 127 sort after ASCII.
        const auto ca = static_cast<unsigned char>(Lower(a[i])), cb = static_cast<unsigned char>(Lower(b[i]));
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    // With an equal prefix the shorter name comes first: "Tab" sorts before "table".
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

PropInfo::PropInfo() = default;
PropInfo::PropInfo(const PropInfo&) = default;
PropInfo::PropInfo(PropInfo&&) noexcept = default;
PropInfo& PropInfo::operator=(const PropInfo&) = default;
PropInfo& PropInfo::operator=(PropInfo&&) noexcept = default;
PropInfo::~PropInfo() = default;

ClassInfo::ClassInfo() = default;
ClassInfo::ClassInfo(const ClassInfo&) = default;
ClassInfo::ClassInfo(ClassInfo&&) noexcept = default;
ClassInfo& ClassInfo::operator=(const ClassInfo&) = default;
ClassInfo& ClassInfo::operator=(ClassInfo&&) noexcept = default;
ClassInfo::~ClassInfo() = default;

PropOptions::PropOptions() = default;
PropOptions::PropOptions(const PropOptions&) = default;
PropOptions::PropOptions(PropOptions&&) noexcept = default;
PropOptions& PropOptions::operator=(const PropOptions&) = default;
PropOptions& PropOptions::operator=(PropOptions&&) noexcept = default;
PropOptions::~PropOptions() = default;

bool PropInfo::Readable() const
{
    switch (Kind) {
        case TypeKind::Float: return static_cast<bool>(GetFloat);
        case TypeKind::String: return static_cast<bool>(GetStr);
        case TypeKind::Class: return static_cast<bool>(GetObject);
        case TypeKind::Method: return false;
        // Integer, Enumeration, Set and Int64 all go through GetOrd.
        default: return static_cast<bool>(GetOrd);
    }
}

bool PropInfo::Writable() const
{
    switch (Kind) {
        case TypeKind::Float: return static_cast<bool>(SetFloat);
        case TypeKind::String: return static_cast<bool>(SetStr);
        case TypeKind::Class: return static_cast<bool>(SetObject);
        case TypeKind::Method: return false;
        default: return static_cast<bool>(SetOrd);
    }
}

const PropInfo* ClassInfo::FindProperty(std::string_view name) const
{
    // Linear scan returning the first name equal ignoring case.
    for (const auto& p : Properties)
        if (SameText(p.Name, name))
            return &p;
    return nullptr;
}

const MethodInfo* ClassInfo::FindMethod(std::string_view name) const
{
    for (const auto& m : Methods)
        if (SameText(m.Name, name))
            return &m;
    return nullptr;
}

bool ClassInfo::InheritsFrom(const ClassInfo& other) const
{
    // The walk starts at this record, so a class inherits from itself.
    for (const ClassInfo* c = this; c; c = c->Parent)
        if (c == &other)
            return true;
    return false;
}

void detail::Begin(ClassInfo& info, std::string name, const ClassInfo& parent)
{
    info.Name = std::move(name);
    info.Parent = &parent;
    // The descendant starts with the parent's properties and methods first, so the parent must be
    // built before it.
    info.Properties = parent.Properties;
    info.Methods = parent.Methods;
}

PropInfo detail::BaseProperty(std::string name, PropOptions& o)
{
    PropInfo p;
    p.Name = std::move(name);
    // The strings are moved out of o, so o is left without its type name, names and idents.
    p.TypeName = std::move(o.TypeName);
    p.HasDefault = o.HasDefault;
    p.Default = o.Default;
    p.Stored = o.Stored;
    p.Names = std::move(o.Names);
    p.Idents = std::move(o.Idents);
    return p;
}

void detail::Publish(ClassInfo& info, PropInfo prop)
{
    // A descendant re-publishing a property replaces it in place.
    for (auto& p : info.Properties)
        if (SameText(p.Name, prop.Name)) {
            // Replacing in place keeps the inherited declaration order.
            p = std::move(prop);
            return;
        }
    info.Properties.push_back(std::move(prop));
}

void detail::Finish(ClassInfo& info)
{
    // The pointers lead into this record's Properties, so they hold only while Properties is not
    // changed after Finish.
    info.SortedProperties.clear();
    for (const auto& p : info.Properties)
        info.SortedProperties.push_back(&p);
    // Stable, so names that compare equal keep their declaration order.
    std::stable_sort(info.SortedProperties.begin(), info.SortedProperties.end(),
                     [](const PropInfo* a, const PropInfo* b) { return CompareText(a->Name, b->Name) < 0; });
}

void RegisterClass(const ClassInfo& info)
{
    Registry& r = Classes();
    std::lock_guard guard(r.lock);
    // A name already registered, in any case, is replaced; only the address is kept, so the record
    // must outlive its registration.
    r.classes[info.Name] = &info;
}

const ClassInfo* FindClass(std::string_view name)
{
    Registry& r = Classes();
    std::lock_guard guard(r.lock);
    auto it = r.classes.find(std::string(name));
    return it == r.classes.end() ? nullptr : it->second;
}

}  // namespace kv::platform
