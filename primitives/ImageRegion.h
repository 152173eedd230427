#pragma once
// Row addressing and row loops of the image built-ins. A region is a pointer
// to its first element, a row step in bytes (any value: some entries leave
// it unchecked, so 0 and negative steps must address rows safely) and a
// width and height in elements, both at least 1 when these helpers run.
// Offsets are formed in pointer width: step x row can pass the 32-bit range.
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "core/IPPPTypes.h"

namespace kv::primitives {

template <class T>
T* RowAt(T* base, int stepBytes, int row)
{
    using Byte = std::conditional_t<std::is_const_v<T>, const unsigned char, unsigned char>;
    return reinterpret_cast<T*>(reinterpret_cast<Byte*>(base) + static_cast<std::ptrdiff_t>(stepBytes) * row);
}

// Copies rowBytes bytes of each of height rows, first row first.
inline void CopyRows(const void* src, int srcStep, void* dst, int dstStep, std::size_t rowBytes, int height)
{
    for (int y = 0; y < height; ++y)
        std::memmove(RowAt(static_cast<unsigned char*>(dst), dstStep, y),
                     RowAt(static_cast<const unsigned char*>(src), srcStep, y), rowBytes);
}

// Stores value in every element of the region, row by row.
template <class T>
void FillRows(T value, T* dst, int dstStep, IppiSize roi)
{
    for (int y = 0; y < roi.height; ++y) {
        T* row = RowAt(dst, dstStep, y);
        for (int x = 0; x < roi.width; ++x)
            row[x] = value;
    }
}

// Common checks of an image region: null pointer -8, width or height below
// 1 -6; the steps are checked by the callers that check them.
inline IppStatus CheckRegion(const void* p1, const void* p2, IppiSize roi)
{
    if (p1 == nullptr || p2 == nullptr)
        return ippStsNullPtrErr;
    if (roi.width < 1 || roi.height < 1)
        return ippStsSizeErr;
    return ippStsNoErr;
}

// Checks a copy (null pointer -8, width or height below 1 -6; the steps are
// not checked) and copies width elements of elementBytes from each row.
inline IppStatus CopyRegion(const void* pSrc, int srcStep, void* pDst, int dstStep, IppiSize roi,
                            std::size_t elementBytes)
{
    if (IppStatus s = CheckRegion(pSrc, pDst, roi); s != ippStsNoErr)
        return s;
    CopyRows(pSrc, srcStep, pDst, dstStep, elementBytes * static_cast<std::size_t>(roi.width), roi.height);
    return ippStsNoErr;
}

}  // namespace kv::primitives
