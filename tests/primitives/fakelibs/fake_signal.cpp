// Stands in for the outside signal library: exports one entry, which marks
// its results so a test can tell it from the built-in.
#include "core/IPPPTypes.h"

extern "C" IppStatus ippsAdd_64f(const Ipp64f* pSrc1, const Ipp64f* pSrc2, Ipp64f* pDst, int len)
{
    for (int i = 0; i < len; ++i)
        pDst[i] = pSrc1[i] + pSrc2[i] + 1000.0;
    return ippStsNoErr;
}
