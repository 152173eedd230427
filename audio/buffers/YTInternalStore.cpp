/*
 * Media blocks carry time stamps next to their samples. Each stamp getter and setter holds the
 * block's read or write section around the field. Clone builds a sibling block through NewSibling,
 * copies the contents when asked, and always copies the stamps.
 */
#include "audio/buffers/YTInternalStore.h"

TQDSmartBuffer* TYTSmartMediaBuffer::Clone(bool ACopyData)
{
    TYTSmartMediaBuffer* block = NewSibling();
    if (ACopyData)
        block->CopyFrom(*this);
    // The stamps are copied whether or not ACopyData is set, so a clone made for writing keeps the
    // timing of its source.
    block->CopyStampsFrom(*this);
    return block;
}

void TYTSmartMediaBuffer::CopyStampsFrom(TYTSmartMediaBuffer& ASource)
{
    // ASource's read section is held across all three fields, so begin and end come from one state
    // of the source; the fresh block's own section is not taken.
    ASource.EnterRead();
    SetTimeStampAvailable(ASource.GetTimeStampAvailable());
    FTimeStampBegin = ASource.FTimeStampBegin;
    FTimeStampEnd = ASource.FTimeStampEnd;
    ASource.LeaveRead();
}

int64_t TYTSmartMediaBuffer::GetTimeStampBegin()
{
    EnterRead();
    const int64_t value = FTimeStampBegin;
    LeaveRead();
    return value;
}

void TYTSmartMediaBuffer::SetTimeStampBegin(int64_t AValue)
{
    EnterWrite();
    FTimeStampBegin = AValue;
    LeaveWrite();
}

int64_t TYTSmartMediaBuffer::GetTimeStampEnd()
{
    EnterRead();
    const int64_t value = FTimeStampEnd;
    LeaveRead();
    return value;
}

void TYTSmartMediaBuffer::SetTimeStampEnd(int64_t AValue)
{
    EnterWrite();
    FTimeStampEnd = AValue;
    LeaveWrite();
}
