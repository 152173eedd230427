#pragma once
// The library's exception, the device error, warning and caption events, and
// the device-error reporter that capture, output and the wave-file reader
// share.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/Classes.h"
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
