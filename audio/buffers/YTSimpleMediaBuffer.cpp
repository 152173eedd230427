/*
 * TYTTimeStamp holds no stamps of its own. Each call looks up the buffer's current media block, so
 * after the buffer changes block, the same object reaches the new block's stamps.
 */
#include "audio/buffers/YTSimpleMediaBuffer.h"

TYTSmartMediaBuffer& TYTTimeStamp::Block() const { return *FIntBuffer.MediaBlock(); }
bool TYTTimeStamp::GetAvailable() const { return Block().GetTimeStampAvailable(); }
void TYTTimeStamp::SetAvailable(bool AValue) { Block().SetTimeStampAvailable(AValue); }
int64_t TYTTimeStamp::GetBegin() const { return Block().GetTimeStampBegin(); }
void TYTTimeStamp::SetBegin(int64_t AValue) { Block().SetTimeStampBegin(AValue); }
int64_t TYTTimeStamp::GetEnd() const { return Block().GetTimeStampEnd(); }
void TYTTimeStamp::SetEnd(int64_t AValue) { Block().SetTimeStampEnd(AValue); }
