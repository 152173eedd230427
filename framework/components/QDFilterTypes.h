#pragma once
// Small types shared by the signal, audio and display components: the
// library's exception, the device error, warning and caption events, the
// enumerations of FFT scaling, marker shapes and coordinate modes, offset
// settings, the enumeration-to-text routine, and the device-error reporter
// that capture, output and the wave-file reader share. (The drawing half of
// this unit, brushes, labels and point markers, lives in display/.)
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/components/ZKComponent.h"
#include "platform/Errors.h"

// The library's exception: a message only. Raised by the device-error
// reporters when no handler took the error.
class EQDException : public kv::platform::Exception {
public:
    using kv::platform::Exception::Exception;
};

// A device error: setting Handled keeps the reporter from raising.
using TQDErrorEvent = std::function<void(kv::platform::Persistent* Sender, const std::string& ErrorText,
                                         std::int32_t ErrorCode, bool& Handled)>;
// A device warning; never raises.
using TQDWarningEvent =
    std::function<void(kv::platform::Persistent* Sender, const std::string& ErrorText, std::int32_t ErrorCode)>;
// A caption text read from a stream.
using TQDTextCaptionEvent = std::function<void(kv::platform::Persistent* Sender, const std::string& Text)>;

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

// Offset settings of a display part; changes reach the owner's OnChange.
class TQDOffset : public TZKLockedPersistentNotify {
public:
    using TZKLockedPersistentNotify::TZKLockedPersistentNotify;
    KV_DECLARE_CLASS()

    std::int32_t GetCX() const { return FCX; }
    void SetCX(std::int32_t AValue) { FLock->Setter(FCX, AValue); }
    std::int32_t GetCY() const { return FCY; }
    void SetCY(std::int32_t AValue) { FLock->Setter(FCY, AValue); }

protected:
    std::int32_t FCX = 0;
    std::int32_t FCY = 0;
};

class TQDCoordinateOffset : public TQDOffset {
public:
    using TQDOffset::TQDOffset;
    KV_DECLARE_CLASS()

    TQDCoordinateMode GetCoordinateMode() const { return FCoordinateMode; }
    void SetCoordinateMode(TQDCoordinateMode AValue) { FLock->Setter(FCoordinateMode, AValue); }

protected:
    TQDCoordinateMode FCoordinateMode = TQDCoordinateMode::cmLeftTop;
};

// The message of an unhandled device error: the text, then the code as an
// unsigned 32-bit value in decimal and in capital hexadecimal
// ("Can't open audio device. - 32 - 20").
std::string QDDeviceErrorMessage(std::string_view AErrorText, std::int32_t AErrorCode);

// The device-error reporter of capture, output and the wave-file reader.
// RaiseDeviceError calls AOnError when assigned; unless the handler set
// Handled, it raises EQDException with QDDeviceErrorMessage. When it returns,
// the caller goes on as if the failed call had succeeded. Call it with no
// lock held that the handler may need: callers copy their handler under
// their lock and pass the copy. Runs on the caller's thread.
void QDRaiseDeviceError(const TQDErrorEvent& AOnError, kv::platform::Persistent* ASender, const std::string& AErrorText,
                        std::int32_t AErrorCode);
// Calls AOnWarning when assigned; never raises.
void QDReportDeviceWarning(const TQDWarningEvent& AOnWarning, kv::platform::Persistent* ASender,
                           const std::string& AErrorText, std::int32_t AErrorCode);
