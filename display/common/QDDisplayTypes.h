#pragma once
// The drawing half of the shared display types: a brush that keeps its
// colour while it is hollow, and the optional label settings (a font, a
// Visible switch and, for TQDOptionalLabel, a text) that captions, the
// hit-point label and the axes use.
//
// Main thread only, like the fonts they hold.
#include <functional>
#include <span>
#include <string>

#include "framework/components/ZKComponent.h"
#include "platform/gui/Graphics.h"

// The colour for a new item: the first of AColors that the fewest items use
// (AUses counts them; an earlier colour wins a tie).
kv::platform::TColor QDLeastUsedColor(std::span<const kv::platform::TColor> AColors,
                                      const std::function<int(kv::platform::TColor)>& AUses);

// A brush whose Color is remembered while the style is bsClear and comes
// back when the style is set solid (or any other filled style) again.
class TQDDisplayBrush : public kv::platform::TBrush {
public:
    KV_DECLARE_CLASS()
    TQDDisplayBrush();

    kv::platform::TColor GetColor() const override { return FColor; }
    void SetColor(kv::platform::TColor AValue) override;
    void SetStyle(kv::platform::TBrushStyle AValue) override;
    // From any brush: its colour only (a display brush gives its kept colour).
    void Assign(kv::platform::Persistent* ASource) override;

private:
    kv::platform::TColor FColor;
};

class TQDBasicOptionalLabel : public TZKLockedPersistentNotify {
public:
    KV_DECLARE_CLASS()
    // Visible, in white "Arial" 8; a change of the font runs the change hook.
    TQDBasicOptionalLabel(kv::platform::Persistent* AOwnerProperty, IKNLock* ALock, TNotifyEvent AOnChange);

    kv::platform::TFont* GetFont() const { return FFont.get(); }
    // Copies the font's contents, then runs the change hook.
    void SetFont(kv::platform::TFont* AValue);
    bool GetVisible() const { return FVisible; }
    void SetVisible(bool AValue) { FLock->Setter(FVisible, AValue); }

protected:
    kv::platform::Owned<kv::platform::TFont> FFont;
    bool FVisible = true;
};

class TQDOptionalLabel : public TQDBasicOptionalLabel {
public:
    KV_DECLARE_CLASS()
    using TQDBasicOptionalLabel::TQDBasicOptionalLabel;

    const std::string& GetText() const { return FText; }
    void SetText(const std::string& AValue) { FLock->Setter(FText, AValue); }

protected:
    std::string FText;
};
