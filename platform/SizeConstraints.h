#pragma once
// The smallest and largest size of a window (0: no limit), as forms and
// controls store it.
#include "platform/Classes.h"

namespace kv::platform {

class TSizeConstraints : public Persistent {
public:
    KV_DECLARE_CLASS()
    void Assign(Persistent* ASource) override;
    int GetMinWidth() const { return FMinWidth; }
    void SetMinWidth(int AValue) { FMinWidth = AValue; }
    int GetMinHeight() const { return FMinHeight; }
    void SetMinHeight(int AValue) { FMinHeight = AValue; }
    int GetMaxWidth() const { return FMaxWidth; }
    void SetMaxWidth(int AValue) { FMaxWidth = AValue; }
    int GetMaxHeight() const { return FMaxHeight; }
    void SetMaxHeight(int AValue) { FMaxHeight = AValue; }
    // AValue within the limits of one dimension (a limit of 0 or less is none).
    static int Constrain(int AValue, int AMin, int AMax);

private:
    int FMinWidth = 0, FMinHeight = 0, FMaxWidth = 0, FMaxHeight = 0;
};

}  // namespace kv::platform
