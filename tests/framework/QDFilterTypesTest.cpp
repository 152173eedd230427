// The shared exception and device-error reporter, the enumeration texts and
// the offset settings.
#include <gtest/gtest.h>

#include "framework/components/QDDeviceErrors.h"
#include "framework/components/QDFilterTypes.h"
#include "framework/components/QDOffset.h"
#include "platform/FormDescription.h"

using namespace kv::platform;

// Each case runs twice, first with a handler that leaves handled false and then with an empty
// handler, and both must throw the same message: the text, then the code as unsigned decimal, then
// as capital hex. For example, -2 gives 4294967294 and FFFFFFFE, and INT32_MIN gives 2147483648
// and 80000000.
TEST(QDDeviceError, UnhandledErrorRaisesTextWithUnsignedDecimalAndCapitalHex)
{
    const struct {
        const char* text;
        std::int32_t code;
        const char* message;
    } cases[] = {
        {"Can't open audio device.", 32, "Can't open audio device. - 32 - 20"},
        {"Can't open file : a.wav .", -2, "Can't open file : a.wav . - 4294967294 - FFFFFFFE"},
        {"Can't close audio device.", 0, "Can't close audio device. - 0 - 0"},
        {"x", INT32_MIN, "x - 2147483648 - 80000000"},
        {"%s %u", 255, "%s %u - 255 - FF"},  // the text is not a format
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        int calls = 0;
        // The handler must see the text and code unchanged, with handled already false on entry.
        // calls counts its runs across both rounds of a case.
        TQDErrorEvent onError = [&](Persistent*, const std::string& text, std::int32_t code, bool& handled) {
            ++calls;
            EXPECT_EQ(text, c.text);
            EXPECT_EQ(code, c.code);
            EXPECT_FALSE(handled);
        };
        // The empty TQDErrorEvent is never called but still leads to the exception, so calls ends
        // at exactly 1 per case.
        for (const TQDErrorEvent& handler : {onError, TQDErrorEvent{}}) {
            try {
                QDRaiseDeviceError(handler, nullptr, c.text, c.code);
                // Reached only if QDRaiseDeviceError returned normally, which an unhandled error
                // must not do.
                ADD_FAILURE() << "no exception";
            } catch (const EQDException& e) {
                EXPECT_STREQ(e.what(), c.message);
            }
        }
        EXPECT_EQ(calls, 1);
    }
}

TEST(QDDeviceError, HandledErrorAndWarningsRaiseNothing)
{
    Persistent sender;
    Persistent* seen = nullptr;
    // Setting handled to true suppresses the exception, and the sender pointer reaches the handler
    // unchanged.
    TQDErrorEvent onError = [&](Persistent* s, const std::string&, std::int32_t, bool& handled) {
        seen = s;
        handled = true;
    };
    EXPECT_NO_THROW(QDRaiseDeviceError(onError, &sender, "Can't start audio device.", 5));
    EXPECT_EQ(seen, &sender);

    int warnings = 0;
    TQDWarningEvent onWarning = [&](Persistent*, const std::string& text, std::int32_t code) {
        ++warnings;
        EXPECT_EQ(text, "late");
        EXPECT_EQ(code, -1);
    };
    // Warnings never throw, with or without a handler, and the empty handler is simply skipped, so
    // warnings ends at 1.
    EXPECT_NO_THROW(QDReportDeviceWarning(onWarning, &sender, "late", -1));
    EXPECT_NO_THROW(QDReportDeviceWarning(TQDWarningEvent{}, &sender, "late", -1));
    EXPECT_EQ(warnings, 1);
}

TEST(QDEnumNameToText, StripsPrefixAndAddsSpaces)
{
    std::vector<std::string> texts{"left over"};
    // The list is replaced, not appended to, so "left over" is gone. As the expectations show, the
    // first flag strips the lowercase prefix and the second puts a space before each inner
    // capital, as in "TriangleUp" becoming "Triangle Up".
    EnumNameToText(EnumTypeInfo<TQDDisplayMarkerShape>(), texts, true, false);
    EXPECT_EQ(texts,
              (std::vector<std::string>{"Point", "Circle", "Square", "Diamond", "Plus", "Cross", "Star", "TriangleUp",
                                        "TriangleDown", "TriangleLeft", "TriangleRight", "HLine", "VLine"}));
    EnumNameToText(EnumTypeInfo<TQDDisplayMarkerShape>(), texts, true, true);
    ASSERT_EQ(texts.size(), 13u);
    EXPECT_EQ(texts[7], "Triangle Up");
    EXPECT_EQ(texts[11], "H Line");
    EXPECT_EQ(texts[12], "V Line");

    EnumNameToText(EnumTypeInfo<TQDFourierNormalization>(), texts, true, true);
    EXPECT_EQ(texts, (std::vector<std::string>{"None", "Normalize", "Normalize Sqrt"}));
    // With both flags false the names keep their prefix; this enumeration has nine names.
    EnumNameToText(EnumTypeInfo<TQDCoordinateMode>(), texts, false, false);
    EXPECT_EQ(texts.front(), "cmLeftTop");
    EXPECT_EQ(texts.size(), 9u);

    // The prefix rule keeps one character, and counts any non-capital.
    const TQDEnumTypeInfo odd{"TOdd", {"adbNone", "abc", "x1Y", "a", ""}};
    // The expectations trace the rule: "adbNone" loses "adb", "abc" keeps only its last character
    // "c", the digit in "x1Y" counts with the prefix so "Y" is left, and "a" and "" stay as they
    // are.
    EnumNameToText(odd, texts, true, true);
    EXPECT_EQ(texts, (std::vector<std::string>{"None", "c", "Y", "a", ""}));
}

TEST(QDOffset, SettersReachTheOwnersChangeAndPublishedDefaults)
{
    int changes = 0;
    TZKLockRef lock = TZKLock::Create(nullptr);
    Owned<TQDCoordinateOffset> offset(
        Construct<TQDCoordinateOffset>(nullptr, lock.get(), [&](Persistent*) { ++changes; }));
    EXPECT_EQ(offset->GetCoordinateMode(), TQDCoordinateMode::cmLeftTop);
    offset->SetCX(-3);
    offset->SetCX(-3);
    offset->SetCY(7);
    offset->SetCoordinateMode(TQDCoordinateMode::cmCenter);
    offset->SetCoordinateMode(TQDCoordinateMode::cmCenter);
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(offset->GetCX(), -3);
    EXPECT_EQ(offset->GetCY(), 7);

    const ClassInfo& info = offset->ClassType();
    ASSERT_EQ(info.Properties.size(), 3u);
    EXPECT_EQ(info.Properties[0].Name, "CX");
    EXPECT_EQ(info.Properties[2].Name, "CoordinateMode");
    EXPECT_EQ(info.Properties[2].TypeName, "TQDCoordinateMode");
    // The property metadata reads the current mode as ordinal 8 for cmCenter. The published
    // default 0 is cmLeftTop, the mode a new offset starts in.
    EXPECT_EQ(info.Properties[2].GetOrd(*offset), 8);
    EXPECT_TRUE(info.Properties[2].HasDefault);
    EXPECT_EQ(info.Properties[2].Default, 0);
}
