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
// The value syntax and its parser are in platform/FormText.h.
//
// Reading creates every component in stored order, with its owner the
// enclosing object, sets properties through their setters (dotted paths reach
// sub-objects; names that are not published properties go to the object's
// DefineProperties entries) and finally runs Loaded on every component read,
// root first. A malformed description raises EReadError naming the line, and
// a Loaded that raises gives EReadError naming the component; either way the
// components created so far are freed (a root passed in stays, not loading).
//
// Writing stores published properties in declaration order, then the
// DefineProperties entries, then the owned components. An event bound by
// name to a method of the root is written as that name.
#include <functional>
#include <string>
#include <string_view>

#include "platform/Classes.h"
#include "platform/FormText.h"

namespace kv::platform {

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

// Reads a description into an existing root (its class must match the
// description's), creating the components it holds.
void ReadComponent(std::string_view text, Component& root);
// Creates the root from the class registry (owned by `owner`, may be null)
// and reads the description into it.
Component* CreateComponent(std::string_view text, Component* owner);
// Writes `root` with its properties, entries and owned components.
std::string WriteComponent(Component& root);

}  // namespace kv::platform
