#pragma once
// The waterfall's row store: the last Samples rows (one spectrum each), the
// minimum and maximum of each row, the rows that the picture has not drawn
// yet, and the changes that arrive while the waterfall is held.
//
// Threads: rows (AddBuffer, SetBuffer, ClearBuffers) arrive on whichever
// worker thread runs the audio chain, or on the caller's thread for the
// public Data object. UpdateData, TakeNotices and the picture's reading run
// on the main thread. Every member takes Section(), a re-entrant mutex; the
// picture holds it while it reads rows (Rows(), RowMin/RowMax ...). Lock
// order: the control's write section first, then Section().
//
// Window work is never done here: a change that needs the window (the level
// range moved, the oldest row's length changed, a redraw) is recorded as a
// notice, and the notify callback runs once when the first notice of a batch
// is recorded. The callback runs under Section() on the row's thread and may
// only post to the main thread, which then calls TakeNotices.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <type_traits>
#include <vector>

#include "display/waterfall/QDRealQueue.h"
#include "framework/pins/KNPins.h"
#include "framework/buffers/QDSimpleDataBuffer.h"
#include "platform/RefCounted.h"

struct IQDIntegerBuffer;

using TQDRealBufferRef = kv::platform::Ref<IQDRealBuffer>;
using TQDRealBufferArray = std::vector<TQDRealBufferRef>;
// The history: the oldest row leaves from the front as each new one comes.
using TQDRealBufferRows = std::deque<TQDRealBufferRef>;

enum TQDWaterfallNotice : uint32_t {
    wnLevels = 1,     // the running extremes changed: the level view redraws
    wnRowLength = 2,  // the oldest row's length changed: the Y axis rescales
    wnInvalidate = 4  // the window repaints (a clear, a replaced row)
};

class TQDWaterfallBuffers {
public:
    using TNotify = std::function<void()>;
    explicit TQDWaterfallBuffers(TNotify ANotify = nullptr);
    // Any thread; from its return the old callback is no longer called.
    void SetNotify(TNotify ANotify);

    // Any thread. Lowering Samples trims the oldest rows (and their extremes)
    // at once; held rows beyond it are dropped oldest first. At least 1.
    void SetSamples(int32_t ASamples);
    int32_t GetSamples() const { return FSamples.load(std::memory_order_relaxed); }
    // Any thread. While held, new rows, replacements and clears wait aside
    // until UpdateData.
    void SetHeld(bool AHeld) { FHeld.store(AHeld, std::memory_order_relaxed); }
    bool IsHeld() const { return FHeld.load(std::memory_order_relaxed); }

    // Any thread. The store keeps a copy sharing the row's data block.
    void AddBuffer(IQDRealBuffer& ARow);
    // Replaces row AIndex of the rows that exist or are pending; False (and
    // nothing changes) when AIndex is past them. A negative index seen as
    // unsigned is past them.
    bool SetBuffer(uint32_t AIndex, IQDRealBuffer& ARow);
    // SetBuffer, raising ERangeError "Index out of range = %u" on False.
    void SetBufferChecked(uint32_t AIndex, IQDRealBuffer& ARow);
    void ClearBuffers();
    // One operation of the input pin, on the delivering thread, with the
    // control's write section held. A start clears the store and sets the
    // rate (10000 without one) and the domain; "QD real array" rows are
    // shared, "QD integer array" rows converted, "QD Real Matrix" rows
    // overwrite from the oldest and append the rest; a memory buffer on
    // another stream type is read as reals. Anything else is ignored.
    void ReceiveOperation(PDataTypeID AStreamType, IKNNotifyOperation* AOperation);
    double GetSampleRate() const { return FSampleRate.load(std::memory_order_relaxed); }
    void SetSampleRate(double ARate) { FSampleRate.store(ARate, std::memory_order_relaxed); }
    bool GetFrequencyDomain() const { return FFrequencyDomain.load(std::memory_order_relaxed); }
    bool GetIntensityDomain() const { return false; }
    // Applies the held changes: a held clear, then the replacements, then
    // the new rows in arrival order. The caller decides when (a change of
    // Hold, the end of a zoom drag while Hold is off).
    void UpdateData();

    // Copies sharing the rows' data: with pending replacements and (while
    // the history is not full) pending rows; GetDrawBuffers: history only.
    TQDRealBufferArray GetBuffers();
    TQDRealBufferArray GetDrawBuffers();

    // The running extremes of the history, NaN bins left out; False while
    // no history row holds a number.
    bool GetExtremes(double& AMin, double& AMax);
    int32_t GetRowCount();
    // Length of the oldest history row; 0 when there is none.
    int32_t GetRowLength();
    int32_t GetNewRowCount();
    void ResetNewRowCount();
    // Main thread: the notices recorded since the last call (TQDWaterfallNotice bits).
    uint32_t TakeNotices();
    // The row length last recorded for the Y axis.
    int32_t GetNoticedRowLength();

    // The picture's access; all under Section().
    std::recursive_mutex& Section() { return FBufferSection; }
    const TQDRealBufferRows& Rows() const { return FHoldBufferList; }
    bool TakeForcedFullRedraw();
    // The range and scale mode the picture was last coloured with.
    double FBufferMax = 0.0;
    double FBufferMin = 0.0;
    bool FWasLogarithmic = false;

private:
    void AppendBuffer(const TQDRealBufferRef& ARow);
    void ReplaceBuffer(uint32_t AIndex, const TQDRealBufferRef& ARow);
    void DropOldest();
    void Widen(double ARowMin, double ARowMax);
    void RescanExtremes();
    void ClearHistory();
    void Notice(uint32_t ANotice);
    void NoticeRowLength();

    std::recursive_mutex FBufferSection;
    TNotify FNotify;
    std::atomic<int32_t> FSamples{512};
    std::atomic<bool> FHeld{false};
    std::atomic<double> FSampleRate{0.0};
    std::atomic<bool> FFrequencyDomain{false};

    TQDRealQueue FMaxValuesList;
    TQDRealQueue FMinValuesList;
    TQDRealBufferArray FNewBufferList;
    TQDRealBufferArray FReplaceBufferList;
    TQDRealBufferRows FHoldBufferList;
    int32_t FNewBuffers = 0;
    double FCurrentMax = 0.0;
    double FCurrentMin = 0.0;
    bool FWasCleared = false;
    bool FBuffersChanged = false;
    bool FForcedFullRedraw = false;
    uint32_t FNotices = 0;
    int32_t FNoticedRowLength = 0;
};

// The control's public Data object: rows given by a program, on the caller's
// thread. Typed arrays become rows of reals; SetData replaces a row that
// exists or is pending and raises "Index out of range = %u" past them.
class TQDWaterfallData {
public:
    explicit TQDWaterfallData(TQDWaterfallBuffers& AStore) : FStore(AStore) {}

    // The rate of the rows (what a start sets; 0 until one arrives).
    double GetSampleRate() const { return FStore.GetSampleRate(); }
    void SetSampleRate(double ARate) { FStore.SetSampleRate(ARate); }

    // AData: 16- or 32-bit integers (signed or not), floats or doubles.
    template <class T>
    void AddData(const T* AData, uint32_t ACount)
    {
        FStore.AddBuffer(*Reals(AData, ACount));
    }
    void AddData(IQDRealBuffer& ABuffer) { FStore.AddBuffer(ABuffer); }
    void AddData(IQDIntegerBuffer& ABuffer) { FStore.AddBuffer(*Reals(ABuffer)); }

    template <class T>
    void SetData(uint32_t AIndex, const T* AData, uint32_t ACount)
    {
        FStore.SetBufferChecked(AIndex, *Reals(AData, ACount));
    }
    void SetData(uint32_t AIndex, IQDRealBuffer& ABuffer) { FStore.SetBufferChecked(AIndex, ABuffer); }
    void SetData(uint32_t AIndex, IQDIntegerBuffer& ABuffer) { FStore.SetBufferChecked(AIndex, *Reals(ABuffer)); }

    TQDRealBufferArray GetData() { return FStore.GetBuffers(); }
    TQDRealBufferArray GetDrawData() { return FStore.GetDrawBuffers(); }
    void Clear() { FStore.ClearBuffers(); }

    // A typed array (or an integer buffer) as a new row of reals.
    template <class T>
    static TQDRealBufferRef Reals(const T* AData, uint32_t ACount)
    {
        if constexpr (std::is_same_v<T, uint16_t>)
            return TQDRealBuffer::CreateWordData(AData, ACount);
        else if constexpr (std::is_same_v<T, int16_t>)
            return TQDRealBuffer::CreateSmallIntData(AData, ACount);
        else if constexpr (std::is_same_v<T, uint32_t>)
            return TQDRealBuffer::CreateCardinalData(AData, ACount);
        else if constexpr (std::is_same_v<T, int32_t>)
            return TQDRealBuffer::CreateIntegerData(AData, ACount);
        else if constexpr (std::is_same_v<T, float>)
            return TQDRealBuffer::CreateSingleData(AData, ACount);
        else
            return TQDRealBuffer::CreateData(static_cast<const double*>(AData), ACount);
    }
    static TQDRealBufferRef Reals(IQDIntegerBuffer& ABuffer);

private:
    TQDWaterfallBuffers& FStore;
};
