#pragma once
// The standard controls: panels, labels, check boxes, radio buttons,
// buttons and list boxes, each on one Qt widget.
//
// Main thread only, like every widget.
#include "app/Controls.h"

class TPanel : public TWinControl {
public:
    explicit TPanel(kv::platform::Component* AOwner);
    KV_DECLARE_CLASS()
    TBevelCut GetBevelOuter() const { return FBevelOuter; }
    void SetBevelOuter(TBevelCut AValue);

private:
    TBevelCut FBevelOuter = bvRaised;
};

class TLabel : public TControl {
public:
    explicit TLabel(kv::platform::Component* AOwner);
    KV_DECLARE_CLASS()
    TAlignment GetAlignment() const { return FAlignment; }
    void SetAlignment(TAlignment AValue);
    bool GetAutoSize() const { return FAutoSize; }
    void SetAutoSize(bool AValue);
    bool GetTransparent() const { return FTransparent; }
    void SetTransparent(bool AValue);
    QLabel* Label() const;
    void Loaded() override;

protected:
    void CaptionChanged() override;
    void ApplyColor() override;

private:
    void FitSize();
    TAlignment FAlignment = taLeftJustify;
    bool FAutoSize = true;
    bool FTransparent = true;
};

// Check box, radio button and button: a caption and OnClick.
class TButtonControl : public TControl {
public:
    explicit TButtonControl(kv::platform::Component* AOwner);
    KV_DECLARE_CLASS()
    virtual void SetChecked(bool AValue);
    // As a user's click.
    virtual void Click();
    TNotifyEvent OnClick;

protected:
    void DoClick();
    bool FChecked = false;
};

class TCheckBox : public TButtonControl {
public:
    explicit TCheckBox(kv::platform::Component* AOwner);
    KV_DECLARE_CLASS()
    bool GetChecked() const { return FChecked; }
    void SetChecked(bool AValue) override;
    void Click() override;

protected:
    void CaptionChanged() override;
};

// One group per parent: checking one unchecks its checked siblings.
class TRadioButton : public TButtonControl {
public:
    explicit TRadioButton(kv::platform::Component* AOwner);
    KV_DECLARE_CLASS()
    bool GetChecked() const { return FChecked; }
    void SetChecked(bool AValue) override;
    void Click() override;

protected:
    void CaptionChanged() override;
    void FontApplied() override;
    QRect WidgetGeometry() const override;
};

// A click ends the modal run of its form with ModalResult (when not mrNone).
class TButton : public TButtonControl {
public:
    explicit TButton(kv::platform::Component* AOwner);
    KV_DECLARE_CLASS()
    void Click() override;
    TModalResult GetModalResult() const { return FModalResult; }
    void SetModalResult(TModalResult AValue) { FModalResult = AValue; }
    bool GetDefault() const { return FDefault; }
    void SetDefault(bool AValue);
    bool GetCancel() const { return FCancel; }
    void SetCancel(bool AValue) { FCancel = AValue; }

private:
    TModalResult FModalResult = mrNone;
    bool FDefault = false;
    bool FCancel = false;

protected:
    void CaptionChanged() override;
};

// A button of a standard kind: bkOK and bkCancel give the caption, the
// modal result and the default or cancel role.
class TBitBtn : public TButton {
public:
    explicit TBitBtn(kv::platform::Component* AOwner);
    KV_DECLARE_CLASS()
    TBitBtnKind GetKind() const { return FKind; }
    void SetKind(TBitBtnKind AValue);

private:
    TBitBtnKind FKind = bkCustom;
};

// A list of texts, one selectable; OnDblClick follows a double click on an entry.
class TListBox : public TControl {
public:
    explicit TListBox(kv::platform::Component* AOwner);
    KV_DECLARE_CLASS()
    QListWidget* List() const;
    int Count() const;
    void Clear();
    void Add(const std::string& AText);
    std::string Item(int AIndex) const;
    // -1: nothing selected.
    int GetItemIndex() const;
    void SetItemIndex(int AValue);
    int GetItemHeight() const { return FItemHeight; }
    void SetItemHeight(int AValue) { FItemHeight = AValue; }
    TNotifyEvent OnDblClick;

private:
    int FItemHeight = 16;
};
