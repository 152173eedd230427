/*
 * Turns a parsed form description into a live component tree and prints a tree back out as text.
 * ReadComponent fills an existing root and CreateComponent builds a new one; both hand the parsed
 * tree to Loader. Loader sets the properties of each object, creates child components, and defers
 * references to other components until the whole tree exists. It then runs Loaded on every
 * component, root first, and frees what it created if any step fails. WriteComponent goes the
 * other way: CollectProperties turns the stored non-default values into FormProperty entries, and
 * PrintComponent nests them in object … end blocks.
 */
#include "platform/FormDescription.h"

#include <algorithm>
#include <stdexcept>

namespace kv::platform {

// ---- Reading into objects ----------------------------------------------------------------------

namespace {

// Feeds one named entry of a description to the DefineProperties of an object. Only the first
// definition whose name matches, ignoring case, and that has a read procedure is used.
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
        // The reader must use up the whole value, so a value with extra data fails rather than
        // being half taken.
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

// Splits a dotted path into its names, so "Font.Style" becomes {"Font", "Style"}. An empty part,
// as in "a..b", ".a" or "a.", fails at `line`.
std::vector<std::string_view> SplitPath(std::string_view path, int line)
{
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const std::size_t dot = path.find('.', start);
        parts.push_back(path.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (parts.back().empty())
            FailAtLine(line, "Invalid property path " + std::string(path));
        if (dot == std::string_view::npos)
            return parts;
        start = dot + 1;
    }
}

// Gives the position of `name` in `names`, ignoring case. This position is the ordinal of an
// enumeration or the bit number of a set element; an unknown name fails.
std::int64_t IndexOfName(const std::vector<std::string>& names, std::string_view name, int line)
{
    for (std::size_t i = 0; i < names.size(); ++i)
        if (SameText(names[i], name))
            return static_cast<std::int64_t>(i);
    FailAtLine(line, "Invalid property value " + std::string(name));
}

// Holds the state of one read: the components created so far, the components waiting for Loaded,
// and the references resolved only after the tree is complete.
class Loader {
public:
    explicit Loader(Component* root) : root_(root) {}

    // Reads `node` into `c` and its children, then runs Loaded on each of
    // them; on any failure frees what it created and raises.
    void Run(Component& c, const FormObject& node, bool rootCreatedHere)
    {
        try {
            Guarded([&] { ReadObject(c, node); }, node.line);
            // References are resolved only now, so a property may name a component that is
            // described later in the text.
            for (const Fixup& f : fixups_)
                Guarded([&] { f.prop->SetObject(*f.object, Resolve(f.name, f.line)); }, f.line);
        } catch (...) {
            FreeCreated(c, rootCreatedHere);
            throw;
        }
        // The root goes first, so Loaded reaches the root and then each child in creation order.
        loaded_.insert(loaded_.begin(), {&c, node.line});
        for (const auto& [comp, line] : loaded_) {
            try {
                comp->Loaded();
            } catch (...) {
                // The tree is half started: free it all, as for a malformed description.
                const std::string name = comp->GetName().empty() ? comp->ClassName() : comp->GetName();
                FreeCreated(c, rootCreatedHere);
                try {
                    // The current exception is thrown again so its text can be added to a read
                    // error that names the component and its line.
                    throw;
                } catch (const std::exception& e) {
                    FailAtLine(line, "Loading " + name + " failed: " + e.what());
                }
            }
        }
    }

private:
    struct Fixup {
        Persistent* object;
        const PropInfo* prop;
        std::string name;
        int line;
    };

    // When the root was created here, freeing it also frees every component it owns. Otherwise
    // only the children created directly under the root are freed, last first, and their owners
    // free the deeper ones. The existing root survives but is no longer loading.
    void FreeCreated(Component& c, bool rootCreatedHere)
    {
        if (rootCreatedHere) {
            c.Free();
            return;
        }
        for (auto it = created_.rbegin(); it != created_.rend(); ++it)
            if ((*it)->Owner() == &c)
                (*it)->Free();
        c.SetLoading(false);
    }

    // Errors of the model (bad names, refused values) become read errors at `line`.
    template <class F>
    static void Guarded(F&& f, int line)
    {
        // An EReadError passes through unchanged, so the line of the innermost failing entry is
        // kept. Other platform errors get this line. Errors outside the platform's Exception
        // family are not caught here.
        try {
            f();
        } catch (const EReadError&) {
            throw;
        } catch (const Exception& e) {
            FailAtLine(line, e.what());
        }
    }

    // Properties are set before children are created, so a child's constructor already sees its
    // owner's settings.
    void ReadObject(Component& c, const FormObject& node)
    {
        for (const FormProperty& p : node.properties)
            Guarded([&] { Apply(c, p); }, p.line);
        for (const FormObject& child : node.children)
            Guarded([&] { CreateChild(c, child); }, child.line);
    }

    // Creates a child of the named class, owned by `owner`, then names it and reads its own
    // properties and children.
    void CreateChild(Component& owner, const FormObject& node)
    {
        const ClassInfo* info = FindClass(node.className);
        if (!info)
            FailAtLine(node.line, "Class " + node.className + " not found");
        if (!info->CreateComponent)
            FailAtLine(node.line, "Class " + node.className + " is not a component class");
        // This makes the component's AfterConstruction see the loading state. If construction
        // throws, the mark is cleared so it does not reach the next component made.
        detail::MarkNextComponentLoading(true);
        Component* c = nullptr;
        try {
            c = info->CreateComponent(&owner);
        } catch (...) {
            detail::MarkNextComponentLoading(false);
            throw;
        }
        // The child is recorded before SetName, so a refused name still leads to it being freed.
        created_.push_back(c);
        loaded_.push_back({c, node.line});
        c->SetLoading(true);
        c->SetName(node.name);
        ReadObject(*c, node);
    }

    // Follows each leading name of the path through a readable object property; for example
    // "Font.Size" sets Size on the object held by Font. The last name is looked up first as a
    // published property and then among the DefineProperties entries.
    void Apply(Persistent& obj, const FormProperty& p)
    {
        const auto parts = SplitPath(p.path, p.line);
        Persistent* target = &obj;
        for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
            const PropInfo* sub = target->ClassType().FindProperty(parts[i]);
            if (!sub || sub->Kind != TypeKind::Class || !sub->Readable())
                FailAtLine(p.line, "Property " + std::string(parts[i]) + " does not exist");
            target = sub->GetObject(*target);
            if (!target)
                FailAtLine(p.line, "Property " + std::string(parts[i]) + " holds no object");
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
            FailAtLine(p.line, "Property " + std::string(name) + " does not exist");
    }

    // Checks that the value's form fits the property's kind, then sets it through the property's
    // setter. Object and event properties are handled before the writable check.
    void SetValue(Persistent& obj, const PropInfo& prop, const FormValue& v, int line)
    {
        using K = FormValue::Kind;
        if (prop.Kind == TypeKind::Class) {
            SetObjectValue(obj, prop, v, line);
            return;
        }
        if (prop.Kind == TypeKind::Method) {
            if (v.kind != K::Ident || !prop.SetMethod)
                FailAtLine(line, "Invalid event handler for " + prop.Name);
            // The identifier is resolved as a method of the root component.
            prop.SetMethod(obj, *root_, v.text);  // a method of the root
            return;
        }
        if (!prop.Writable())
            FailAtLine(line, "Property " + prop.Name + " is read-only");
        switch (prop.Kind) {
            case TypeKind::Float: prop.SetFloat(obj, ParseFloat(v, prop.Float, line)); return;
            case TypeKind::String:
                if (v.kind != K::String)
                    FailAtLine(line, "String expected");
                prop.SetStr(obj, v.text);
                return;
            case TypeKind::Enumeration:
                if (v.kind != K::Ident)
                    FailAtLine(line, "Identifier expected");
                prop.SetOrd(obj, IndexOfName(prop.Names, v.text, line));
                return;
            case TypeKind::Set: {
                if (v.kind != K::Set)
                    FailAtLine(line, "Set expected");
                std::int64_t mask = 0;
                for (const FormValue& e : v.items) {
                    const std::int64_t bit = IndexOfName(prop.Names, e.text, line);
                    // Bit numbers stop at 62, so the shift stays inside a signed 64-bit value. For
                    // example, with Names {a,b,c}, the value [a, c] gives mask 1|4 = 5.
                    if (bit >= 63)
                        FailAtLine(line, "Set element out of range");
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
                    // An identifier is mapped through the property's Idents, ignoring case. The
                    // chosen value is checked against MinValue and MaxValue as an integer literal
                    // would be.
                    auto it = std::find_if(prop.Idents.begin(), prop.Idents.end(),
                                           [&](const auto& e) { return SameText(e.first, v.text); });
                    if (it == prop.Idents.end())
                        FailAtLine(line, "Invalid property value " + v.text);
                    value = it->second;
                } else {
                    FailAtLine(line, "Integer expected");
                }
                if (value < prop.MinValue || value > prop.MaxValue)
                    FailAtLine(line, "Value out of range for " + prop.Name);
                prop.SetOrd(obj, value);
            }
        }
    }

    // A collection value replaces the items of the collection that the property holds. Any other
    // value must be an identifier naming a component, or nil.
    void SetObjectValue(Persistent& obj, const PropInfo& prop, const FormValue& v, int line)
    {
        if (v.kind == FormValue::Kind::Collection) {
            auto* coll = prop.Readable() ? dynamic_cast<Collection*>(prop.GetObject(obj)) : nullptr;
            if (!coll)
                FailAtLine(line, "Property " + prop.Name + " is not a collection");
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
            FailAtLine(line, "Invalid property value");
        // nil is set at once; any other name waits as a fixup.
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
        // A leading name equal to the root's name stands for the root. The exception is a longer
        // path whose first name the root also has as a child, and there the child wins. So
        // "Form1.Button1" under root Form1 finds Button1, and a lone "Form1" gives the root.
        if (SameText(parts[0], root_->GetName()) && (parts.size() == 1 || !root_->FindComponent(parts[0])))
            i = 1;
        for (; i < parts.size(); ++i)
            if (!(c = c->FindComponent(parts[i])))
                FailAtLine(line, "Component " + name + " not found");
        return c;
    }

    Component* root_;
    std::vector<Component*> created_;
    std::vector<std::pair<Component*, int>> loaded_;  // with the line of its object
    std::vector<Fixup> fixups_;
};

const ClassInfo& RootClass(const FormObject& node)
{
    const ClassInfo* info = FindClass(node.className);
    if (!info)
        FailAtLine(node.line, "Class " + node.className + " not found");
    if (!info->CreateComponent)
        FailAtLine(node.line, "Class " + node.className + " is not a component class");
    return *info;
}

}  // namespace

// Reads `text` into an existing root, whose class must be the described class or derive from it.
// On failure the created children are freed and the root is kept, no longer loading.
void ReadComponent(std::string_view text, Component& root)
{
    const FormObject node = ParseDescription(text);
    if (!root.ClassType().InheritsFrom(RootClass(node)))
        FailAtLine(node.line, "Class " + node.className + " does not match " + root.ClassName());
    try {
        root.SetName(node.name);
    } catch (const Exception& e) {
        FailAtLine(node.line, e.what());
    }
    // Loading is set only after the class check and the naming have passed, so an early failure
    // leaves the root's state as it was.
    root.SetLoading(true);
    Loader(&root).Run(root, node, false);
}

// Builds a new root of the described class under `owner` and reads the description into it. On any
// failure the new root is freed.
Component* CreateComponent(std::string_view text, Component* owner)
{
    const FormObject node = ParseDescription(text);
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
        // Its construction has already used the loading mark, so only the new root needs freeing.
        root->Free();
        FailAtLine(node.line, e.what());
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

// Builds the dotted owner path up to the root, leaving the root out, so that Resolve can read it
// back. For example, Button1 owned by Panel1, which the root owns, gives "Panel1.Button1". The
// root itself gives just its name.
std::string ReferenceName(const Component* c, const Component* root)
{
    std::string name = c->GetName();
    for (const Component* o = c->Owner(); o && c != root && o != root; o = o->Owner())
        name = o->GetName() + "." + name;
    return name;
}

// Appends the stored properties of `obj` in class order. Values that say nothing are skipped: no
// handler, a zero float, an empty string, no object, an empty collection, or an ordinal equal to
// its default. Nested plain objects are flattened as "Prefix.Name" entries, matching the dotted
// paths that Apply reads.
void CollectProperties(Persistent& obj, const std::string& prefix, Component* root, int depth,
                       std::vector<FormProperty>& out)
{
    if (depth > kMaxFormDepth)
        throw std::logic_error("sub-objects nested too deeply to write");
    for (const PropInfo& p : obj.ClassType().Properties) {
        if (!p.Stored)
            continue;
        FormValue v;
        if (p.Kind == TypeKind::Method) {
            // GetMethod gives the name of the root's method that handles the event.
            v.text = p.GetMethod ? p.GetMethod(obj, *root) : std::string();
            if (v.text.empty())
                continue;  // no handler, or one that no method of the root names
            v.kind = FormValue::Kind::Ident;
            out.push_back({prefix + p.Name, std::move(v), 0});
            continue;
        }
        if (!p.Readable())
            continue;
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
                // The sub-object is written as dotted entries in the same list rather than as one
                // value, so nested objects add depth one level at a time up to kMaxFormDepth.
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
                    // Only the first 63 names can be bits, the same limit that reading enforces.
                    for (std::size_t bit = 0; bit < p.Names.size() && bit < 63; ++bit)
                        if (o & (std::int64_t{1} << bit)) {
                            FormValue e;
                            e.kind = FormValue::Kind::Ident;
                            e.text = p.Names[bit];
                            v.items.push_back(std::move(e));
                        }
                } else {
                    // A named constant for the value is preferred; otherwise the number is
                    // written.
                    auto it =
                        std::find_if(p.Idents.begin(), p.Idents.end(), [&](const auto& e) { return e.second == o; });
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
    // The extra stored values come after the published ones and use the same prefix.
    WriterFiler filer(prefix, root, out);
    obj.DefineProperties(filer);
}

// Writes "object Name: Class", or "object Class" when the component has no name. Its properties
// follow, indented two more spaces, then its owned components in the same way, then "end".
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

// The root is also the base for reference names and for resolving event handlers.
std::string WriteComponent(Component& root)
{
    std::string out;
    PrintComponent(root, &root, 0, out);
    return out;
}

}  // namespace kv::platform
