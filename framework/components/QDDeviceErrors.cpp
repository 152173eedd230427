/*
 * Formats device-error messages and passes errors and warnings to optional handlers, raising
 * EQDException for unhandled errors.
 */
#include "framework/components/QDDeviceErrors.h"

#include <cstdio>

using namespace kv::platform;

std::string QDDeviceErrorMessage(std::string_view AErrorText, std::int32_t AErrorCode)
{
    // Negative codes print in their unsigned form: -1 gives 4294967295 and FFFFFFFF. The longest
    // text fits the 32-byte buffer.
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
    // With no handler, handled stays false, so the error raises.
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
