#pragma once
// The waterfall's properties dialog: the settings host with up to three
// pages, "Marker Groups" (only while the control has groups), "Axes" and
// "Levels". Every change applies at once to the control; there is no
// cancel. The pages neither add nor remove items.
//
// While a page fills its controls from the control (FInUpdate), its change
// handlers do nothing. Typing into a name or label edit takes OK off
// "default", so Enter and Escape act on the edit; leaving the edit, Enter or
// Escape make OK the default again.
//
// Main thread only. Modal forms and the font dialog go through Dialogs(),
// so tests answer them.
#include <QWidget>

#include "display/forms/QDPropertyForms.h"

class QCheckBox;
class QGroupBox;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QToolButton;
class TQDColorForm;
class TQDDisplayMarkerGroup;
class TQDDisplayLevelView;
class TQDDisplayAxis;
class TQDWaterfall;

enum TQDWaterfallPropertiesStartPage : int { wpspMarkerGroups, wpspAxis, wpspLevels };

// A page of the waterfall's dialog: the fill guard and the text-field rules.
class TQDWaterfallPageForm : public TQDPropertyPageForm {
public:
    TQDWaterfallPageForm(TRGCommonPropertiesForm* AOwner, const char* ACaption, int AClientWidth, int AClientHeight);

protected:
    // A text field whose user changes release OK's default state and whose
    // exit restores it; AOnChange runs on every change outside a fill.
    TQDEdit* MakeTextEdit(QWidget* AParent, int AX, int AY, int AWidth, std::function<void()> AOnChange = {});
    // The font dialog on AFont; accepted, ASetFont takes the choice.
    void EditFont(const kv::platform::TFont* AFont, const std::function<void(kv::platform::TFont*)>& ASetFont);
    QPushButton* MakeFontButton(QWidget* AParent, int AX, int AY);

    bool FInUpdate = false;
};

class TQDWaterfallLevelsForm : public TQDWaterfallPageForm {
public:
    TQDWaterfallLevelsForm(TRGCommonPropertiesForm* AOwner, TQDDisplayLevelView* ALevels);
    void UpdateControls();
    void NameEditKeyPress(char16_t& AKey);
    void NameEditExit();

    QLabel* Label1 = nullptr;
    QCheckBox* VisibleCheckBox = nullptr;
    TQDEdit* NameEdit = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QCheckBox* AxisVisibleCheckBox = nullptr;
    QLabel* Label2 = nullptr;
    QComboBox* ScaleModeComboBox = nullptr;
    QGroupBox* GroupBox2 = nullptr;
    QCheckBox* LabelVisibleCheckBox = nullptr;
    QPushButton* BitBtn3 = nullptr;

private:
    TQDDisplayLevelView* FLevels;
};

// A page with a check list of items on the left and a "&Visible" check box
// that keeps in step with the item's check mark.
class TQDWaterfallListPageForm : public TQDWaterfallPageForm {
public:
    TQDWaterfallListPageForm(TRGCommonPropertiesForm* AOwner, const char* ACaption, int AClientWidth,
                             int AClientHeight);
    // Fills the controls from the selected item.
    virtual void ShowItem() = 0;

    QWidget* Panel1 = nullptr;
    QCheckBox* VisibleCheckBox = nullptr;

protected:
    void AddListItem(const std::string& AText, bool AChecked);
    // Selects and shows item AIndex; nothing is selected when there is no such item.
    void SelectItem(int AIndex);
    // Sets the item's visibility and both of its check marks.
    void SetItemVisible(int AIndex, bool AVisible);
    virtual void ApplyItemVisible(int AIndex, bool AVisible) = 0;

    QListWidget* FList = nullptr;
};

class TQDWaterfallAxesForm : public TQDWaterfallListPageForm {
public:
    TQDWaterfallAxesForm(TRGCommonPropertiesForm* AOwner, TQDWaterfall* AWaterfall, int AItemIndex);
    // The selected axis (X for 0, Y for 1), or nullptr.
    TQDDisplayAxis* SelectedAxis() const;
    void ShowItem() override;
    void LabelEditKeyPress(char16_t& AKey);

    QListWidget* AxisListBox = nullptr;
    QGroupBox* GroupBox2 = nullptr;
    QLabel* Label1 = nullptr;
    QCheckBox* LabelVisibleCheckBox = nullptr;
    TQDEdit* LabelEdit = nullptr;
    QPushButton* BitBtn3 = nullptr;

protected:
    void ApplyItemVisible(int AIndex, bool AVisible) override;

private:
    TQDDisplayAxis* Axis(int AIndex) const;

    TQDWaterfall* FWaterfall;
};

class TQDWaterfallMarkerGroupsForm : public TQDWaterfallListPageForm {
public:
    TQDWaterfallMarkerGroupsForm(TRGCommonPropertiesForm* AOwner, TQDWaterfall* AWaterfall, int AItemIndex);
    // The selected group, or nullptr.
    TQDDisplayMarkerGroup* SelectedGroup() const;
    void ShowItem() override;
    void SizeEditChange();
    void NameEditKeyPress(char16_t& AKey);
    void NameEditExit();
    // The label macro at LabelEdit's caret (replacing a selection).
    void InsertMacro(const char* AMacro);
    void PointPenButtonClick();
    void PointBrushButtonClick();
    // The change callback of the pen and brush editors.
    void Refresh();

    QListWidget* GroupListBox = nullptr;
    QLabel* Label1 = nullptr;
    TQDEdit* NameEdit = nullptr;
    QLabel* Label2 = nullptr;
    QComboBox* ShapeComboBox = nullptr;
    QLabel* Label6 = nullptr;
    TQDEdit* SizeEdit = nullptr;
    TQDUpDown WidthUpDown;
    QPushButton* PointPenButton = nullptr;
    QPushButton* PointBrushButton = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QCheckBox* LabelVisibleCheckBox = nullptr;
    TQDEdit* LabelEdit = nullptr;
    QToolButton* SpeedButton = nullptr;
    QPushButton* BitBtn3 = nullptr;
    QMenu* PopupMenu = nullptr;

protected:
    void ApplyItemVisible(int AIndex, bool AVisible) override;

private:
    TQDDisplayMarkerGroup* Group(int AIndex) const;
    // The pen or brush editor, modal, with Refresh as its change callback;
    // closed with OK, the group is shown again.
    void RunEditor(TQDColorForm& AForm);

    TQDWaterfall* FWaterfall;
};

class TQDWaterfallPropertiesForm : public TRGCommonPropertiesForm {
public:
    // The pages for the control; the start page's tab selected and activated.
    // Without marker groups there is no marker-groups page: a later start
    // page moves one tab down, and the marker-groups start page gives the first.
    TQDWaterfallPropertiesForm(TQDWaterfall* AWaterfall, int AItemIndex, TQDWaterfallPropertiesStartPage AStartPage,
                               QWidget* AParent = nullptr);

    TQDWaterfallMarkerGroupsForm* MarkerGroupsPage = nullptr;  // nullptr without groups
    TQDWaterfallAxesForm* AxesPage = nullptr;
    TQDWaterfallLevelsForm* LevelsPage = nullptr;
};

// Opens the dialog modally for the control, 20 pixels in from the control's
// top right corner, after hiding the hover state and the toolbar.
void QDShowWaterfallProperties(TQDWaterfall* AWaterfall, int AItemIndex, TQDWaterfallPropertiesStartPage AStartPage);
