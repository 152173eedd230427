/*
 * Keeps the waterfall's row history in a deque capped at Samples rows, with two queues holding
 * each row's minimum and maximum in the same order. Running extremes widen as rows arrive and are
 * rescanned only when a row that held one leaves or is replaced. While the store is held, new
 * rows, replacements and clears wait in side lists until UpdateData applies them in order. Changes
 * the window must act on are gathered as notice bits, and the callback fires once per batch, until
 * TakeNotices resets it. ReceiveOperation turns input-pin operations into these calls.
 */
#include "display/waterfall/QDWaterfallBuffers.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "framework/streams/QDStreamTypes.h"
#include "framework/buffers/QDTypedBuffers.h"

using Lock = std::lock_guard<std::recursive_mutex>;

// A NaN extreme stands for none: a row of only NaN has none, and the running
// extremes have none while every row is such a row. A NaN bin never becomes
// an extreme (it would stay one, and compare unequal to itself, for good).
namespace {

constexpr double kNoExtreme = std::numeric_limits<double>::quiet_NaN();

// AValue is a number and beats ACurrent (which may be none) in the order ABetter.
template <class Better>
bool Beats(double AValue, double ACurrent, Better ABetter)
{
    // Example: Beats(3, NaN, less) is true, Beats(NaN, 1, less) is false, and Beats(2, 1, less) is
    // false.
    return !std::isnan(AValue) && (std::isnan(ACurrent) || ABetter(AValue, ACurrent));
}

// The minimum and maximum of a row, ignoring NaN bins.
void RowExtremes(IQDRealBuffer& ARow, double& AMin, double& AMax)
{
    AMin = kNoExtreme;
    AMax = kNoExtreme;
    const double* values = ARow.Read();
    const uint32_t count = ARow.GetSize();
    uint32_t i = 0;
    // Leading NaN bins are skipped so that the first number seeds both extremes. A row of only NaN
    // returns none for both.
    while (i < count && std::isnan(values[i]))
        ++i;
    if (i == count)
        return;
    double mn = values[i], mx = values[i];
    for (; i < count; ++i) {
        // NaN compares false both ways and is passed over.
        if (values[i] < mn)
            mn = values[i];
        if (values[i] > mx)
            mx = values[i];
    }
    AMin = mn;
    AMax = mx;
}

}  // namespace

TQDWaterfallBuffers::TQDWaterfallBuffers(TNotify ANotify) : FNotify(std::move(ANotify)) {}

void TQDWaterfallBuffers::SetNotify(TNotify ANotify)
{
    Lock lock(FBufferSection);
    FNotify = std::move(ANotify);
}

void TQDWaterfallBuffers::Notice(uint32_t ANotice)
{
    // The callback runs only when the first bit of a batch is recorded. Later bits accumulate
    // until TakeNotices clears them. Every caller here already holds Section().
    const bool first = FNotices == 0;
    FNotices |= ANotice;
    if (first && FNotify)
        FNotify();
}

void TQDWaterfallBuffers::NoticeRowLength()
{
    // A notice is recorded only when the oldest row's length differs from the last one noticed.
    const int32_t length = FHoldBufferList.empty() ? 0 : static_cast<int32_t>(FHoldBufferList.front()->GetSize());
    if (length != FNoticedRowLength) {
        FNoticedRowLength = length;
        Notice(wnRowLength);
    }
}

void TQDWaterfallBuffers::SetSamples(int32_t ASamples)
{
    const int32_t samples = std::max(ASamples, 1);
    Lock lock(FBufferSection);
    FSamples.store(samples, std::memory_order_relaxed);
    // Example: with 512 rows held and Samples lowered to 100, the 412 oldest rows and their
    // extremes are dropped, and the picture is redrawn in full.
    if (static_cast<int32_t>(FHoldBufferList.size()) > samples) {
        while (static_cast<int32_t>(FHoldBufferList.size()) > samples)
            DropOldest();
        NoticeRowLength();
        FForcedFullRedraw = true;
        Notice(wnInvalidate);
    }
    const auto pending = static_cast<int32_t>(FNewBufferList.size());
    // Surplus pending rows are dropped from the front, so the newest are kept.
    if (pending > samples)
        FNewBufferList.erase(FNewBufferList.begin(), FNewBufferList.begin() + (pending - samples));
}

void TQDWaterfallBuffers::AddBuffer(IQDRealBuffer& ARow)
{
    // The copy is made before the lock, so copying does not hold the section.
    TQDRealBufferRef copy = TQDRealBuffer::CreateCopy(ARow);
    Lock lock(FBufferSection);
    // While held, the pending list is capped at Samples by dropping its oldest row.
    if (IsHeld()) {
        FNewBufferList.push_back(std::move(copy));
        if (static_cast<int32_t>(FNewBufferList.size()) > GetSamples())
            FNewBufferList.erase(FNewBufferList.begin());
    } else {
        AppendBuffer(copy);
    }
}

// The running extremes take a new row's where it lies outside them.
void TQDWaterfallBuffers::Widen(double ARowMin, double ARowMax)
{
    if (Beats(ARowMin, FCurrentMin, std::less<double>())) {
        FCurrentMin = ARowMin;
        Notice(wnLevels);
    }
    if (Beats(ARowMax, FCurrentMax, std::greater<double>())) {
        FCurrentMax = ARowMax;
        Notice(wnLevels);
    }
}

void TQDWaterfallBuffers::AppendBuffer(const TQDRealBufferRef& ARow)
{
    Lock lock(FBufferSection);
    FBuffersChanged = true;
    double rowMin, rowMax;
    RowExtremes(*ARow, rowMin, rowMax);
    FHoldBufferList.push_back(ARow);
    FMaxValuesList.Add(rowMax);
    FMinValuesList.Add(rowMin);
    // The first row sets the extremes outright, so the 0.0 left by ClearBuffers is replaced even
    // by a none.
    if (FHoldBufferList.size() == 1) {
        FCurrentMin = rowMin;
        FCurrentMax = rowMax;
    } else {
        Widen(rowMin, rowMax);
    }
    // The cap is checked after the push. Example: with Samples 512, the 513th row pushes the
    // oldest out, and DropOldest rescans only if that row held an extreme.
    if (static_cast<int32_t>(FHoldBufferList.size()) > GetSamples())
        DropOldest();
    NoticeRowLength();
    // Counts the rows the picture has not drawn yet.
    ++FNewBuffers;
}

// Pops the head of one queue of extremes; when it held the running extreme
// ACurrent, that is rescanned over the rest (ABetter: the strict order).
namespace {

template <class Better>
bool DropExtreme(TQDRealQueue& AQueue, double& ACurrent, Better ABetter)
{
    if (AQueue.GetCount() == 0)
        return false;
    bool rescanned = false;
    const double dropped = AQueue.GetItem(0);
    // A rescan is needed only when the dropped value is the running extreme. With no other item
    // left, the extreme is kept as it is.
    if (dropped == ACurrent && AQueue.GetCount() > 1) {
        // Example for maxima [9, 5, 9, 7] with current 9: 5 seeds the scan, and the second 9
        // equals the dropped value and ends it.
        ACurrent = AQueue.GetItem(1);
        // Nothing held beats the dropped extreme: a value equal to it ends
        // the scan (rows of a spectrum often share their minimum, bin 0).
        for (int32_t i = 2; i < AQueue.GetCount() && ACurrent != dropped; ++i)
            if (Beats(AQueue.GetItem(i), ACurrent, ABetter))
                ACurrent = AQueue.GetItem(i);
        rescanned = true;
    }
    AQueue.Remove();
    return rescanned;
}

}  // namespace

// Drops history row 0 and its extremes.
void TQDWaterfallBuffers::DropOldest()
{
    // The history and both queues lose their head together, so index i in each still refers to the
    // same row.
    FHoldBufferList.pop_front();
    if (DropExtreme(FMaxValuesList, FCurrentMax, std::greater<double>()))
        Notice(wnLevels);
    if (DropExtreme(FMinValuesList, FCurrentMin, std::less<double>()))
        Notice(wnLevels);
}

void TQDWaterfallBuffers::RescanExtremes()
{
    // With no rows, the extremes are left as they are.
    if (FMaxValuesList.GetCount() == 0)
        return;
    // A full scan; wnLevels is recorded even when the result equals the old extremes.
    FCurrentMin = FMinValuesList.GetItem(0);
    FCurrentMax = FMaxValuesList.GetItem(0);
    for (int32_t i = 1; i < FMaxValuesList.GetCount(); ++i) {
        if (Beats(FMinValuesList.GetItem(i), FCurrentMin, std::less<double>()))
            FCurrentMin = FMinValuesList.GetItem(i);
        if (Beats(FMaxValuesList.GetItem(i), FCurrentMax, std::greater<double>()))
            FCurrentMax = FMaxValuesList.GetItem(i);
    }
    Notice(wnLevels);
}

void TQDWaterfallBuffers::ReplaceBuffer(uint32_t AIndex, const TQDRealBufferRef& ARow)
{
    Lock lock(FBufferSection);
    const auto index = static_cast<int32_t>(AIndex);
    // Checked before the overwrite. If the old row held an extreme, the new row may shrink the
    // range, so everything is rescanned; otherwise widening is enough.
    const bool heldExtreme =
        FMinValuesList.GetItem(index) == FCurrentMin || FMaxValuesList.GetItem(index) == FCurrentMax;
    double rowMin, rowMax;
    RowExtremes(*ARow, rowMin, rowMax);
    FHoldBufferList[AIndex] = ARow;
    FMaxValuesList.SetItem(index, rowMax);
    FMinValuesList.SetItem(index, rowMin);
    if (heldExtreme) {
        RescanExtremes();
        return;
    }
    Widen(rowMin, rowMax);
}

bool TQDWaterfallBuffers::SetBuffer(uint32_t AIndex, IQDRealBuffer& ARow)
{
    TQDRealBufferRef copy = TQDRealBuffer::CreateCopy(ARow);
    Lock lock(FBufferSection);
    // After a held clear the history is as good as gone: indexes count
    // against the pending rows only.
    const auto rows = FWasCleared ? 0u : static_cast<uint32_t>(FHoldBufferList.size());
    if (AIndex >= rows) {
        const uint32_t pending = AIndex - rows;
        if (pending >= FNewBufferList.size())
            return false;
        FNewBufferList[pending] = std::move(copy);
    } else if (IsHeld()) {
        // Held replacements are stored by index, and any gaps are filled with empty refs.
        if (FReplaceBufferList.size() <= AIndex)
            FReplaceBufferList.resize(AIndex + 1);
        FReplaceBufferList[AIndex] = std::move(copy);
    } else {
        ReplaceBuffer(AIndex, copy);
    }
    // The picture is coloured again as a whole; counting the rows as new
    // would scroll it (and the relative markers with it).
    FForcedFullRedraw = true;
    // While held, no repaint notice is recorded here.
    if (!IsHeld())
        Notice(wnInvalidate);
    return true;
}

void TQDWaterfallBuffers::SetBufferChecked(uint32_t AIndex, IQDRealBuffer& ARow)
{
    if (!SetBuffer(AIndex, ARow))
        RaiseRangeError(kIndexOutOfRange, AIndex);
}

void TQDWaterfallBuffers::ClearHistory()
{
    // Called with Section() held; the extreme queues are cleared by ClearBuffers.
    FHoldBufferList.clear();
    FWasCleared = false;
    NoticeRowLength();
}

void TQDWaterfallBuffers::ClearBuffers()
{
    Lock lock(FBufferSection);
    FNewBufferList.clear();
    FReplaceBufferList.clear();
    FMaxValuesList.Clear();
    FMinValuesList.Clear();
    FNewBuffers = 0;
    // The extremes are reset to 0.0. GetExtremes still reports False, because the queues are
    // empty.
    FCurrentMin = 0.0;
    FCurrentMax = 0.0;
    // While held, the history stays drawable and is only marked as cleared; UpdateData clears it.
    if (IsHeld())
        FWasCleared = true;
    else
        ClearHistory();
    FForcedFullRedraw = true;
    Notice(wnInvalidate);
}

void TQDWaterfallBuffers::UpdateData()
{
    Lock lock(FBufferSection);
    if (FWasCleared)
        ClearHistory();
    // Only replacements that fall within the history are applied.
    for (size_t i = 0; i < FReplaceBufferList.size() && i < FHoldBufferList.size(); ++i)
        if (FReplaceBufferList[i])
            ReplaceBuffer(static_cast<uint32_t>(i), FReplaceBufferList[i]);
    // The list is cleared after the move so that it is surely empty.
    const TQDRealBufferArray pending = std::move(FNewBufferList);
    FNewBufferList.clear();
    FReplaceBufferList.clear();
    for (const auto& row : pending)
        AppendBuffer(row);
}

TQDRealBufferArray TQDWaterfallBuffers::GetBuffers()
{
    Lock lock(FBufferSection);
    // Shows the rows as if the held changes were applied. Pending rows are added only while the
    // history has fewer than Samples rows.
    const size_t rows = FWasCleared ? 0 : FHoldBufferList.size();
    TQDRealBufferArray result;
    result.reserve(rows + FNewBufferList.size());
    for (size_t i = 0; i < rows; ++i) {
        const bool replaced = i < FReplaceBufferList.size() && FReplaceBufferList[i];
        result.push_back(TQDRealBuffer::CreateCopy(replaced ? *FReplaceBufferList[i] : *FHoldBufferList[i]));
    }
    if (static_cast<int32_t>(rows) < GetSamples())
        for (const auto& row : FNewBufferList)
            result.push_back(TQDRealBuffer::CreateCopy(*row));
    return result;
}

TQDRealBufferArray TQDWaterfallBuffers::GetDrawBuffers()
{
    Lock lock(FBufferSection);
    TQDRealBufferArray result;
    result.reserve(FHoldBufferList.size());
    for (const auto& row : FHoldBufferList)
        result.push_back(TQDRealBuffer::CreateCopy(*row));
    return result;
}

bool TQDWaterfallBuffers::GetExtremes(double& AMin, double& AMax)
{
    Lock lock(FBufferSection);
    AMin = FCurrentMin;
    AMax = FCurrentMax;
    // False when no row is held or every row was only NaN.
    return FMaxValuesList.GetCount() > 0 && !std::isnan(FCurrentMax);
}

int32_t TQDWaterfallBuffers::GetRowCount()
{
    Lock lock(FBufferSection);
    return static_cast<int32_t>(FHoldBufferList.size());
}

int32_t TQDWaterfallBuffers::GetRowLength()
{
    Lock lock(FBufferSection);
    return FHoldBufferList.empty() ? 0 : static_cast<int32_t>(FHoldBufferList.front()->GetSize());
}

int32_t TQDWaterfallBuffers::GetNewRowCount()
{
    Lock lock(FBufferSection);
    return FNewBuffers;
}

void TQDWaterfallBuffers::ResetNewRowCount()
{
    Lock lock(FBufferSection);
    FNewBuffers = 0;
}

uint32_t TQDWaterfallBuffers::TakeNotices()
{
    Lock lock(FBufferSection);
    // Resetting to 0 lets the next Notice run the callback again.
    return std::exchange(FNotices, 0u);
}

int32_t TQDWaterfallBuffers::GetNoticedRowLength()
{
    Lock lock(FBufferSection);
    return FNoticedRowLength;
}

// Reading clears the flag, so each request gives one full redraw.
bool TQDWaterfallBuffers::TakeForcedFullRedraw() { return std::exchange(FForcedFullRedraw, false); }

void TQDWaterfallBuffers::ReceiveOperation(PDataTypeID AStreamType, IKNNotifyOperation* AOperation)
{
    TKNNotifyOperation* operation = AOperation ? AOperation->Instance() : nullptr;
    if (!operation)
        return;
    if (dynamic_cast<TKNStartOperation*>(operation)) {
        const auto* sampleRate = dynamic_cast<TKNStartSampleRateOperation*>(operation);
        const auto* rate = dynamic_cast<TKNStartRateOperation*>(operation);
        // Order of preference: a sample-rate start's rate, then a rate start's rate, then 10000.
        FSampleRate.store(sampleRate ? sampleRate->SampleRate
                          : rate     ? double{rate->Rate}
                                     : 10000.0,
                          std::memory_order_relaxed);
        // Only a spectrum start sets the frequency domain. Every start then clears the store.
        FFrequencyDomain.store(dynamic_cast<TKNStartSpectrumOperation*>(operation) != nullptr,
                               std::memory_order_relaxed);
        ClearBuffers();
        return;
    }
    auto* supplied = dynamic_cast<TKNSuppliedBufferOperation*>(operation);
    // Only a supplied buffer with a stream type is used.
    if (!supplied || !supplied->Buffer || !AStreamType)
        return;
    IQDData& buffer = *supplied->Buffer;
    if (*AStreamType == GUID_QDRealArray) {
        // A real array is used only when it is a memory buffer.
        if (dynamic_cast<TQDMemoryBuffer*>(buffer.GetInstance()))
            AddBuffer(*TQDRealBuffer::CreateUniversal(buffer));
    } else if (*AStreamType == GUID_QDIntegerArray) {
        if (auto* ints = dynamic_cast<IQDIntegerBuffer*>(&buffer))
            AddBuffer(*TQDWaterfallData::Reals(*ints));
    } else if (*AStreamType == GUID_QDRealMatrix) {
        // Example: with 3 history rows and no pending rows, a 5-row matrix replaces rows 0..2, and
        // SetBuffer's False for rows 3 and 4 appends them.
        if (auto* array = dynamic_cast<IQDRealBufferArray*>(&buffer)) {
            const int32_t count = array->GetBufferCount();
            for (int32_t i = 0; i < count; ++i) {
                const TQDRealBufferRef row = array->GetBuffer(i);
                if (!SetBuffer(static_cast<uint32_t>(i), *row))
                    AddBuffer(*row);
            }
        }
    } else if (dynamic_cast<TQDMemoryBuffer*>(buffer.GetInstance())) {
        AddBuffer(*TQDRealBuffer::CreateUniversal(buffer));
    }
}

// Converted through the typed template, using the buffer's read pointer and size.
TQDRealBufferRef TQDWaterfallData::Reals(IQDIntegerBuffer& ABuffer) { return Reals(ABuffer.Read(), ABuffer.GetSize()); }
