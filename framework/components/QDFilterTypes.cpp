#include "framework/components/QDFilterTypes.h"

#include <cctype>
#include <cstdio>

using namespace kv::platform;

template <>
const TQDEnumTypeInfo& EnumTypeInfo<TQDFourierNormalization>()
{
    static const TQDEnumTypeInfo info{"TQDFourierNormalization", {"fnNone", "fnNormalize", "fnNormalizeSqrt"}};
    return info;
}

template <>
const TQDEnumTypeInfo& EnumTypeInfo<TQDDisplayMarkerShape>()
{
    static const TQDEnumTypeInfo info{
        "TQDDisplayMarkerShape",
        {"msPoint", "msCircle", "msSquare", "msDiamond", "msPlus", "msCross", "msStar", "msTriangleUp",
         "msTriangleDown", "msTriangleLeft", "msTriangleRight", "msHLine", "msVLine"}};
    return info;
}

template <>
const TQDEnumTypeInfo& EnumTypeInfo<TQDCoordinateMode>()
{
    static const TQDEnumTypeInfo info{"TQDCoordinateMode",
                                      {"cmLeftTop", "cmLeftBottom", "cmLeftCenter", "cmRightTop", "cmRightBottom",
                                       "cmRightCenter", "cmTopCenter", "cmBottomCenter", "cmCenter"}};
    return info;
}

void EnumNameToText(const TQDEnumTypeInfo& ATypeInfo, std::vector<std::string>& AStrings, bool AStripPrefix,
                    bool AAddSpaces)
{
    AStrings.clear();
    for (const std::string& name : ATypeInfo.Names) {
        std::string text = name;
        if (AStripPrefix) {
            // Every character that is its own lower case counts as prefix
            // (digits and '_' too), but one character always stays.
            std::size_t cut = 0;
            while (text.size() - cut >= 2 &&
                   text[cut] == static_cast<char>(std::tolower(static_cast<unsigned char>(text[cut]))))
                ++cut;
            text.erase(0, cut);
        }
        if (AAddSpaces) {
            for (std::size_t i = text.size(); i-- > 1;)
                if (text[i] == static_cast<char>(std::toupper(static_cast<unsigned char>(text[i]))))
                    text.insert(i, 1, ' ');
        }
        AStrings.push_back(std::move(text));
    }
}

const ClassInfo& TQDOffset::StaticClassInfo()
{
    static const ClassInfo info = ClassBuilder<TQDOffset>("TQDOffset", TZKLockedPersistentNotify::StaticClassInfo())
                                      .Property("CX", &TQDOffset::GetCX, &TQDOffset::SetCX, DefaultValue(0))
                                      .Property("CY", &TQDOffset::GetCY, &TQDOffset::SetCY, DefaultValue(0))
                                      .Build();
    return info;
}

const ClassInfo& TQDCoordinateOffset::StaticClassInfo()
{
    static const ClassInfo info = [] {
        const PropOptions o = QDEnumOptions(TQDCoordinateMode::cmLeftTop);
        return ClassBuilder<TQDCoordinateOffset>("TQDCoordinateOffset", TQDOffset::StaticClassInfo())
            .Property("CoordinateMode", &TQDCoordinateOffset::GetCoordinateMode,
                      &TQDCoordinateOffset::SetCoordinateMode, o)
            .Build();
    }();
    return info;
}

std::string QDDeviceErrorMessage(std::string_view AErrorText, std::int32_t AErrorCode)
{
    const auto code = static_cast<std::uint32_t>(AErrorCode);
    char numbers[32];
    std::snprintf(numbers, sizeof numbers, " - %u - %X", code, code);
    std::string message(AErrorText);
    message += numbers;
    return message;
}

void QDRaiseDeviceError(const TQDErrorEvent& AOnError, Persistent* ASender, const std::string& AErrorText,
                        std::int32_t AErrorCode)
{
    bool handled = false;
    if (AOnError)
        AOnError(ASender, AErrorText, AErrorCode, handled);
    if (!handled)
        throw EQDException(QDDeviceErrorMessage(AErrorText, AErrorCode));
}

void QDReportDeviceWarning(const TQDWarningEvent& AOnWarning, Persistent* ASender, const std::string& AErrorText,
                           std::int32_t AErrorCode)
{
    if (AOnWarning)
        AOnWarning(ASender, AErrorText, AErrorCode);
}
