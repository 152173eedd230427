#pragma once
// Small types shared by the signal, audio and display components: the
// enumerations of FFT scaling, marker shapes and coordinate modes, their
// type information and the enumeration-to-text routine. The rest of this
// unit lives beside it: the device errors (QDDeviceErrors.h) and the offset
// settings (QDOffset.h); its drawing half, brushes, labels and point
// markers, in display/.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Reflection.h"

enum class TQDFourierNormalization { fnNone, fnNormalize, fnNormalizeSqrt };

enum class TQDDisplayMarkerShape {
    msPoint,
    msCircle,
    msSquare,
    msDiamond,
    msPlus,
    msCross,
    msStar,
    msTriangleUp,
    msTriangleDown,
    msTriangleLeft,
    msTriangleRight,
    msHLine,
    msVLine
};

enum class TQDCoordinateMode {
    cmLeftTop,
    cmLeftBottom,
    cmLeftCenter,
    cmRightTop,
    cmRightBottom,
    cmRightCenter,
    cmTopCenter,
    cmBottomCenter,
    cmCenter
};

// The type information of an enumeration: its type name and its value
// names in order (value i is named Names[i]). Published enumeration
// properties take both from here.
struct TQDEnumTypeInfo {
    std::string Name;
    std::vector<std::string> Names;
};
template <class E>
const TQDEnumTypeInfo& EnumTypeInfo();
template <>
const TQDEnumTypeInfo& EnumTypeInfo<TQDFourierNormalization>();
template <>
const TQDEnumTypeInfo& EnumTypeInfo<TQDDisplayMarkerShape>();
template <>
const TQDEnumTypeInfo& EnumTypeInfo<TQDCoordinateMode>();

// A published enumeration's options from its type information: type name,
// value names and default (AHasDefault False: always stored).
template <class E>
kv::platform::PropOptions QDEnumOptions(E ADefault, bool AHasDefault = true)
{
    const TQDEnumTypeInfo& type = EnumTypeInfo<E>();
    kv::platform::PropOptions o = kv::platform::EnumValues(type.Names, static_cast<std::int64_t>(ADefault), type.Name);
    o.HasDefault = AHasDefault;
    return o;
}

// Replaces AStrings by one display text per value of the enumeration, in
// order. AStripPrefix drops the lower-case prefix ("fnNormalizeSqrt" gives
// "NormalizeSqrt"); AAddSpaces puts a blank before every upper-case letter
// but the first ("NormalizeSqrt" gives "Normalize Sqrt"). ASCII names.
void EnumNameToText(const TQDEnumTypeInfo& ATypeInfo, std::vector<std::string>& AStrings, bool AStripPrefix,
                    bool AAddSpaces);
