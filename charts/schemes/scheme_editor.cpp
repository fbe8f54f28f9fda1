/*
 * Keeps one open scheme and works out which registered commands apply to it. Commands see the
 * editor through a params record that borrows its root, selection, manager and store, so SetRoot
 * drops the record and the enabled list before the old root is freed. RefreshCommands then builds
 * both again. Navigate loads first and records the name afterwards, so a failed load leaves the
 * history as it was.
 */
#include "charts/schemes/scheme_editor.h"

#include "foundation/base/errors.h"

namespace kr {

void TKrschemeNavigationList::Push(std::string_view name) {
  // Drops a direct repeat only: A, A gives one entry, while A, B, A gives three and position 3.
  if (!FNames.empty() && FNames.back() == name) return;
  FNames.emplace_back(name);
  FPosition = Count();
}

const std::string& TKrschemeNavigationList::Item(int i) const {
  if (i < 1 || i > Count()) RaiseError("Индекс истории схем вне диапазона");
  return FNames[static_cast<std::size_t>(i - 1)];
}

const std::string* TKrschemeNavigationList::Current() const {
  return FPosition == 0 ? nullptr : &FNames[static_cast<std::size_t>(FPosition - 1)];
}

const std::string* TKrschemeNavigationList::Last() const {
  return FNames.empty() ? nullptr : &FNames.back();
}

TKrschemeEditorCustom::TKrschemeEditorCustom(plat::TComponent* owner)
    : plat::TComponent(owner), FStore(std::make_unique<TKrschemeStdStore>()) {
  FRoot = FManager.NewScheme("Новая схема");
  FNavigation.Push(FRoot->Name());
}

TKrschemeEditorCustom::~TKrschemeEditorCustom() {
  FEnabled.Clear();
  FParams.reset();
}

void TKrschemeEditorCustom::SetStore(std::unique_ptr<TKrschemeStore> store) {
  FStore = std::move(store);
}

void TKrschemeEditorCustom::SetRoot(std::unique_ptr<TKRSchemeElementCustom> root) {
  // The params name the old root: they are rebuilt before the next use.
  FEnabled.Clear();
  FParams.reset();
  FRoot = std::move(root);
}

void TKrschemeEditorCustom::UpdateParams() {
  auto params = std::make_unique<TKrschActionParams>();
  params->Root = FRoot.get();
  params->Selection = &FSelection;
  params->Manager = &FManager;
  // The point is copied, so moving it later needs another UpdateParams; selection changes show
  // through the pointer at once.
  params->X = PointX;
  params->Y = PointY;
  params->Store = FStore.get();
  params->Target = Target;
  FParams = std::move(params);
}

void TKrschemeEditorCustom::RefreshCommands() {
  FEnabled.Clear();
  UpdateParams();
  for (int i = 1; i <= TKrschemeManager::CommandCount(); ++i) {
    TKrschAction* command = TKrschemeManager::Command(i);
    if (command->IsEnabled(*FParams)) FEnabled.Add(command);
  }
}

TKrschAction* TKrschemeEditorCustom::FindEnabledCommand(std::string_view name) const {
  for (int i = 1; i <= FEnabled.Count(); ++i)
    if (FEnabled.Item(i)->Name() == name) return FEnabled.Item(i);
  return nullptr;
}

void TKrschemeEditorCustom::LoadScheme(std::string_view name) {
  std::unique_ptr<TKRSchemeElementCustom> read = ReadScheme(*FStore, name);
  // The selected ids belong to the old scheme, and they are dropped only once the new one has been
  // read.
  FSelection.Clear();
  // The shown root takes the read scheme over, so whoever holds the root keeps it.
  FRoot->ClearChildren();
  FRoot->TakeContentOf(*read);
}

void TKrschemeEditorCustom::Navigate(std::string_view name) {
  LoadScheme(name);
  FNavigation.Push(name);
}

}  // namespace kr
