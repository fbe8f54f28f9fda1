// Group copy of forms: the wizard that copies a marked set of the active configuration's forms
// into another configuration. Forms are marked by hand, by what one form depends on (its
// ancestor and descendant forms, the forms its resources name, and the default forms of every
// class), or by recording the forms the session opens while the wizard is open. The second page
// picks the target configuration; OK stays disabled until one is chosen there.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "metadata/addr/om_addr.h"
#include "ui/dialogs/prop_dialogs.h"

namespace kr {

class TConfSelectMasterPage;
class TKRCustomTreeItem;
class TKRImagePanel;
class TKRPopupMenu;
class TOMForm;
class TSignalConnections;

// Long jobs of the group copy.
inline constexpr const char* kPrepareFormListJobId = "5FBFBC28EB49481397B974E8BE6F3897";
inline constexpr const char* kPrepareFormListJobCaption = "Подготовка списка";
inline constexpr const char* kFormDependencyJobId = "575792A764A94C48A6242E66FEE47021";
inline constexpr const char* kFormDependencyJobCaption = "Анализ зависимостей между формами";
inline constexpr const char* kGroupCopyJobId = "1905B0F335534315B36CA33412FAEC79";

// Form addresses, each at most once (compared by class and form GUID); owns its copies. The
// lookup goes through an index, so that analysing thousands of forms stays quick.
class TFormAddrList {
 public:
  // Adds a copy unless an equal address is listed; whether it was added.
  bool Add(const TOMFormAddr& address);
  bool Contains(const TOMFormAddr& address) const;
  int Count() const { return static_cast<int>(FItems.size()); }
  const TOMFormAddr& At(int index) const { return *FItems.at(static_cast<std::size_t>(index)); }

 private:
  static std::string KeyOf(const TOMFormAddr& address);

  std::vector<std::unique_ptr<TOMFormAddr>> FItems;
  std::set<std::string> FKeys;
};

// Adds the form's declaring form and everything it depends on: its ancestor form, the same form
// of every direct descendant class and every form its resources name. Each form enters once, so
// forms that refer to each other end. Nothing for no form.
void CollectFormDependencies(TOMForm* form, TFormAddrList& list);
// Adds the default forms of the view kinds 0 to 3 of every declared class, with their
// dependencies.
void CollectClassDefaultForms(TFormAddrList& list);

// Asked before an older (status 4) or a conflicting (status 5) form overwrites the target's,
// with the form's title in its configuration; true overwrites.
using TOverwriteQuestion = std::function<bool(int status, const std::string& title)>;
// Copies each form with its history, from the configuration its declaration comes from, into
// the target, inside the copying job: equal histories are skipped, an older or a conflicting
// form is copied only when the question agrees, a form no longer found is skipped. `copied`
// hears the running count after each copy. The number copied; errors pass on (the forms copied
// before stay copied).
int CopyFormsToConfiguration(const std::vector<const TOMFormAddr*>& forms,
                             const std::string& targetGUID, const TOverwriteQuestion& overwrite,
                             const std::function<void(int count)>& copied = {});

class TFormSelectionDialog : public TKRMasterDialog {
 public:
  // The owner is the client session; the wizard listens to its form openings while recording.
  explicit TFormSelectionDialog(plat::TComponent* owner = nullptr);
  ~TFormSelectionDialog() override;

  TKRAction* MarkAction() const { return FMark; }
  TKRAction* UnmarkAction() const { return FUnmark; }
  TKRAction* MarkUsedAction() const { return FMarkUsed; }
  TKRAction* RecordAction() const { return FRecord; }
  TKRTree* FormTree() const { return FTree; }
  TKRImagePanel* StatusLabel() const { return FStatus; }
  TKRMasterPage* FormsPage() const { return FFormsPage; }
  TConfSelectMasterPage* TargetPage() const { return FTargetPage; }
  TKRPopupMenu* PopupMenu() const { return FMenu; }

  // The form item's address; nil for a class item or none.
  static TOMFormAddr* ItemAddr(TKRCustomTreeItem* item);
  static bool IsMarked(TKRCustomTreeItem* item);
  // The form item showing the address; nil when none does.
  TKRCustomTreeItem* FindFormItem(const TOMFormAddr& address) const;
  // The form items in list order.
  std::vector<TKRCustomTreeItem*> FormItems() const;
  int MarkCount() const { return FMarkCount; }
  // "Выделено %d форм(а)", or "Ничего не выделено" without marks.
  std::string StatusText() const;

  // Fills the list inside the list-preparing job.
  void FillList();
  // The forms copied by the last OK.
  int CopiedCount() const { return FCopied; }

  TKRMasterPage* NextPage() override;
  void ChangePage(TKRMasterPage* page) override;
  void LoadValues() override;
  void ApplyValues() override;
  void CloseQuery(bool& canClose) override;

 private:
  void ShowFormItem(TKRCustomTreeItem* item);
  void SetMark(TKRCustomTreeItem* item, bool marked);
  void Recount();
  void MarkSelected(bool mark);
  void MarkUsedForms();
  void UpdateActions();
  void UpdateOK();
  void FormOpened(TObject* sender, std::intptr_t parameter);

  TKRAction* FMark = nullptr;  // owned as components
  TKRAction* FUnmark = nullptr;
  TKRAction* FMarkUsed = nullptr;
  TKRAction* FRecord = nullptr;
  TKRMasterPage* FFormsPage = nullptr;
  TConfSelectMasterPage* FTargetPage = nullptr;
  TKRTree* FTree = nullptr;
  TKRImagePanel* FStatus = nullptr;
  TKRPopupMenu* FMenu = nullptr;
  std::unique_ptr<TSignalConnections> FConnections;
  int FMarkCount = 0;
  int FCopied = 0;
};

}  // namespace kr
