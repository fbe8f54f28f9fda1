// The designer's parts of the client's plug-ins (client_plugins.h): the context actions and
// their mappers, the design menus and the property panel base. Apart from the plug-in bases,
// which the server program shares, because these stand on the control library.
#include <algorithm>

#include "foundation/base/errors.h"
#include "foundation/cells/cell_tree.h"
#include "runtime/session/client_plugins.h"
#include "storage/base/component_saver.h"
#include "ui/actions/kr_action.h"

namespace kr {

// --- Context actions and mappers ------------------------------------------------------------------

TContextActions::TEntry& TContextActions::Mark(TKRCustomAction* action) {
  for (TEntry& entry : FEntries) {
    if (entry.Action == action) return entry;
  }
  // A new entry starts with both marks off, so the caller's single mark decides its first state.
  // The reference returned holds only until the next push_back, which may move the entries; Offer
  // and Hide use it at once.
  FEntries.push_back({action, false, false});
  return FEntries.back();
}

void TContextActions::Offer(TKRCustomAction* action) { Mark(action).Offered = true; }

// Sets its own flag and leaves Offered alone, so the order of mappers doesn't matter: Offer then
// Hide, or Hide then Offer, both end with Offered and Hidden true, and IsVisible gives false.
void TContextActions::Hide(TKRCustomAction* action) { Mark(action).Hidden = true; }

bool TContextActions::IsVisible(const TKRCustomAction* action) const {
  for (const TEntry& entry : FEntries) {
    if (entry.Action == action) return entry.Offered && !entry.Hidden;
  }
  return false;
}

namespace {

// What the mapper being made reads in its constructor (CreateActionMappers sets it).
struct TMapperContext {
  TCustomSession* Session = nullptr;
  TContextActions* Actions = nullptr;
};
// Carries the session and the context actions into constructors that take only an owner, since
// mappers are made through their class reference. Being per thread, it keeps mappers made on two
// threads at once from reading each other's session.
thread_local TMapperContext gMapperContext;

// A copy made by Assign; nil for nil.
template <class T>
std::unique_ptr<T> AssignedCopyOf(const T* item) {
  if (!item) return nullptr;
  auto copy = std::make_unique<T>();
  copy->Assign(*item);
  return copy;
}

}  // namespace

// The values are copied into the fields here, so the mapper doesn't depend on gMapperContext
// later. A mapper made outside CreateActionMappers gets nil for both, and its AddContextAction and
// HideContextAction then do nothing.
TCustomActionMapper::TCustomActionMapper(plat::TComponent* owner)
    : TCoreComponent(owner),
      FSession(gMapperContext.Session),
      FContextActions(gMapperContext.Actions) {}

TCustomActionMapper::~TCustomActionMapper() = default;

void TCustomActionMapper::AddContextAction(TKRCustomAction* action) {
  if (FContextActions && action) FContextActions->Offer(action);
}

void TCustomActionMapper::HideContextAction(TKRCustomAction* action) {
  if (FContextActions && action) FContextActions->Hide(action);
}

TClassList& ActionMapperClassList() {
  static TClassList* list = new TClassList(&TCustomActionMapper::ClassInfo());  // lives until exit
  return *list;
}

void RegisterActionMapperClasses(std::initializer_list<TClass> classes) {
  ActionMapperClassList().RegisterClasses(classes);
}

std::vector<std::unique_ptr<TCustomActionMapper>> CreateActionMappers(
    TCustomSession* session, TContextActions* contextActions) {
  std::vector<std::unique_ptr<TCustomActionMapper>> mappers;
  TClassList& list = ActionMapperClassList();
  // Kept so that a call nested in a mapper's constructor gives the outer call its own context
  // back.
  const TMapperContext saved = gMapperContext;
  try {
    for (int i = 0; i < list.Count(); ++i) {
      // Set anew on each turn, because the context is put back right after each mapper is made.
      gMapperContext = {session, contextActions};
      std::unique_ptr<TCustomActionMapper> mapper = list.ClassAt(i)->CreateAs<TCustomActionMapper>();
      // Put back before Init, so that code run by Init doesn't see this context; Init itself reads
      // the mapper's fields.
      gMapperContext = saved;
      mapper->Init();
      mappers.push_back(std::move(mapper));
    }
  } catch (...) {
    // Needed when the constructor raises, as the line that puts the context back is then skipped.
    // The mappers made so far are freed as the vector unwinds.
    gMapperContext = saved;
    throw;
  }
  return mappers;
}

void MapContextActions(TContextActions& contextActions,
                       const std::vector<std::unique_ptr<TCustomActionMapper>>& mappers,
                       TKRActionList* designActions) {
  // Marks only add up, so without this the offers and hides for the previously selected entity
  // would still count.
  contextActions.Clear();
  for (const auto& mapper : mappers) mapper->MapActions();
  if (!designActions) return;
  for (int i = 0; i < designActions->Count(); ++i) {
    TKRCustomAction* action = designActions->GetAction(i);
    // Set for unmarked actions too: one that no mapper mentioned has no entry, IsVisible gives
    // false, and it disappears from view.
    action->SetVisible(contextActions.IsVisible(action));
  }
}

// --- Design menus -------------------------------------------------------------------------------

namespace {

constexpr const char* kKeyActionName = "ActionName";
constexpr const char* kKeyCaption = "Caption";
constexpr const char* kKeyIcon = "Icon";

void StoreText(TObjMaker& maker, const char* name, const std::string& text) {
  if (!text.empty()) StoreKeyedValue(maker, name, StringToCell(text));
}

std::string ReadText(TObjMaker& maker, const char* name) {
  return CellToString(FindKeyedValue(maker, name));
}

}  // namespace

TDesignMenuItem::TDesignMenuItem() = default;

TDesignMenuItem::~TDesignMenuItem() = default;

TDesignMenuItem* TDesignMenuItem::Add() {
  FItems.push_back(std::make_unique<TDesignMenuItem>());
  return FItems.back().get();
}

void TDesignMenuItem::Assign(const TDesignMenuItem& other) {
  if (&other == this) return;
  ActionName = other.ActionName;
  Caption = other.Caption;
  Icon = other.Icon;
  // Built aside first: the other item may be one of our own sub-items.
  std::vector<std::unique_ptr<TDesignMenuItem>> copies;
  copies.reserve(other.FItems.size());
  // Clone calls Assign on a new item, which clones its own sub-items in turn, so the whole subtree
  // is copied.
  for (const auto& item : other.FItems) copies.push_back(Clone(item.get()));
  // Frees the old sub-items, and with them the other item if it was one of them, so other must not
  // be read after this.
  FItems = std::move(copies);
}

std::unique_ptr<TDesignMenuItem> TDesignMenuItem::Clone(const TDesignMenuItem* item) {
  return AssignedCopyOf(item);
}

void TDesignMenuItem::ReadFrom(TObjMaker& maker) {
  ActionName.clear();
  Caption.clear();
  Icon.clear();
  FItems.clear();
  if (maker.IsNode(1)) {
    // The scope makes field 1 the maker's current node only for this block; field 2 below is
    // looked up in the item's own node again.
    TMakerChildScope texts(maker, 1);
    ActionName = ReadText(maker, kKeyActionName);
    Caption = ReadText(maker, kKeyCaption);
    Icon = ReadText(maker, kKeyIcon);
  }
  if (maker.IsNode(2)) {
    TMakerChildScope items(maker, 2);
    const int count = maker.ChildCount(0);
    for (int i = 1; i <= count; ++i) {
      // Added before the slot is checked, so that positions are kept: with three slots and no
      // record in the second, the item still gets three sub-items, the middle one empty.
      TDesignMenuItem* item = Add();
      if (!maker.IsNode(i)) continue;  // a slot that holds no record gives an empty item
      TMakerChildScope child(maker, i);
      item->ReadFrom(maker);
    }
  }
}

void TDesignMenuItem::WriteTo(TObjMaker& maker) const {
  // Field 1 is left out when all three texts are empty; ReadFrom has cleared them beforehand, so
  // its absence reads as empty texts.
  if (!ActionName.empty() || !Caption.empty() || !Icon.empty()) {
    TMakerChildScope texts(maker, 1);
    StoreText(maker, kKeyActionName, ActionName);
    StoreText(maker, kKeyCaption, Caption);
    StoreText(maker, kKeyIcon, Icon);
  }
  if (!FItems.empty()) {
    TMakerChildScope items(maker, 2);
    for (std::size_t i = 0; i < FItems.size(); ++i) {
      TMakerChildScope child(maker, static_cast<int>(i) + 1);
      FItems[i]->WriteTo(maker);
    }
  }
}

TDesignMenuConfig::TDesignMenuConfig() = default;

TDesignMenuConfig::~TDesignMenuConfig() = default;

TDesignMenuItem* TDesignMenuConfig::GetMenu(int kind) const {
  if (kind < 0 || kind >= kMenuKinds) return nullptr;
  return FMenus[kind].get();
}

void TDesignMenuConfig::SetMenu(int kind, std::unique_ptr<TDesignMenuItem> item) {
  // Checked before the array is touched: valid kinds are 0 to 4, so 5 raises and no menu changes.
  // A nil item is accepted and leaves the kind without a menu.
  if (kind < 0 || kind >= kMenuKinds) {
    RaiseError("Неверный вид меню дизайна: " + std::to_string(kind));
  }
  FMenus[kind] = std::move(item);
}

void TDesignMenuConfig::Assign(const TDesignMenuConfig& other) {
  if (&other == this) return;
  for (int kind = 0; kind < kMenuKinds; ++kind) {
    FMenus[kind] = TDesignMenuItem::Clone(other.FMenus[kind].get());
  }
}

std::unique_ptr<TDesignMenuConfig> TDesignMenuConfig::Clone(const TDesignMenuConfig* config) {
  return AssignedCopyOf(config);
}

void TDesignMenuConfig::ReadFrom(TObjMaker& maker) {
  // Read aside first, so that a damaged record leaves the configuration as it was.
  std::unique_ptr<TDesignMenuItem> menus[kMenuKinds];
  for (int kind = 0; kind < kMenuKinds; ++kind) {
    menus[kind] = std::make_unique<TDesignMenuItem>();
    // Fields count from 1 and kinds from 0, so kind 4 is read from field 5.
    if (!maker.IsNode(kind + 1)) continue;
    TMakerChildScope field(maker, kind + 1);
    menus[kind]->ReadFrom(maker);
  }
  // Reached only when every kind was read without an error; the previous menus are freed here, so
  // pointers got from GetMenu before are no longer valid.
  for (int kind = 0; kind < kMenuKinds; ++kind) FMenus[kind] = std::move(menus[kind]);
}

void TDesignMenuConfig::LoadFromCell(PConstCell cell) {
  if (!cell) RaiseError("Повреждено дерево ячеек: нет ячейки");
  if (CellKind(cell) != kCellTree) RaiseError("Повреждено дерево ячеек: ячейка не является деревом");
  // The order of the checks matters: the cell must exist before its kind is read, and must be a
  // tree before its block is checked. All of this comes before the maker walks the tree.
  CheckCellTreeBlock(cell, CellSize(cell));
  TObjMaker maker;
  maker.SetTree(const_cast<PCell>(cell));
  // The cell stays the caller's; without this the maker would treat the tree as its own to free.
  maker.SetOwnsTree(false);
  ReadFrom(maker);
}

void TDesignMenuConfig::WriteTo(TObjMaker& maker) const {
  for (int kind = 0; kind < kMenuKinds; ++kind) {
    // With a menu only for kind 2, only field 3 is written. Reading that record back gives the
    // other four kinds empty items, not nil, so a round trip doesn't keep the difference.
    if (!FMenus[kind]) continue;
    TMakerChildScope field(maker, kind + 1);
    FMenus[kind]->WriteTo(maker);
  }
}

PCell TDesignMenuConfig::AsCell() const {
  TObjMaker maker(TObjMaker::CreateNew);
  WriteTo(maker);
  // Takes the tree out of the maker, whose destruction at the end of this method would otherwise
  // take the result with it.
  return maker.DetachTree(true);
}

// --- Property panels -----------------------------------------------------------------------------

TSEPropPanel::TSEPropPanel(plat::TComponent* owner) : TKRPropPanelCustom(owner) {}

void TSEPropPanel::SetEntity(TObject* entity) {
  // Compares pointers only: setting the same entity again after its contents changed doesn't call
  // EntityChanged.
  if (entity == FEntity) return;
  // Stored before the call, so that an override of EntityChanged finds the new entity in Entity(),
  // which may be nil.
  FEntity = entity;
  EntityChanged();
}

}  // namespace kr
