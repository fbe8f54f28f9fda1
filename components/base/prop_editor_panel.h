// The property editor panel: the common properties of a selection as a two-column grid, captions
// on the left and editors on the right, grouped in collapsible categories that follow the
// properties' category paths ("Визуальные\Размер").
//
// The panel edits its own copies of the properties (shadows, one per UID ever shown) so that the
// editors it made outlive a selection: a row is made once per UID and shown again when a later
// selection has that UID. An edit of a shadow is announced through the change signal; the simple
// panel also applies it to the selection at once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/containers/class_list.h"
#include "foundation/containers/signals.h"
#include "ui/controls/image_panel.h"
#include "ui/controls/scroll.h"
#include "ui/dialogs/prop_dialogs.h"
#include "ui/extctrls/splitter.h"

namespace kr {

class TKRCustomButton;

namespace comprops {
class TComPropCustom;
class TListPropEditor;
class TPropList;
class TSelectionProps;
class TPropMan;
}  // namespace comprops

// Header texts of the panel.
constexpr const char* kPropPanelNothingSelected = "Ничего не выделено";
constexpr const char* kPropPanelManySelected = "Выделено %d объектов";
constexpr const char* kPropPanelOneSelected = "Выделен 1 объект";
// The placeholder of a property that has no list editor.
constexpr const char* kPropPanelNoEditor = "Нет редактора";

// The colour of a category's header and block: hue from the name's checksum, lightness 220,
// saturation 255. Equal names give equal colours everywhere.
plat::TColor CategoryColor(const std::string& name);

// One category of one column: a header button over a content panel that holds the rows and
// sub-categories of the category.
class TCategoryCtl : public TKRCustomPanel {
 public:
  // showHeader: the captions column's categories show their name and state image; those of the
  // editors column keep the header's height only, so that rows of both columns line up.
  TCategoryCtl(plat::TComponent* owner, bool showHeader);
  ~TCategoryCtl() override;

  TKRCustomButton* HeaderButton() const { return FHeader; }
  TKRCustomPanel* Content() const { return FContent; }
  TKRLayout* ContentLayout() const;
  bool ShowHeader() const { return FShowHeader; }

  const std::string& Name() const { return FName; }
  void SetName(const std::string& value);
  plat::TColor CategoryColour() const { return FColour; }
  void SetCategoryColour(plat::TColor value);

  // The category of the same path in the other column (nil while none).
  TCategoryCtl* Twin() const;
  void SetTwin(TCategoryCtl* twin);

  bool Expanded() const { return FExpanded; }
  // Shows or hides the content; fires OnToggle when the state changed.
  void SetExpanded(bool value);
  void Toggle() { SetExpanded(!FExpanded); }
  // Whether a click on the header toggles (the editors column's headers do not react).
  bool HeaderClickable = true;
  // After the category was expanded or collapsed.
  std::function<void(TCategoryCtl* category)> OnToggle;

  // The sub-category of exactly that name inside the content (nil when none).
  TCategoryCtl* FindSubCategory(const std::string& name) const;
  // Whether the content holds a visible control.
  bool HasVisibleContent() const;

 private:
  void UpdateHeaderLook();

  TKRCustomButton* FHeader = nullptr;  // children of the category
  TKRCustomPanel* FContent = nullptr;
  std::string FName;
  plat::TColor FColour = 0;
  bool FShowHeader = true;
  bool FExpanded = true;
};

// One row of the panel: the caption cell, the editor's control (or the "Нет редактора" label)
// and the shadow property it edits.
class TPropRecord : public TObject {
 public:
  TPropRecord() = default;
  // Frees the caption cell and the editor (which frees its control) or the label.
  ~TPropRecord() override;

  TKRCustomPanel* CaptionPanel = nullptr;
  plat::TControl* EditorControl = nullptr;
  comprops::TComPropCustom* Prop = nullptr;   // the shadow (owned by the panel's shadow list)
  comprops::TListPropEditor* Editor = nullptr;  // nil when the property has no list editor
  TCategoryCtl* CaptionCategory = nullptr;   // where the caption cell sits (nil: top level)
  TCategoryCtl* EditorCategory = nullptr;    // where the editor cell sits (nil: top level)

  bool Visible() const;
  void SetVisible(bool value);
  // The editor cell: the editor's control or the label.
  TKRCustomPanel* EditorCell() const;
};

class TPropEditorPanelCustom : public TKRPropPanelCustom {
 public:
  // Caption "Свойства объекта", image "object::::view".
  explicit TPropEditorPanelCustom(plat::TComponent* owner = nullptr);
  // Disables the panel, then frees the rows and the shadows.
  ~TPropEditorPanelCustom() override;

  TKRLabel* HeaderLabel() const { return FHeaderLabel; }
  TKRScrollBox* ScrollBox() const { return FScrollBox; }
  TKRCustomPanel* CaptionsColumn() const { return FCaptionsColumn; }
  TKRCustomPanel* EditorsColumn() const { return FEditorsColumn; }
  TKRSpacer* Splitter() const { return FSplitter; }

  // The shown selection: the panel's own, else one kept by the host (ShowSharedSelection).
  comprops::TSelectionProps* Selection() const {
    return FSelection ? FSelection.get() : FSharedSelection;
  }
  comprops::TPropList& Shadows() const { return *FShadows; }
  const std::vector<std::unique_ptr<TPropRecord>>& Rows() const { return FRows; }
  // The row of a UID (nil when none was made).
  TPropRecord* FindRow(const std::string& uid) const;
  // The category of a backslash path in a column (nil when none).
  TCategoryCtl* FindCategory(const std::string& path, bool captionsColumn) const;

  // Fired with the shadow property when the user edited it.
  TSignal& ChangeSignal() const { return *FChangeSignal; }

  // Frees the shown selection, takes the new one (nil: none), rebuilds and loads the values.
  void SetSelectionProps(std::unique_ptr<comprops::TSelectionProps> selection);
  // Shows a selection that the host keeps (nil: none) without a rebuild: the host reloads or
  // syncs next, and hands in the next one (or nil) before it frees this one. An owned one goes.
  void ShowSharedSelection(comprops::TSelectionProps* selection);
  // Copies the first object's values into the shadows without writing anything back; the
  // editors of the values that changed show them.
  void SyncValues();
  // The header text of the current selection.
  std::string HeaderText() const;

  // Rebuilds the rows for the shown selection.
  void LoadValues() override;

 protected:
  // The user edited a shadow: the change signal fires with it.
  virtual void PropertyEdited(comprops::TComPropCustom* shadow);
  // Frees the shown selection without a rebuild (a descendant whose manager goes first).
  void ReleaseSelection();

 private:
  void ShadowEdited(TObject* sender, std::intptr_t parameter);
  // The rebuild's steps, inside LoadValues' drawing lock and layout updates.
  void Rebuild();
  // The categories of the path in both columns, made where missing and paired as twins level by
  // level; nil for the empty path (the columns' own level).
  std::pair<TCategoryCtl*, TCategoryCtl*> ProvideCategories(const std::string& path);
  TPropRecord* MakeRow(comprops::TComPropCustom* shadow);
  void HideEmptyCategories(TKRCustomPanel* column);
  void OrderLevel(TKRLayout* captions, TKRLayout* editors);

  TKRLabel* FHeaderLabel = nullptr;  // children of the panel
  TKRScrollBox* FScrollBox = nullptr;
  TKRCustomPanel* FCaptionsColumn = nullptr;
  TKRSpacer* FSplitter = nullptr;
  TKRCustomPanel* FEditorsColumn = nullptr;
  std::unique_ptr<comprops::TPropList> FShadows;
  std::vector<std::unique_ptr<TPropRecord>> FRows;
  std::unique_ptr<comprops::TSelectionProps> FSelection;
  comprops::TSelectionProps* FSharedSelection = nullptr;  // kept by the host
  TSignal* FChangeSignal = nullptr;  // owned as a component
  std::unique_ptr<TSignalConnections> FConnections;
};

// The panel docked by the designer's property editing: it only announces edits.
class TPropEditorPanel : public TPropEditorPanelCustom {
 public:
  using TPropEditorPanelCustom::TPropEditorPanelCustom;
};

// A panel with a property manager of its own that applies each edit to the edited object at once.
class TPropEditorSimplePanel : public TPropEditorPanelCustom {
 public:
  explicit TPropEditorSimplePanel(plat::TComponent* owner = nullptr);
  ~TPropEditorSimplePanel() override;

  comprops::TPropMan& PropMan() const { return *FPropMan; }
  void RegisterAdapter(TClass adapterClass);
  void EditObjects(const std::vector<TObject*>& objects);
  void EditObject(TObject* object);

 protected:
  // Announces the edit, writes it into the first object and refreshes every row.
  void PropertyEdited(comprops::TComPropCustom* shadow) override;

 private:
  std::unique_ptr<comprops::TPropMan> FPropMan;
};

}  // namespace kr
