// The forms of a class as the object-model designer lists them: the captions and images of the
// form types and view kinds, the four purposes of a class's default forms, the tree manager that
// lists the forms grouped by form type, and the list panel with its actions (create, delete,
// properties, edit, the default forms, override, export and import).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "metadata/addr/om_addr.h"
#include "runtime/omui/om_tree_managers.h"
#include "ui/dialogs/prop_dialogs.h"

namespace kr {

class TClientSession;
class TKRPopupMenu;
class TKRMenuItem;
class TOMForm;
class TOMType;

// --- Form types, view kinds and purposes ------------------------------------------------------

// The caption of a form type's group in the form list; empty for types without a group.
std::string FormTypeGroupCaption(int formType);
// The image of a form type's group; empty for types without one.
std::string FormTypeGroupImage(int formType);
// The create action's caption while an item of the type's group is selected.
std::string FormTypeCreateCaption(int formType);

// The caption of a form's view kind; empty for other kinds.
std::string FormKindCaption(int formKind);
std::string FormKindImage(int formKind);

// The purposes of a class's default forms: 0 new object, 1 modify, 2 list, 3 select.
inline constexpr int kFormPurposeCount = 4;
struct TFormPurposeInfo {
  const char* Label;
  const char* Image;
  const char* Hint;
  // The image of the purpose's column in the form list.
  const char* ColumnImage;
};
const TFormPurposeInfo& FormPurposeInfo(int purpose);
// The view kind of the forms that may serve the purpose: object forms for 0 and 1, list forms
// for 2 and 3.
int FormPurposeKind(int purpose);

// The refusal to open a form for editing while scenarios run.
inline constexpr const char* kEditInRunMode =
    "Нельзя открывать форму при исполнении. \rПерейдите в режим редакции";
// The file filter of the form exchange files.
inline constexpr const char* kFormFileFilter = "Формы (*.krf)|*.krf|Все Файлы|*.*";

// The client session forms are opened in: the client application's; nil without one.
TClientSession* FormDesignSession();
// Opens the form in the designer through the session; refused in execution mode with
// kEditInRunMode. Nothing without a session.
void OpenFormForEdit(const TOMFormAddr& form, const char* runModeRefusal = kEditInRunMode);

// --- The tree manager ---------------------------------------------------------------------------

// Lists the forms of a class (own and inherited) under one group item per form type present.
// A group item's Data holds the form type; a form item holds a copy of the form's address and
// shows the purposes it is the class's default form for in columns 1 to 4.
class TOMFormTreeManager : public TCustomTreeManager {
 public:
  explicit TOMFormTreeManager(plat::TComponent* owner = nullptr);
  ~TOMFormTreeManager() override;

  // The class listed (not owned).
  const TOMTypeAddr* TypeAddr() const { return FTypeAddr; }
  void SetTypeAddr(const TOMTypeAddr* address) { FTypeAddr = address; }

  // Refills the top level; items of forms still listed are kept with their state.
  void Fill(TKRCustomTreeItem* parent) override;

  // The group item of the form type; nil when the tree has none.
  TKRCustomTreeItem* GroupItem(int formType) const;
  // The form type of the item's top-level group; 0 for none.
  static int ItemGroupType(TKRCustomTreeItem* item);
  // The form an item shows; nil for a group item or a form that no longer exists.
  static TOMForm* ItemForm(TKRCustomTreeItem* item);

 private:
  TKRCustomTreeItem* EnsureGroupItem(int formType);
  void ShowForm(TKRCustomTreeItem* item, TOMForm& form, TOMType& type);

  const TOMTypeAddr* FTypeAddr = nullptr;
};

// --- The list panel -----------------------------------------------------------------------------

class TOMFormListPanel : public TKRListPropPanel {
 public:
  explicit TOMFormListPanel(plat::TComponent* owner = nullptr);
  ~TOMFormListPanel() override;

  const TOMTypeAddr* TypeAddr() const { return FTypeAddr.get(); }
  // Takes the class address over (the one held before is freed unless it is the same) and
  // fills the list.
  void SetTypeAddr(std::unique_ptr<TOMTypeAddr> address);
  TOMFormTreeManager* Manager() const { return FManager; }

  // Fills the tree and sets the actions.
  void LoadValues() override;
  // The tree again, then the actions.
  void Refill();
  // The actions' visibility and captions for the selected item.
  void UpdateActions();

  // The form of the selected item; nil for none or a group.
  TOMForm* SelectedForm() const;

  TKRAction* CreateAction() const { return FCreate; }
  TKRAction* DeleteAction() const { return FDelete; }
  TKRAction* PropsAction() const { return FProps; }
  TKRAction* EditAction() const { return FEdit; }
  TKRAction* ExportAction() const { return FExport; }
  TKRAction* ImportAction() const { return FImport; }
  TKRAction* PurposeAction(int purpose) const { return FPurposes[purpose]; }
  TKRAction* OverrideAction() const { return FOverride; }
  TKRAction* CancelOverrideAction() const { return FCancelOverride; }
  TKRPopupMenu* PopupMenu() const { return FMenu; }

 private:
  void CreateForm();
  void DeleteForm();
  void ShowProps();
  void EditForm();
  void SetPurpose(int purpose);
  void SetOverridden(bool flag);
  void ExportForm();
  void ImportForm();

  std::unique_ptr<TOMTypeAddr> FTypeAddr;
  TOMFormTreeManager* FManager = nullptr;  // owned as components
  TKRAction* FCreate = nullptr;
  TKRAction* FDelete = nullptr;
  TKRAction* FProps = nullptr;
  TKRAction* FEdit = nullptr;
  TKRAction* FExport = nullptr;
  TKRAction* FImport = nullptr;
  TKRAction* FPurposes[kFormPurposeCount] = {};
  TKRAction* FOverride = nullptr;
  TKRAction* FCancelOverride = nullptr;
  TKRPopupMenu* FMenu = nullptr;
};

}  // namespace kr
