/*
 * Supplies the type information of three enumerations and turns their value names into display
 * texts.
 */
#include "framework/components/QDFilterTypes.h"

#include <cctype>

template <>
const TQDEnumTypeInfo& EnumTypeInfo<TQDFourierNormalization>()
{
    // Names are listed in declaration order, so a value cast to an integer indexes them.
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
            // Example: "fnNormalizeSqrt" loses "fn" and leaves "NormalizeSqrt"; an all-lower-case
            // name such as "abc" keeps its last character, "c".
            while (text.size() - cut >= 2 &&
                   text[cut] == static_cast<char>(std::tolower(static_cast<unsigned char>(text[cut]))))
                ++cut;
            text.erase(0, cut);
        }
        if (AAddSpaces) {
            // Walks backwards, so an inserted blank never shifts a character still to be visited,
            // and index 0 is never reached. Digits and '_' equal their upper case, so they get a
            // blank too. "TriangleUp" becomes "Triangle Up".
            for (std::size_t i = text.size(); i-- > 1;)
                if (text[i] == static_cast<char>(std::toupper(static_cast<unsigned char>(text[i]))))
                    text.insert(i, 1, ' ');
        }
        AStrings.push_back(std::move(text));
    }
}
