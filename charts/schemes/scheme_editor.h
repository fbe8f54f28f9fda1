// The scheme editor's core, without any user interface: one open scheme (its root), the store,
// the manager, the selection (element ids), the placement point, the commands enabled for the
// current state and the history of the schemes shown. The canvas editor derives from it.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "charts/schemes/scheme_file.h"
#include "charts/schemes/scheme_model.h"
#include "platform/component.h"

namespace kr {

// The names of the schemes shown, oldest first; only grows.
class TKrschemeNavigationList : public TObject {
 public:
  // Appends the name unless the last entry has exactly that name; the new entry is current.
  void Push(std::string_view name);
  int Count() const { return static_cast<int>(FNames.size()); }
  // 1-based.
  const std::string& Item(int i) const;
  // Nil at position 0 (nothing pushed).
  const std::string* Current() const;
  const std::string* Last() const;

 private:
  std::vector<std::string> FNames;
  int FPosition = 0;
};

class TKrschemeEditorCustom : public plat::TComponent {
 public:
  // The unnamed scheme "Новая схема", pushed onto the navigation; a standard file store.
  explicit TKrschemeEditorCustom(plat::TComponent* owner = nullptr);
  ~TKrschemeEditorCustom() override;

  TKrschemeNavigationList& Navigation() { return FNavigation; }
  TKrschemeStore& Store() { return *FStore; }
  // Takes ownership, freeing the previous store.
  void SetStore(std::unique_ptr<TKrschemeStore> store);
  TKRSchemeElementCustom& Root() { return *FRoot; }
  // Replaces the shown scheme (a command that made a new one, a read file).
  void SetRoot(std::unique_ptr<TKRSchemeElementCustom> root);
  TKRSchemeElementRefs& Selection() { return FSelection; }
  TKrschemeManager& Manager() { return FManager; }
  TKrschActionParams* Params() const { return FParams.get(); }
  TKrschActionRefList& EnabledCommands() { return FEnabled; }

  float PointX = 0;
  float PointY = 0;
  TObject* Target = nullptr;

  // A new params record from the root, the selection, the manager, the point, store and target.
  virtual void UpdateParams();
  // The registered commands, in registration order, enabled for new params.
  void RefreshCommands();
  // The first enabled command of exactly that name (a command's name is its class name).
  TKrschAction* FindEnabledCommand(std::string_view name) const;
  std::string GetSchemeName() const { return FRoot ? FRoot->Name() : std::string(); }
  // Reads the scheme into a new root, which the shown root takes over only when read whole; a
  // missing or damaged scheme fails ("Нет такой схемы: " and the name for a missing one) and
  // nothing changes.
  void LoadScheme(std::string_view name);
  // LoadScheme, then the name onto the navigation.
  void Navigate(std::string_view name);
  void ClearSelection() { FSelection.Clear(); }

 private:
  TKrschemeNavigationList FNavigation;
  std::unique_ptr<TKrschemeStore> FStore;
  std::unique_ptr<TKRSchemeElementCustom> FRoot;
  TKRSchemeElementRefs FSelection;
  TKrschemeManager FManager;
  std::unique_ptr<TKrschActionParams> FParams;
  TKrschActionRefList FEnabled;
};

}  // namespace kr
