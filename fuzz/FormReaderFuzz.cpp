// Reads arbitrary bytes as a form description. Reading either fails with a
// read error or yields a tree that writes out, reads back and writes out
// the same text; anything else (a crash, a sanitizer report, another
// exception, a different text) is a finding.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/FormDescription.h"
#include "tests/framework/FormFixtures.h"

using namespace kv::platform;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool registered = (RegisterFixtureClasses(), true);
    (void)registered;
    TTestComponent::log.clear();

    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Owned<Component> root;
    try {
        root.reset(CreateComponent(text, nullptr));
    } catch (const EReadError&) {
        if (TTestComponent::live != 0)
            std::abort();  // a failed read left components behind
        return 0;
    }
    const std::string written = WriteComponent(*root);
    Owned<Component> again(CreateComponent(written, nullptr));
    if (WriteComponent(*again) != written)
        std::abort();
    return 0;
}
