// Start-up binding through a fake loader: which entry takes which address.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "primitives/HCBasicDispatcher.h"
#include "primitives/HCDispatcher.h"
#include "primitives/LibraryLoader.h"
#include "primitives/PrimitiveLibrary.h"
#include "primitives/QDBasicDispatcher.h"
#include "primitives/QDNormDispatcher.h"
#include "primitives/QDScopeDispatcher.h"
#include "primitives/ZKIPPSLoader.h"

namespace {

using kv::primitives::PrimitiveEntryInfo;

// Put in place of the core library's CPU-type query, so a result of 42 shows the bound entry
// answered rather than the built-in.
std::uint8_t FakeCpuType() { return 42; }

// Libraries by file name; each exports the listed names (or every name) at
// distinct fake addresses, and the loader logs opens and closes.
class FakeLoader : public kv::primitives::LibraryLoader {
public:
    // A fake library, whose address in the map is the handle Open returns; each exported name owns
    // a char whose address serves as that symbol's distinct address.
    struct Library {
        std::string file;
        bool exportsEverything = false;
        std::map<std::string, char> symbols;  // an address per exported name
        // Names answered with a chosen address before the symbols are consulted, so a real
        // function can be exported.
        std::map<std::string, void*> overrides;
    };

    // Creates the library on first use or returns the existing one; std::map nodes do not move, so
    // the reference and any handle stay valid as more files are added.
    Library& Add(const std::string& file)
    {
        auto& lib = libraries[file];
        lib.file = file;
        return lib;
    }

    // Every attempt is logged, found or not; an unknown file yields null, which start-up treats as
    // a missing library.
    void* Open(const char* fileName) override
    {
        log.push_back(std::string("open ") + fileName);
        auto it = libraries.find(fileName);
        return it == libraries.end() ? nullptr : &it->second;
    }
    void* Symbol(void* library, const char* name) override
    {
        auto* lib = static_cast<Library*>(library);
        if (auto o = lib->overrides.find(name); o != lib->overrides.end())
            return o->second;
        // Lookup inserts the name on first request, so each name gets its own stable address and
        // the map afterwards records exactly which names were asked for.
        if (lib->exportsEverything)
            return &lib->symbols[name];
        auto it = lib->symbols.find(name);
        return it == lib->symbols.end() ? nullptr : &it->second;
    }
    void Close(void* library) override { log.push_back("close " + static_cast<Library*>(library)->file); }

    // Throws through at() unless the name was declared or already looked up.
    const void* AddressOf(const std::string& file, const std::string& name)
    {
        return &libraries.at(file).symbols.at(name);
    }

    std::map<std::string, Library> libraries;
    std::vector<std::string> log;
};

// Joins the five tables' descriptions in order so a test can check every entry in one loop.
std::vector<PrimitiveEntryInfo> AllEntries()
{
    std::vector<PrimitiveEntryInfo> all;
    for (auto part : {DescribeQDBasicPrimitives(), DescribeQDNormPrimitives(), DescribeHCBasicPrimitives(),
                      DescribeHCPrimitives(), DescribeQDScopePrimitives()})
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Each test starts from a reset library bound through its own fake loader, and the loader is
// detached before the fixture and its loader are destroyed.
class Binding : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetPrimitiveLibraryForTesting();
        kv::primitives::SetLibraryLoader(&loader);
    }
    void TearDown() override
    {
        ResetPrimitiveLibraryForTesting();
        kv::primitives::SetLibraryLoader(nullptr);
    }
    FakeLoader loader;
};

// Every table with its entry count; without outside libraries every entry
// holds its built-in, and only the SVD entry has none.
TEST_F(Binding, WithoutLibrariesEveryEntryHoldsItsBuiltin)
{
    // No library was added, so every open fails.
    StartPrimitiveLibrary();
    const struct {
        const char* table;
        std::vector<PrimitiveEntryInfo> entries;
        std::size_t count;
    } tables[] = {
        {"QDBasic", DescribeQDBasicPrimitives(), 167}, {"QDNorm", DescribeQDNormPrimitives(), 1},
        {"HCBasic", DescribeHCBasicPrimitives(), 37},  {"HC", DescribeHCPrimitives(), 32},
        {"QDScope", DescribeQDScopePrimitives(), 9},
    };
    for (const auto& t : tables) {
        SCOPED_TRACE(t.table);
        EXPECT_EQ(t.entries.size(), t.count);
        for (const auto& e : t.entries) {
            if (std::strcmp(e.name, "ippsSVD_64f_D2L") == 0)
                EXPECT_EQ(e.builtin, nullptr);
            else
                EXPECT_NE(e.builtin, nullptr) << e.name << " has no built-in";
            EXPECT_EQ(e.bound, e.builtin) << e.name;
        }
    }
    // The first and last names pin the order of the QDBasic table.
    EXPECT_STREQ(DescribeQDBasicPrimitives().front().name, "ippsConjCcs_64fc_I");
    EXPECT_STREQ(DescribeQDBasicPrimitives().back().name, "ippsSVD_64f_D2L");
    // Without the core library the CPU-type query is answered by its built-in, which gives 0.
    EXPECT_EQ(ippGetCpuType(), 0);
    // Start-up tries these four files once each in this order; nothing was opened, so nothing is
    // closed.
    const std::vector<std::string> opens = {"open libipps-5.1.so", "open libippcore-5.1.so", "open libippi-5.1.so",
                                            "open libippcc-5.1.so"};
    EXPECT_EQ(loader.log, opens);
}

TEST_F(Binding, ALibraryLackingNamesLeavesOnlyThoseOnTheirBuiltins)
{
    // Inserting a name gives it an address; every other name looked up in this library comes back
    // null.
    auto& s = loader.Add("libipps-5.1.so");
    s.symbols["ippsAdd_64f"];
    s.symbols["ippsFFTFwd_RToCCS_64f"];
    StartPrimitiveLibrary();
    const void* add = loader.AddressOf("libipps-5.1.so", "ippsAdd_64f");
    const void* fft = loader.AddressOf("libipps-5.1.so", "ippsFFTFwd_RToCCS_64f");
    EXPECT_EQ(reinterpret_cast<const void*>(QDBasicPrimitives.ippsAdd_64f), add);
    // An entry standing in two tables is bound in each.
    EXPECT_EQ(reinterpret_cast<const void*>(QDBasicPrimitives.ippsFFTFwd_RToCCS_64f), fft);
    EXPECT_EQ(reinterpret_cast<const void*>(HCPrimitives.ippsFFTFwd_RToCCS_64f), fft);
    for (const auto& e : AllEntries()) {
        if (std::strcmp(e.name, "ippsAdd_64f") == 0 || std::strcmp(e.name, "ippsFFTFwd_RToCCS_64f") == 0)
            continue;
        EXPECT_EQ(e.bound, e.builtin) << e.name;
    }
}

// With no image library present, the image name is found in the colour conversion library, and
// both tables that hold it get the same address.
TEST_F(Binding, ImageNamesFallBackToTheColourConversionLibrary)
{
    loader.Add("libippcc-5.1.so").symbols["ippiSet_8u_C4R"];
    StartPrimitiveLibrary();
    const void* set = loader.AddressOf("libippcc-5.1.so", "ippiSet_8u_C4R");
    EXPECT_EQ(reinterpret_cast<const void*>(QDBasicPrimitives.ippiSet_8u_C4R), set);
    EXPECT_EQ(reinterpret_cast<const void*>(QDScopePrimitives.ippiSet_8u_C4R), set);
}

// The image library exports only the fill, so the fill comes from it while the copy falls through
// to the colour conversion library that exports everything.
TEST_F(Binding, ImageLibraryComesBeforeColourConversion)
{
    loader.Add("libippi-5.1.so").symbols["ippiSet_8u_C4R"];
    loader.Add("libippcc-5.1.so").exportsEverything = true;
    StartPrimitiveLibrary();
    EXPECT_EQ(reinterpret_cast<const void*>(QDBasicPrimitives.ippiSet_8u_C4R),
              loader.AddressOf("libippi-5.1.so", "ippiSet_8u_C4R"));
    EXPECT_EQ(reinterpret_cast<const void*>(QDBasicPrimitives.ippiCopy_32s_C1R),
              loader.AddressOf("libippcc-5.1.so", "ippiCopy_32s_C1R"));
    // The SVD entry is looked up like an image primitive.
    EXPECT_EQ(reinterpret_cast<const void*>(QDBasicPrimitives.ippsSVD_64f_D2L),
              loader.AddressOf("libippcc-5.1.so", "ippsSVD_64f_D2L"));
}

// Every library exports every name and the core library answers the CPU-type query with
// FakeCpuType. Every entry then gets an outside address except HCBasicDivC8uEntry, which stays on
// its built-in; the count of zero shows its name was never even looked up.
TEST_F(Binding, EveryLibraryPresentStillKeepsTheDivideByConstantBuiltin)
{
    for (const char* f : {"libipps-5.1.so", "libippcore-5.1.so", "libippi-5.1.so", "libippcc-5.1.so"})
        loader.Add(f).exportsEverything = true;
    loader.libraries["libippcore-5.1.so"].overrides["ippGetCpuType"] = reinterpret_cast<void*>(&FakeCpuType);
    StartPrimitiveLibrary();
    EXPECT_EQ(ippGetCpuType(), 42);
    for (const auto& e : AllEntries()) {
        if (std::strcmp(e.name, "HCBasicDivC8uEntry") == 0) {
            EXPECT_EQ(e.bound, e.builtin);
        } else {
            EXPECT_NE(e.bound, nullptr) << e.name;
            EXPECT_NE(e.bound, e.builtin) << e.name;
        }
    }
    EXPECT_EQ(loader.libraries["libipps-5.1.so"].symbols.count("HCBasicDivC8uEntry"), 0u);
}

TEST_F(Binding, ShutDownUnloadsInReverseKeepsCoreAndLeavesTables)
{
    for (const char* f : {"libipps-5.1.so", "libippcore-5.1.so", "libippi-5.1.so", "libippcc-5.1.so"})
        loader.Add(f).exportsEverything = true;
    StartPrimitiveLibrary();
    // Snapshot of the bound addresses, compared after shut-down.
    const auto before = AllEntries();
    loader.log.clear();
    StopPrimitiveLibrary();
    // Libraries close in reverse order of opening, and the core library is not closed.
    const std::vector<std::string> closes = {"close libippcc-5.1.so", "close libippi-5.1.so", "close libipps-5.1.so"};
    EXPECT_EQ(loader.log, closes);
    const auto after = AllEntries();
    ASSERT_EQ(before.size(), after.size());
    for (std::size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ(before[i].bound, after[i].bound);
}

// Start-ups are counted: the second one opens nothing, the first stop closes nothing, and the last
// stop closes the one library that was found.
TEST_F(Binding, SecondStartUpIsANoOpAndShutDownWaitsForTheLastStop)
{
    loader.Add("libipps-5.1.so").symbols["ippsAdd_64f"];
    StartPrimitiveLibrary();
    const auto opens = loader.log.size();
    StartPrimitiveLibrary();
    EXPECT_EQ(loader.log.size(), opens);
    StopPrimitiveLibrary();
    EXPECT_EQ(loader.log.size(), opens);  // one start still outstanding
    StopPrimitiveLibrary();
    EXPECT_EQ(loader.log.back(), "close libipps-5.1.so");
}

}  // namespace
