// The eight signal format converters and the formatting of values.
#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <ctime>

#include "framework/pins/KNPinsInternal.h"
#include "framework/streams/QDStreamTypes.h"
#include "platform/Errors.h"

using namespace kv::platform;

namespace {

// The output pin's handler: what comes up from the converter's sinks goes
// on through its input.
TQDOperationEvent ForwardUpstreamOf(TKNFormatConverter& AConverter)
{
    // The handler ignores the pin, data type and state and hands the operation to ForwardUpstream.
    // It holds the converter by reference, so the converter must outlive the pin.
    return [&AConverter](TKNBasicPin*, PDataTypeID, IKNNotifyOperation* Operation, TKNNotifyState) {
        return AConverter.ForwardUpstream(Operation);
    };
}

// The input pin's handler of a buffer converter: a supplied buffer goes on
// as AMake makes it, every other operation unchanged.
template <class Make>
TQDOperationEvent ConvertBuffers(TKNFormatConverter& AConverter, Make AMake)
{
    // The converter is held by reference, while the maker is copied into the handler so that it
    // outlives MakeBufferConverter's argument.
    return [&AConverter, AMake](TKNBasicPin*, PDataTypeID, IKNNotifyOperation* Operation,
                                TKNNotifyState) -> TKNNotifyResult {
        // Only supplied-buffer operations are rebuilt. As<> yields null for any other kind, which
        // then falls through to the unchanged Notify below.
        if (auto* supplied = Operation->Instance()->As<TKNSuppliedBufferOperation>()) {
            auto converted = AMake(*supplied->Buffer);
            // Both the converted buffer and the new operation stay alive only until this handler
            // returns, which is after the output pin's Notify has finished.
            auto op = KNMakeOperation<TKNSuppliedBufferOperation>(*converted);
            return AConverter.OutputPin()->Notify(op.get());
        }
        return AConverter.OutputPin()->Notify(Operation);
    };
}

// The output pin is built before the input pin, and CreateEx then receives both. The input handler
// reaches the output through AConverter.OutputPin() when it is called, not through the local
// pointer.
template <class In, class Out, class Make>
void MakeBufferConverter(TKNFormatConverter& AConverter, Make AMake, bool AWithFloat = false)
{
    Out* output;
    // `if constexpr` keeps the extra AWithFloat argument out of every instantiation whose output
    // is not a real source pin.
    if constexpr (std::is_same_v<Out, TQDKNRealSourcePin>)
        output = Construct<Out>(&AConverter, nullptr, ForwardUpstreamOf(AConverter), AWithFloat);
    else
        output = Construct<Out>(&AConverter, nullptr, ForwardUpstreamOf(AConverter));
    auto* input = Construct<In>(&AConverter, nullptr, ConvertBuffers(AConverter, AMake));
    AConverter.CreateEx(input, output);
}

// A text converter: the value event of the typed input sends the text.
template <class In, class Value, class ToText>
void MakeTextConverter(TKNFormatConverter& AConverter, ToText AToText)
{
    // The string output takes upstream operations back through the converter, just as the buffer
    // converters' outputs do.
    auto* output = Construct<TQDKNStringSourcePin>(&AConverter, nullptr, ForwardUpstreamOf(AConverter));
    // The typed input is built without an operation handler. Its values arrive only through
    // FOnDataChange.
    auto* input = Construct<In>(&AConverter);
    // Each value change builds a new supplied-string operation from AToText and sends it straight
    // to the captured output pin.
    input->FOnDataChange = [output, AToText](TKNPin*, Value AValue) {
        auto op = KNMakeOperation<TKNSuppliedStringOperation>(AToText(AValue));
        output->Notify(op.get());
    };
    AConverter.CreateEx(input, output);
}

// This is the maker shared by the three to-binary converters: any buffer is rewrapped as a
// universal block buffer.
auto BytesOf = [](IQDData& ABuffer) { return TQDBlockBuffer::CreateUniversal(ABuffer); };

}  // namespace

KV_SIMPLE_CLASS(TQDKNIntToBinaryFormatConverter, TKNFormatConverter)
KV_SIMPLE_CLASS(TQDKNRealToBinaryFormatConverter, TKNFormatConverter)
KV_SIMPLE_CLASS(TQDKNComplexToBinaryFormatConverter, TKNFormatConverter)
KV_SIMPLE_CLASS(TQDKNIntToRealFormatConverter, TKNFormatConverter)
KV_SIMPLE_CLASS(TQDKNTimeToStringFormatConverter, TKNFormatConverter)
KV_SIMPLE_CLASS(TQDKNIntegerToStringFormatConverter, TKNFormatConverter)
KV_SIMPLE_CLASS(TQDKNRealToStringFormatConverter, TKNFormatConverter)
KV_SIMPLE_CLASS(TQDKNRealToRealMatrixFormatConverter, TKNFormatConverter)

TQDKNIntToBinaryFormatConverter::TQDKNIntToBinaryFormatConverter()
{
    MakeBufferConverter<TQDKNIntegerSinkPin, TQDKNBinarySourcePin>(*this, BytesOf);
}

TQDKNRealToBinaryFormatConverter::TQDKNRealToBinaryFormatConverter()
{
    MakeBufferConverter<TQDKNRealSinkPin, TQDKNBinarySourcePin>(*this, BytesOf);
}

TQDKNComplexToBinaryFormatConverter::TQDKNComplexToBinaryFormatConverter()
{
    MakeBufferConverter<TQDKNComplexSinkPin, TQDKNBinarySourcePin>(*this, BytesOf);
}

TQDKNIntToRealFormatConverter::TQDKNIntToRealFormatConverter()
{
    // Integer buffers become real buffers. The trailing true reaches the real source pin as
    // AWithFloat.
    MakeBufferConverter<TQDKNIntegerSinkPin, TQDKNRealSourcePin>(
        *this,
        [](IQDData& ABuffer) {
            // An incoming buffer that is not an IQDIntegerBuffer raises EIntfCastError instead of
            // being converted.
            auto* integers = dynamic_cast<IQDIntegerBuffer*>(&ABuffer);
            if (!integers)
                throw EIntfCastError();
            return TQDRealBuffer::CreateIntegerData(integers->Read(), integers->GetSize());
        },
        true);
}

TQDKNRealToRealMatrixFormatConverter::TQDKNRealToRealMatrixFormatConverter()
{
    MakeBufferConverter<TQDKNRealSinkPin, TQDKNRealMatrixSourcePin>(
        *this, [](IQDData& ABuffer) { return TQDRealMatrixBuffer::CreateUniversal(ABuffer); });
}

TQDKNTimeToStringFormatConverter::TQDKNTimeToStringFormatConverter()
{
    // Each date-time value goes out as QDDateTimeToText's text, so out-of-range dates throw from
    // inside the value event.
    MakeTextConverter<TKNDateTimeSinkPin, TDateTime>(*this, QDDateTimeToText);
}

TQDKNIntegerToStringFormatConverter::TQDKNIntegerToStringFormatConverter()
{
    MakeTextConverter<TKNIntegerSinkPin, std::int32_t>(*this, [](std::int32_t v) { return std::to_string(v); });
}

TQDKNRealToStringFormatConverter::TQDKNRealToStringFormatConverter()
{
    MakeTextConverter<TKNRealSinkPin, double>(*this, QDFloatToText);
}

// ---- Value formatting -----------------------------------------------------------------------

namespace {

// This caps both the significant digits in FormatExponent and the decimals in FormatFixed.
constexpr int kMaxFormatDigits = 18;
// More digits than this before the separator: the exponent form.
constexpr int kMaxFixedIntegerDigits = 15;

// The texts of the values that are no numbers, as the platform writes them.
bool NonFiniteText(double AValue, std::string& AText)
{
    // Returns true once AText holds NAN, INF or -INF. A NaN gets no sign in its text.
    if (std::isnan(AValue))
        AText = "NAN";
    else if (std::isinf(AValue))
        AText = AValue > 0 ? "INF" : "-INF";
    else
        return false;
    return true;
}

// The locale-independent text of AValue, with '.' as separator.
std::string ToChars(double AValue, std::chars_format AFormat, int APrecision)
{
    // The widest fixed text is about 329 characters: a sign, the 309 integer digits of the largest
    // double, the point and 18 decimals. That fits these 512 bytes.
    char buffer[512];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, AValue, AFormat, APrecision);
    return std::string(buffer, r.ptr);
}

std::string WithSeparator(std::string AText)
{
    // Only the first '.' is replaced, and the locale's separator may be longer than one character.
    const auto dot = AText.find('.');
    if (dot != std::string::npos)
        AText.replace(dot, 1, QDDecimalSeparator());
    return AText;
}

// "%.Ne": ASignificant digits, "E", the exponent's sign, at least three digits.
std::string FormatExponent(double AValue, int ASignificant)
{
    std::string text;
    if (NonFiniteText(AValue, text))
        return text;
    // to_chars counts digits after the point, so N significant digits means precision N-1. For
    // example, FormatExponent(1234.56, 4) gives "1.235e+03".
    text = ToChars(AValue, std::chars_format::scientific, std::clamp(ASignificant, 1, kMaxFormatDigits) - 1);
    const auto e = text.find('e');
    // The exponent digits start after the 'e' and its sign. Here "03" is padded to "003", which
    // gives "1.235E+003".
    std::string exponent = text.substr(e + 2);
    exponent.insert(0, exponent.size() < 3 ? 3 - exponent.size() : 0, '0');
    return WithSeparator(text.substr(0, e) + "E" + text[e + 1] + exponent);
}

// "%.Nf"; a value with more than 15 digits before the separator comes out
// in the "%e" form instead.
std::string FormatFixed(double AValue, int ADecimals)
{
    std::string text;
    if (NonFiniteText(AValue, text))
        return text;
    // Decimals are clamped to 0..18 before formatting.
    text = ToChars(AValue, std::chars_format::fixed, std::clamp(ADecimals, 0, kMaxFormatDigits));
    const auto dot = text.find('.');
    // The sign is not counted as a digit. For example, 1e16 with 2 decimals prints as
    // "10000000000000000.00", which has 17 integer digits. That is over 15, so it becomes
    // FormatExponent(1e16, 15) = "1.00000000000000E+016".
    const std::size_t integerDigits = (dot == std::string::npos ? text.size() : dot) - (text[0] == '-' ? 1 : 0);
    if (integerDigits > kMaxFixedIntegerDigits)
        return FormatExponent(AValue, kMaxFixedIntegerDigits);
    return WithSeparator(text);
}

// Days from 1 January 1970 to the date (proleptic Gregorian).
void CivilFromDays(long long ADays, int& AYear, unsigned& AMonth, unsigned& ADay)
{
    // The count is shifted to start at 1 March of year 0, and split into 400-year eras of 146097
    // days. Subtracting 146096 first makes the division floor for dates before that start.
    const long long z = ADays + 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Counting months from March puts the leap day at the year's end. Tracing ADays 0: doe 135080,
    // yoe 369, doy 306, mp 10, so the result is day 1, month 1, year 369+1600+1 = 1970.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    ADay = doy - (153 * mp + 2) / 5 + 1;
    AMonth = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the next calendar year of the March-based year, hence the +1.
    AYear = static_cast<int>(static_cast<long long>(yoe) + era * 400 + (AMonth <= 2 ? 1 : 0));
}

std::string StrFTime(const char* AFormat, const std::tm& ATime)
{
    char buffer[128];
    // strftime returns 0 when the text does not fit in 128 bytes, which gives an empty string.
    const std::size_t n = std::strftime(buffer, sizeof buffer, AFormat, &ATime);
    return std::string(buffer, n);
}

}  // namespace

std::string QDDecimalSeparator()
{
    const std::lconv* conv = std::localeconv();
    // A missing or empty decimal_point falls back to ".".
    return conv && conv->decimal_point && *conv->decimal_point ? std::string(conv->decimal_point) : std::string(".");
}

std::string QDFloatToText(double AValue)
{
    std::string text;
    if (NonFiniteText(AValue, text))
        return text;
    // This also catches -0, since -0 == 0, so zero never reaches the exponent parsing.
    if (AValue == 0)
        return "0";
    // 15 significant digits, then the exponent after rounding to them.
    const std::string s = ToChars(AValue, std::chars_format::scientific, 14);
    const auto e = s.find('e');
    const int exponent = std::atoi(s.c_str() + e + 1);
    std::string digits;
    // The mantissa's digits are collected without the sign and the point. For example, 123.45
    // gives "1.23450000000000e+02", so the digits are "123450000000000" and the exponent is 2.
    for (std::size_t i = 0; i < e; ++i)
        if (s[i] >= '0' && s[i] <= '9')
            digits += s[i];
    // Trailing zeros are dropped but one digit always stays, so "123450000000000" becomes "12345".
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    const std::string sign = AValue < 0 ? "-" : "";
    const std::string separator = QDDecimalSeparator();
    // The exponent form is used when the exponent is 15 or more, or the value is under 1e-5. For
    // example, 1.5e-6 gives "1.5E-6" and 1e15 gives "1E15". The small-value test uses the
    // unrounded value.
    if (exponent >= kMaxFixedIntegerDigits || std::fabs(AValue) < 0.00001) {
        text = sign + digits.substr(0, 1);
        if (digits.size() > 1)
            text += separator + digits.substr(1);
        return text + "E" + std::to_string(exponent);
    }
    std::string integer, fraction;
    if (exponent >= 0) {
        // The exponent plus one is the number of integer digits. For 1000, the digits are "1" and
        // n is 4, so it is padded to "1000" with no fraction.
        const auto n = static_cast<std::size_t>(exponent) + 1;
        integer = digits.substr(0, n);
        integer.append(n > integer.size() ? n - integer.size() : 0, '0');
        fraction = digits.size() > n ? digits.substr(n) : std::string();
    } else {
        integer = "0";
        // Zeros fill the gap after the point. For 0.00123, the exponent -3 gives two zeros and
        // then "123", which is "0.00123".
        fraction = std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    }
    return sign + integer + (fraction.empty() ? std::string() : separator + fraction);
}

std::string QDDateTimeToText(TDateTime ADateTime)
{
    // The range of the platform's dates: 1 January 100 to 31 December 9999.
    if (!std::isfinite(ADateTime) || ADateTime < -693593.0 || ADateTime >= 2958466.0)
        throw EConvertError("Invalid argument to date encode");
    // trunc rounds toward zero, so the fraction of a negative value is also negative. Its absolute
    // value is the time: -1.25 gives day -1 and 21600000 ms, which is 06:00.
    const double day = std::trunc(ADateTime);
    // The time of day is the fraction's size, also before 1899 (negative values).
    long long ms = std::llround(std::fabs(ADateTime - day) * 86400000.0);
    // A fraction that rounds up to a whole day is held at 23:59:59.999 so that the date does not
    // move on.
    ms = std::min(ms, 86400000LL - 1);
    std::tm time{};
    int year;
    unsigned month, mday;
    // Subtracting 25569 turns the day number into the days-since-1970 count that CivilFromDays
    // takes.
    const long long days1970 = static_cast<long long>(day) - 25569;
    CivilFromDays(days1970, year, month, mday);
    time.tm_year = year - 1900;
    time.tm_mon = static_cast<int>(month) - 1;
    time.tm_mday = static_cast<int>(mday);
    // days1970 % 7 can be as low as -6, and the +11 keeps the sum positive. Day 0 gives 11 % 7 = 4
    // (Thursday), and day -1 gives 3.
    time.tm_wday = static_cast<int>(((days1970 % 7) + 11) % 7);  // 1 January 1970 was a Thursday
    // Only hours, minutes and seconds reach the text. Milliseconds are dropped.
    time.tm_hour = static_cast<int>(ms / 3600000);
    time.tm_min = static_cast<int>(ms / 60000 % 60);
    time.tm_sec = static_cast<int>(ms / 1000 % 60);
    std::string text = StrFTime("%x", time);
    // A time that rounds to 0 ms prints as the date alone.
    if (ms != 0) {
        // Appended in two steps: GCC 12 at -O3 warns falsely about the
        // temporary of " " + string (a memcpy bound out of range).
        text += ' ';
        text += StrFTime("%X", time);
    }
    return text;
}

std::int32_t GetDisplayDigits(std::int32_t ADigits, bool AFixed, double AFrom, double ATo)
{
    // In fixed mode ADigits is already the decimal count. Otherwise ADigits is a total digit count
    // shared with the integer digits of the range.
    if (AFixed)
        return ADigits;
    if (ADigits < 1)
        return 0;
    const double range = std::fabs(ATo - AFrom);
    std::int64_t n = 0;
    // A range that is no number counts as none (nothing to place decimals for).
    if (range != 0 && std::isfinite(range))
        n = static_cast<std::int64_t>(ADigits) - (static_cast<std::int64_t>(std::trunc(std::log10(range))) + 1);
    // A range below 1 gets one more decimal. Range 0.05 gives 6 - 0 + 1 = 7, and range 0 gives 1.
    if (range < 1.0)
        ++n;
    // The result is clamped to 0..INT32_MAX, so more integer digits than ADigits gives 0 decimals.
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(n, 0, INT32_MAX));
}

void FloatToDisplayText(bool AFixed, std::int32_t ADigits, bool AExponent, double AValue, double AFrom, double ATo,
                        std::string& AText)
{
    // Without the exponent flag the value is fixed with computed decimals. With it, fixed mode
    // uses ADigits significant digits and free mode uses 15.
    if (!AExponent)
        AText = FormatFixed(AValue, GetDisplayDigits(ADigits, AFixed, AFrom, ATo));
    else if (AFixed)
        AText = FormatExponent(AValue, ADigits);
    else
        AText = FormatExponent(AValue, 15);
    // FormatFixed switches to the exponent form above 15 integer digits. In fixed mode that text
    // is cut back to ADigits decimals.
    if (!AExponent && AFixed && AText.find('E') != std::string::npos)
        AText = TrimExponentText(AText, ADigits);
}

std::string TrimExponentText(std::string AText, std::int32_t ADigits)
{
    const std::string separator = QDDecimalSeparator();
    const auto p = AText.find('E');
    const auto d = AText.find(separator);
    if (p != std::string::npos && d != std::string::npos && d < p) {
        // Negative counts keep no decimal.
        const auto start = d + separator.size() + static_cast<std::size_t>(std::max(ADigits, 0));
        if (start < p)
            AText.erase(start, p - start);
    }
    // The character right after each "E0" is removed until none is left, so "1.5E007" becomes
    // "1.5E7".
    for (auto e = AText.find("E0"); e != std::string::npos; e = AText.find("E0"))
        AText.erase(e + 1, 1);
    return AText;
}
