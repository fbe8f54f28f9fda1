/*
 * Lets the user pick a value source from a tree of routes and then an outgoing functional for it.
 * On first show the dialog loads its settings, runs the scanner, builds the sources tree from the
 * route tree and fills the function list from the selected source. Later changes of view or filter
 * rebuild the items from the route tree already held. Items point into that tree without owning
 * it, so they must be cleared before it is replaced or freed. FBuilding silences the selection and
 * expansion handlers while items change, and FLoading silences the setting handlers while controls
 * are set from code. The route confirmed by OK is the node of the selected function item.
 */
#include "designer_om/routes/route_tree_dialog.h"

#include <utility>
#include <vector>

#include "data/facade/om_global.h"
#include "designer_om/routes/route_scanner.h"
#include "foundation/base/errors.h"
#include "foundation/cells/cell.h"
#include "foundation/jobs/long_job.h"
#include "foundation/registry/config_store.h"
#include "functionals/core/func_ex.h"
#include "functionals/registry/func_manager.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/model/decl_attr.h"
#include "metadata/model/decl_type.h"
#include "platform/codepage.h"
#include "runtime/omui/entity_display.h"
#include "ui/dialogs/layout_builder.h"
#include "ui/extctrls/ext_ctrls.h"
#include "ui/extctrls/splitter.h"
#include "ui/extctrls/tool_bar.h"
#include "ui/images/image.h"
#include "ui/trees/combo_box.h"
#include "ui/trees/tree.h"
#include "ui/trees/tree_items.h"

namespace kr {

namespace {

// Depths of the scan per mode.
constexpr unsigned kModeADepth = 2;
// With one level, every class stepped into ends in a placeholder at once; ExpandPlaceholder scans
// the next level when the user opens the item.
constexpr unsigned kModeBDepth = 1;

// The standard types of the type filter's items, in item order (0: none).
constexpr std::int32_t kTypeFilterTypes[] = {0, 0, 10, 14, 4, 11, 12};
// The types whose icons the items of "Выбрать тип" bear.
constexpr std::int32_t kTypeFilterIcons[] = {2, 9, 10, 14, 4, 11, 12};
// The three arrays run in parallel with seven entries each. The index is stored as the combo
// item's data and comes back as the index into kTypeFilterTypes in ApplyFilters, so a new entry
// needs a place in all three.
constexpr const char* kTypeFilterCaptions[] = {"Все",  "Целевой", "Строки", "Числа",
                                                "Логика", "Даты",   "Время"};

// An item of the sources tree or of the function list: the route-tree node it stands for and,
// in the sources tree, the class that declares the item's attribute.
class TRouteItem : public TKRTreeItem {
 public:
  TRouteItem(TObject* parent, const std::string& text, TMetaRouteTree* node, bool group)
      : TKRTreeItem(parent, std::string(), text), Node(node), Group(group) {}

  // Borrowed from the dialog's route tree: the item must be gone before this node is freed.
  TMetaRouteTree* Node;
  // A group only gathers other items. Its Node is that of the route that first needed the group,
  // so it must not be taken as a choice.
  bool Group;
  // The type filter looks the attribute up again through this address; it stays empty for groups.
  std::unique_ptr<TOMTypeAddr> TypeAddr;
};

// Null for a null item and for an item of another class, so callers can pass a selection without
// checking it.
TRouteItem* AsRouteItem(TKRCustomTreeItem* item) { return dynamic_cast<TRouteItem*>(item); }

const TLastMetaRouteUnit* LastUnit(const TMetaRouteTree* node) {
  return node ? dynamic_cast<const TLastMetaRouteUnit*>(node->Unit.get()) : nullptr;
}

const TInterimMetaRouteUnit* StepUnit(const TMetaRouteTree* node) {
  return node ? dynamic_cast<const TInterimMetaRouteUnit*>(node->Unit.get()) : nullptr;
}

// 0 covers a null node, a root without a unit and a placeholder. Callers rely on this to tell
// placeholders from real routes.
std::int32_t UnitAttrId(const TMetaRouteTree* node) {
  if (const TLastMetaRouteUnit* last = LastUnit(node)) return last->IDA;
  if (const TInterimMetaRouteUnit* step = StepUnit(node)) return step->IDA;
  return 0;
}

std::int32_t UnitElement(const TMetaRouteTree* node) {
  if (const TLastMetaRouteUnit* last = LastUnit(node)) return last->Element;
  // This is the element of the step's own attribute; the element of the second attribute is in
  // SetElement and is not considered here.
  if (const TInterimMetaRouteUnit* step = StepUnit(node)) return step->GetElement;
  return 0;
}

// True for the first level of the route tree only. Nodes added later by ExpandPlaceholder hang
// under a step and are therefore never on top.
bool HangsUnderRoot(const TMetaRouteTree* node) {
  return node->Parent && node->Parent->isTop();
}

TType* TypeOfIDT(std::int32_t idt) {
  // Ids of 0 and below mean no type and are not looked up.
  TOMType* type = idt > 0 ? OMGlobal().TypeByIDT(idt) : nullptr;
  return type ? type->Type : nullptr;
}

// The class an interim unit steps into when it is not the attribute's own value type (a
// subclass, the owner of a superobject step); 0 otherwise.
std::int32_t DescendantTypeId(const TMetaRouteTree* node, const TAttr* attr) {
  const TInterimMetaRouteUnit* step = StepUnit(node);
  if (!step || step->GetType == 0) return 0;
  const TType* value = attr ? attr->ValueType() : nullptr;
  // The scanner also fills GetType when the value type is merely narrower than the declared one.
  // That is the attribute's own value type, so it does not count as a descendant and gives 0.
  return value && value->IDT == step->GetType ? 0 : step->GetType;
}

// The class in which the node's attribute is looked up: the start class, then along every step
// above the node the class it steps into.
TType* NodeOwnerType(std::int32_t startType, const TMetaRouteTree* node) {
  std::vector<const TInterimMetaRouteUnit*> steps;
  // The climb collects the steps from the inside out and stops at the root, which has no unit. The
  // loop below then replays them in reverse, from the start class down.
  for (const TMetaRouteTree* up = node ? node->Parent : nullptr; up && up->Unit; up = up->Parent) {
    const TInterimMetaRouteUnit* step = StepUnit(up);
    if (!step) return nullptr;
    steps.push_back(step);
  }
  TType* type = TypeOfIDT(startType);
  for (auto at = steps.rbegin(); at != steps.rend() && type; ++at) {
    TAttr* attr = type->AttrByIDAOrNil((*at)->IDA);
    // An explicit GetType wins over the attribute's value type. For a step through a reference to
    // class P with GetType naming its subclass Q, the next attribute is looked up in Q.
    if ((*at)->GetType != 0) {
      type = TypeOfIDT((*at)->GetType);
    } else {
      type = attr ? attr->ValueType() : nullptr;
    }
  }
  return type;
}

bool HasDescendantTypes(const TType* type) {
  return type && type->isStruct() && !type->ChildTypes().empty();
}

// Cuts spaces and control characters from both ends. Comparing as unsigned char keeps bytes above
// 127, such as Cyrillic letters in a single-byte code page, from counting as less than a space.
std::string TrimText(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ') ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ') --end;
  return std::string(text.substr(begin, end - begin));
}

const TOutFuncDecl* OutDeclAt(std::int32_t position) {
  // An out-of-range position gives null here, where the registry itself would raise an index
  // error. This lets the list and the description show a leaf whose functional is not registered.
  if (position < 1 || position > FuncManager().OutFuncDecls().Count()) return nullptr;
  return dynamic_cast<const TOutFuncDecl*>(FuncManager().OutFuncDecls().GetDecl(position));
}

void SetItemIcon(TKRTreeItem* item, std::unique_ptr<TKRImage> image) {
  if (image) item->GetImageContainer()->SetImage(std::move(image));
}

// Restores the scanner's settings that the expansion of a placeholder changes.
class TScanSettingsKeeper {
 public:
  // The path is cloned because the expansion sets the scanner's path to null, which frees the
  // original.
  explicit TScanSettingsKeeper(TRouteScaner& scanner)
      : FScanner(scanner),
        FMaxDepth(scanner.MaxDepth),
        FMinDepth(scanner.MinDepth()),
        FStartType(scanner.StartType),
        FEmbedPath(TEmbedPath::Clone(scanner.EmbedPath())) {}
  // The settings come back through the destructor, so they are restored even when the scan throws.
  ~TScanSettingsKeeper() {
    FScanner.MaxDepth = FMaxDepth;
    FScanner.SetMinDepth(FMinDepth);
    FScanner.StartType = FStartType;
    FScanner.SetEmbedPath(std::move(FEmbedPath));
  }
  TScanSettingsKeeper(const TScanSettingsKeeper&) = delete;
  TScanSettingsKeeper& operator=(const TScanSettingsKeeper&) = delete;

 private:
  TRouteScaner& FScanner;
  std::uint32_t FMaxDepth;
  std::uint32_t FMinDepth;
  std::int32_t FStartType;
  std::unique_ptr<TEmbedPath> FEmbedPath;
};

// Sets the flag for the length of a scope.
class TFlagHold {
 public:
  // The previous value is remembered so that holds can nest. LoadSettings holds FLoading and calls
  // SetMode, which holds it too; when SetMode returns, the flag is still true for the outer scope.
  explicit TFlagHold(bool& flag) : FFlag(flag), FWas(flag) { FFlag = true; }
  ~TFlagHold() { FFlag = FWas; }
  TFlagHold(const TFlagHold&) = delete;
  TFlagHold& operator=(const TFlagHold&) = delete;

 private:
  bool& FFlag;
  bool FWas;
};

}  // namespace

// --- The string filter's mask ------------------------------------------------------------------

bool RouteFilterMatches(std::string_view mask, std::string_view text) {
  // Wildcard matching with one backtrack point (the last "*"): a later "*" makes the earlier
  // one's choices final, so the work stays within mask length times text length. The mask is
  // anchored at the start only, as if it ended in "*".
  const auto same = [](char a, char b) {
    // Exact equality is tried first; otherwise letters are compared after upper-casing, so case
    // does not matter.
    return a == b || plat::AnsiUpperChar(a) == plat::AnsiUpperChar(b);
  };
  std::size_t m = 0;
  std::size_t t = 0;
  std::size_t starMask = std::string_view::npos;
  std::size_t starText = 0;
  while (true) {
    // Running out of mask is success whatever text is left: "ab" matches "abc", while "b" does
    // not, because the start is anchored.
    if (m == mask.size()) return true;  // no end anchor
    if (mask[m] == '*') {
      // The star at first stands for no characters; starText remembers where its stretch begins in
      // case it has to grow.
      starMask = m++;
      starText = t;
      continue;
    }
    if (t < text.size() && same(mask[m], text[t])) {
      ++m;
      ++t;
      continue;
    }
    // Without a star there is nothing to retry, and a star that has already swallowed the whole
    // text cannot grow. This is also the exit when the text ends before the mask does.
    if (starMask == std::string_view::npos || starText >= text.size()) return false;
    // The last star takes one more character and the rest of the mask is tried again. For "*bc" on
    // "abbc", the tries at positions 0 and 1 fail and the one at position 2 matches.
    m = starMask + 1;
    t = ++starText;
  }
}

// --- TOMRouteTreeDialog ------------------------------------------------------------------------

TOMRouteTreeDialog::TOMRouteTreeDialog(plat::TComponent* owner) : TKRPropDialog(owner) {
  if (TKRTextContainer* text = GetCaption()) text->SetText("Выбор источника");
  if (TKRImageContainer* icon = GetIcon()) icon->SetImageAddr("view");
  KeepState = true;

  // The slot refers to the member that receives the action. The handler reads it at click time,
  // when it is already filled, so it can be bound before Create returns.
  const auto view = [this](TKRAction*& slot, const char* image, const char* caption) {
    slot = TKRAction::Create(
        this, [this, &slot](TObject*) { ViewActionClicked(slot); }, image, caption, caption, "");
  };
  view(FOwnAction, "attribute", "Свои");
  view(FFrwdAction, "ref16", "По унитарной ссылке");
  view(FBkwdAction, "scroll", "По списковой ссылке");
  view(FAllAction, "scroll::::res>ok", "Все варианты");
  FFuncsAction = TKRAction::Create(
      this, [this](TObject*) { FuncsClicked(); }, "function", "Все функции", "Все функции", "");
  // This action toggles by itself on a click. The four view actions do not, since
  // ViewActionClicked checks them as one exclusive choice.
  FFuncsAction->SetAutoCheck(true);
  FHeirsAction = TKRAction::Create(this, nullptr, "up2", "Наследники", "Наследники", "");
  FHeirsAction->SetChecked(true);
  // The hidden action has no handler and serves as a setting: IsNodeVisible and BuildNode read its
  // checked state.
  FHeirsAction->SetVisible(false);

  TLayoutSaver saver;
  LayoutBegin(PropClientPanel(), loHorizontal, -1, -1);
  LayoutPush();
  LayoutBeginNested(loVertical, 0, 5);
  FViewBar = LayoutAddToolBar(false, tbkSmall, -1);
  for (TKRAction* action : {FOwnAction, FFrwdAction, FBkwdAction, FAllAction}) {
    FViewBar->AddActionButton(action);
  }
  FSourcesTree = LayoutAddTree(false, "Источники значения", ckTop);
  LayoutPush();
  LayoutBeginNested(loHorizontal, 0, 5);
  FStringFilter = LayoutAddDataField("filter", "Строковый фильтр", ckLeft,
                                     [this](TObject*) { SettingChanged(); });
  FModeCombo = LayoutAddComboBox("Режим", ckLeft, nullptr);
  LayoutPop();
  FTypeCombo = LayoutAddComboBox("Выбрать тип", ckLeft, nullptr);
  LayoutPop();
  FMainSplitter = LayoutAddSpacer(true);
  // The second column starts here: the function list with its toolbar above the description, split
  // off from the sources by a movable spacer.
  LayoutPush();
  LayoutBeginNested(loVertical, 0, 5);
  FFuncBar = LayoutAddToolBar(false, tbkSmall, -1);
  FFuncBar->AddActionButton(FFuncsAction);
  FFuncList = LayoutAddTree(true, "Функция выхода", ckTop);
  FFuncList->SetShowGrayRows(true);
  FFuncSplitter = LayoutAddSpacer(true);
  FDescription = LayoutAddMemo(false, "Описание", ckTop);
  LayoutPop();
  StoredControls = {FMainSplitter, FFuncSplitter};

  FModeCombo->AddItem("A", std::string(), rtmA);
  FModeCombo->AddItem("B", std::string(), rtmB);
  for (int i = 0; i < static_cast<int>(std::size(kTypeFilterCaptions)); ++i) {
    TKRTreeItem* item = FTypeCombo->AddItem(kTypeFilterCaptions[i], std::string(), i);
    if (TOMType* type = OMGlobal().TypeByIDT(kTypeFilterIcons[i])) {
      SetItemIcon(item, TypeIcon(*type));
    }
  }
  // The mode and filter constants serve both as item data and as positions here, so items must be
  // added in the order of their values.
  FModeCombo->SetItemIndex(rtmA);
  FTypeCombo->SetItemIndex(rtfAll);
  // The handlers are attached after the initial choices are made, so making those choices cannot
  // save settings or rebuild the trees.
  FModeCombo->OnChange = [this](TObject*) { SettingChanged(); };
  FTypeCombo->OnChange = [this](TObject*) { SettingChanged(); };

  for (TKRTree* tree : {FSourcesTree, FFuncList}) {
    // OK runs only while it is enabled: with a function item selected.
    tree->DblClickAction = ActionOk;
    tree->EnterAction = ActionOk;
  }
  FSourcesTree->OnChange = [this](TObject*) { SourceSelected(); };
  FFuncList->OnChange = [this](TObject*) { FuncSelected(); };
  FSourcesTree->OnExpanding = [this](TKRCustomTreeItem* item, bool& expanded) {
    // Only opening an item may need a scan; collapsing passes by.
    if (expanded) ItemExpanding(item);
  };
  SetFirstFocused(FSourcesTree);
  // Nothing is selected yet, so this call disables OK and the description until a functional is
  // chosen.
  UpdateDescription();
}

TOMRouteTreeDialog::~TOMRouteTreeDialog() {
  // The stored state is written while the controls still stand; the items go before the route
  // tree they point into.
  BeforeDestruction();
  // The flag is set for good, so clearing the items cannot set off the selection handlers on a
  // dialog that is being taken down.
  FBuilding = true;
  FSourcesTree->Items()->Clear();
  FFuncList->Items()->Clear();
}

TMetaRouteTree* TOMRouteTreeDialog::ItemNode(TKRCustomTreeItem* item) {
  TRouteItem* routeItem = AsRouteItem(item);
  return routeItem ? routeItem->Node : nullptr;
}

bool TOMRouteTreeDialog::IsGroupItem(TKRCustomTreeItem* item) {
  TRouteItem* routeItem = AsRouteItem(item);
  return routeItem && routeItem->Group;
}

void TOMRouteTreeDialog::SetRouteTree(std::unique_ptr<TMetaRouteTree> tree) {
  // The items go first because they point into the tree that the next line frees.
  ClearItems();
  FRouteTree = std::move(tree);
}

void TOMRouteTreeDialog::SetScanner(std::unique_ptr<TRouteScaner> scanner) {
  // The routes shown so far stay as they are until Rescan runs the new scanner.
  FScanner = std::move(scanner);
}

void TOMRouteTreeDialog::SetCaptionText(const std::string& text) {
  if (TKRTextContainer* caption = GetCaption()) caption->SetText(text);
}

void TOMRouteTreeDialog::SetMode(int index) {
  // The change handler returns early while this is held, so a mode set from code neither saves the
  // settings nor redraws.
  TFlagHold hold(FLoading);
  // An index outside the list clears the selection, and Mode then answers -1.
  FModeCombo->SetItemIndex(index >= 0 && index < FModeCombo->GetItems()->Count() ? index : -1);
}

int TOMRouteTreeDialog::Mode() const {
  // With -1 neither mode applies: Rescan leaves the scanner's depth alone, and BuildNode shows no
  // placeholders.
  return FModeCombo->Selected() ? static_cast<int>(FModeCombo->GetSelectedData()) : -1;
}

int TOMRouteTreeDialog::TypeFilter() const {
  return FTypeCombo->Selected() ? static_cast<int>(FTypeCombo->GetSelectedData()) : -1;
}

void TOMRouteTreeDialog::ClearItems() {
  TFlagHold hold(FBuilding);
  // The chosen node belongs to the route tree, which callers may free right after this.
  FSelectedNode = nullptr;
  FFuncList->Items()->Clear();
  FSourcesTree->Items()->Clear();
}

// --- Settings ----------------------------------------------------------------------------------

void TOMRouteTreeDialog::LoadSettings() {
  // Checking the actions and setting the mode must not be taken for user input, which would write
  // half-loaded settings back.
  TFlagHold hold(FLoading);
  TConfigStore store(kRouteTreeDialogStore);
  // A value that is not stored counts as off; the mode falls back to rtmA.
  FOwnAction->SetChecked(ReadStoredBool(store, kRouteShowOwnKey).value_or(false));
  FFrwdAction->SetChecked(ReadStoredBool(store, kRouteShowFrwdKey).value_or(false));
  FBkwdAction->SetChecked(ReadStoredBool(store, kRouteShowBkwdKey).value_or(false));
  FFuncsAction->SetChecked(ReadStoredBool(store, kRouteShowFuncsKey).value_or(false));
  FAllAction->SetChecked(ReadStoredBool(store, kRouteShowAllKey).value_or(false));
  SetMode(ReadStoredInt(store, kRouteModeKey).value_or(rtmA));
}

void TOMRouteTreeDialog::SaveSettings() {
  try {
    TConfigStore store(kRouteTreeDialogStore);
    const auto flag = [&store](const char* name, TKRAction* action) {
      WriteStoredBool(store, name, action->Checked());
    };
    flag(kRouteShowOwnKey, FOwnAction);
    flag(kRouteShowFrwdKey, FFrwdAction);
    flag(kRouteShowBkwdKey, FBkwdAction);
    flag(kRouteShowAllKey, FAllAction);
    flag(kRouteShowFuncsKey, FFuncsAction);
    flag(kRouteShowHeirsKey, FHeirsAction);
    // A missing selection is stored as 0 instead of -1.
    WriteStoredInt(store, kRouteModeKey, Mode() < 0 ? 0 : Mode());
  } catch (const std::exception&) {
    // Without a registry the settings are not kept.
  }
}

// --- First show and OK -------------------------------------------------------------------------

void TOMRouteTreeDialog::LoadValues() {
  TKRPropDialog::LoadValues();
  // Only the first call loads and scans; later ones keep the tree, the filters and the selection
  // as the user left them.
  if (FShown) return;
  FShown = true;
  const TLongJob job(kRouteScanJobId, kRouteScanJobCaption, 0, 0, 0);
  try {
    LoadSettings();
  } catch (const std::exception&) {
    // Without a registry the defaults stay.
  }
  // The settings must be loaded before this, because the mode decides the scan depth. Without a
  // scanner Rescan does nothing, and a tree given through SetRouteTree is shown.
  Rescan();
  BuildSourcesTree();
  FillFuncList();
}

void TOMRouteTreeDialog::ApplyValues() {
  TKRPropDialog::ApplyValues();
  TRouteItem* item = AsRouteItem(FFuncList->FirstSelected());
  // The node comes from the function list and not from the sources tree: a source item stands for
  // all functionals of its attribute, while a function item's node names exactly one.
  FSelectedNode = item ? item->Node : nullptr;
}

void TOMRouteTreeDialog::Rescan() {
  if (!FScanner) return;
  if (Mode() == rtmA) FScanner->MaxDepth = kModeADepth;
  if (Mode() == rtmB) FScanner->MaxDepth = kModeBDepth;
  // Items first, then the tree they point into. If the run throws, the dialog is left with
  // neither, which BuildSourcesTree accepts.
  ClearItems();
  FRouteTree.reset();
  FScanner->Run();
  FRouteTree = FScanner->TakeTree();
}

// --- Visibility --------------------------------------------------------------------------------

bool TOMRouteTreeDialog::IsNodeVisible(const TMetaRouteTree* node) const {
  if (!node) return false;
  const TLastMetaRouteUnit* last = LastUnit(node);
  const TInterimMetaRouteUnit* step = StepUnit(node);
  const bool all = FAllAction->Checked();
  // Mode "A" offers only leaves with a built-in functional, whatever the other switches say.
  if (Mode() == rtmA && last && !TFuncManager::IsBuiltinOutFunc(last->OutFunc)) return false;
  const bool top = HangsUnderRoot(node);
  // A leaf directly under the root is an attribute of the start class itself. Deeper leaves are
  // governed by the step that leads to them.
  if (top && last && !FOwnAction->Checked() && !all) return false;
  if (top && step) {
    TType* start = TypeOfIDT(StartType);
    TAttr* attr = start ? start->AttrByIDAOrNil(step->IDA) : nullptr;
    // A top step through a single-valued attribute belongs to the forward view, one through a list
    // to the backward view; FAllAction overrides both. An attribute the start class lacks is not
    // judged here.
    if (attr && attr->IsSingle() && !FFrwdAction->Checked() && !all) return false;
    if (attr && attr->IsList() && !FBkwdAction->Checked() && !all) return false;
  }
  if (step && !FHeirsAction->Checked()) {
    TType* owner = NodeOwnerType(StartType, node);
    if (DescendantTypeId(node, owner ? owner->AttrByIDAOrNil(step->IDA) : nullptr) != 0) {
      return false;
    }
  }
  // Without "Все функции" a leaf shows only if some leaf for the same attribute and element
  // carries an equality functional. If element 2 has leaves for an equality functional and one
  // other, both pass, and BuildNode merges them into one item.
  if (FFuncsAction->Checked() || !last) return true;
  // A placeholder has no attribute to judge, so it stays visible and can be expanded.
  if (last->IDA == 0) return true;
  const TMetaRouteTree* parent = node->Parent;
  if (!parent) return false;
  for (int i = 1; i <= parent->Count(); ++i) {
    const TLastMetaRouteUnit* other = LastUnit(parent->Child(i));
    if (other && other->IDA == last->IDA && other->Element == last->Element &&
        TFuncManager::IsEqualityFunc(other->OutFunc)) {
      return true;
    }
  }
  return false;
}

// --- Building the sources tree -----------------------------------------------------------------

void TOMRouteTreeDialog::BuildSourcesTree() {
  // The old items go even when there is no tree to build from.
  ClearItems();
  if (!FRouteTree) return;
  TFlagHold hold(FBuilding);
  TKRTreeUpdateScope update(FSourcesTree);
  // The start class is the one in which first-level attributes are looked up; BuildNode passes on
  // the class of each step.
  BuildChildren(FRouteTree.get(), nullptr, OMGlobal().TypeByIDT(StartType));
  ApplyFilters(nullptr);
  // Mode "B" skips the pruning because it would remove the placeholders that make further levels
  // reachable.
  if (Mode() == rtmA) PruneBranches(nullptr);
}

void TOMRouteTreeDialog::BuildChildren(TMetaRouteTree* node, TKRCustomTreeItem* parent,
                                       TOMType* current) {
  for (int i = 1; i <= node->Count(); ++i) {
    TMetaRouteTree* child = node->Child(i);
    if (!child->Unit) {
      // A root inside the tree only passes its children on.
      BuildChildren(child, parent, current);
      continue;
    }
    if (IsNodeVisible(child)) BuildNode(child, parent, current);
  }
}

namespace {

// The group item of that text among the parent's children (nil: the tree's top items), made when
// missing.
TRouteItem* GroupItem(TKRCustomTree* tree, TKRCustomTreeItem* parent, const std::string& text,
                      TMetaRouteTree* node, TOMType* iconType) {
  TKRTreeItemList* list = parent ? parent->EnsureChildList() : tree->Items();
  for (int i = 0; i < list->Count(); ++i) {
    TRouteItem* item = AsRouteItem(list->GetItem(i));
    // Routes of one attribute arrive one by one, and the text brings them together: the first
    // creates the group and the rest join it.
    if (item && item->Text() == text) return item;
  }
  auto* item = new TRouteItem(parent ? static_cast<TObject*>(parent) : tree, text, node, true);
  if (iconType) SetItemIcon(item, TypeIcon(*iconType));
  return item;
}

}  // namespace

// Makes or reuses the item of one route node and then builds the items below it. The attribute is
// looked up in the current class, groups for arrays and subclasses are put in between, and the
// children are built with the class this step leads to.
void TOMRouteTreeDialog::BuildNode(TMetaRouteTree* node, TKRCustomTreeItem* parent,
                                   TOMType* current) {
  const std::int32_t ida = UnitAttrId(node);
  const std::int32_t element = UnitElement(node);
  const TInterimMetaRouteUnit* step = StepUnit(node);
  TOMAttr* facade = current && ida != 0 ? current->AttrByIDA(ida) : nullptr;
  TAttr* attr = facade ? facade->Attr : nullptr;
  // A unit whose attribute the class does not have cannot be shown (a tree made for another
  // start class).
  if (ida != 0 && !attr) return;

  const std::int32_t descendant = DescendantTypeId(node, attr);
  TOMType* descendantType = descendant ? OMGlobal().TypeByIDT(descendant) : nullptr;
  if (attr) {
    TType* value = attr->ValueType();
    // Subclass groups make sense only for an attribute whose class has subclasses; type and self
    // attributes are left out.
    const bool heirs = FHeirsAction->Checked() && HasDescendantTypes(value) &&
                       !attr->IsTypeAttr() && !attr->IsSelfAttr();
    TOMType* iconType = descendantType ? descendantType : facade->ValueType;
    const std::string name = attr->GetDisplayName();
    // An array attribute with subclasses gets two group levels: one for the attribute and one for
    // each element, with element 0 labelled as whole-array access. The parent is replaced as the
    // levels are added, so the item lands in the innermost group.
    if (heirs && attr->IsArray()) {
      parent = GroupItem(FSourcesTree, parent, "{H}{A}: " + name, node, iconType);
      parent = GroupItem(FSourcesTree, parent,
                         "{HAE}<" + std::to_string(element) + ">: " +
                             (element == 0 ? std::string("пакетный доступ")
                                           : attr->GetElementName(element)),
                         node, iconType);
    } else {
      if (attr->IsArray()) parent = GroupItem(FSourcesTree, parent, "{A}: " + name, node, iconType);
      // Only steps differ by subclass, so a leaf of the same attribute stays outside this group.
      if (heirs && step) parent = GroupItem(FSourcesTree, parent, "{H}: " + name, node, iconType);
    }
  }

  // An item of an equal unit under the same parent is used again (last units compare without
  // their functional, so one item stands for all functionals of one attribute and element).
  TRouteItem* item = nullptr;
  TKRTreeItemList* list = parent ? parent->ChildList() : FSourcesTree->Items();
  // A parent without children may have no list yet, in which case there is nothing to reuse.
  for (int i = 0; list && i < list->Count() && !item; ++i) {
    TRouteItem* candidate = AsRouteItem(list->GetItem(i));
    if (candidate && !candidate->Group && candidate->Node &&
        SameRouteUnit(candidate->Node->Unit.get(), node->Unit.get(), true)) {
      item = candidate;
    }
  }
  TObject* host = parent ? static_cast<TObject*>(parent) : FSourcesTree;
  if (!item && attr) {
    std::string text;
    if (descendantType && descendantType->Type) {
      // Below the subclass group the items differ only by class, so the class name is shown
      // instead of the attribute's.
      text = descendantType->Type->Name;
    } else {
      text = attr->GetDisplayName();
      if (element != 0) text += ":" + attr->GetElementName(element);
      // For an array attribute "Phones" whose element 2 is named "Home" the text becomes "<2>
      // Phones:Home"; the whole array reads "<0> Phones".
      if (attr->IsArray()) text = "<" + std::to_string(element) + "> " + text;
    }
    item = new TRouteItem(host, text, node, false);
    SetItemIcon(item, EntityIcon(facade));
    if (current) item->TypeAddr = current->TypeAddr();
  } else if (!item) {
    // A placeholder where the scan stopped at its depth; it is expanded on demand in mode "B".
    if (Mode() != rtmB) return;
    item = new TRouteItem(host, kRoutePlaceholderText, node, false);
    if (current) item->TypeAddr = current->TypeAddr();
  }
  if (step) {
    // The class for the next level is the subclass or owner if there is one, otherwise the
    // attribute's value type. If it is null, no attribute below can be resolved and the children
    // get no items.
    TOMType* next = descendantType ? descendantType : (facade ? facade->ValueType : nullptr);
    BuildChildren(node, item, next);
  }
}

// --- Filters and pruning -----------------------------------------------------------------------

namespace {

// A final route: a last unit that names an attribute. A placeholder is none: the filters keep
// it, so that the level it stands for can still be scanned.
bool IsFinalItem(const TRouteItem* item) {
  const TLastMetaRouteUnit* last = item && !item->Group ? LastUnit(item->Node) : nullptr;
  return last && last->IDA != 0;
}

// Removes the items of the list for which the test is true, at any depth; a group item that
// loses all its children goes too (it stands for nothing any more).
template <class TTest>
void RemoveItems(TKRTreeItemList* list, const TTest& removes) {
  if (!list) return;
  // Going backwards keeps the remaining indexes valid when an item is deleted.
  for (int i = list->Count() - 1; i >= 0; --i) {
    TRouteItem* item = AsRouteItem(list->GetItem(i));
    if (!item) continue;
    // Taken before the recursion, so a group counts as emptied only if it had children to lose.
    const bool hadChildren = item->ChildCount() > 0;
    // Children are handled before their parent, so the test on the parent sees what is really
    // left; PruneBranches depends on this.
    RemoveItems(item->ChildList(), removes);
    if (removes(item) || (item->Group && hadChildren && item->ChildCount() == 0)) list->Delete(i);
  }
}

}  // namespace

void TOMRouteTreeDialog::ApplyFilters(TKRCustomTreeItem* root) {
  // A null root means the whole tree. ExpandPlaceholder passes the expanded item, so only the new
  // level is filtered.
  TKRTreeItemList* list = root ? root->ChildList() : FSourcesTree->Items();
  const std::string mask = TrimText(FStringFilter->Text().Text());
  if (!mask.empty() && mask != "*") {
    RemoveItems(list, [&mask](TRouteItem* item) {
      // Only final routes are matched against the mask; steps stay even when all their leaves are
      // gone, until PruneBranches removes them in mode "A".
      return IsFinalItem(item) && !RouteFilterMatches(mask, item->Text());
    });
  }
  TType* chosen = nullptr;
  const int filter = TypeFilter();
  if (filter == rtfTarget) {
    // Without a scanner there is no target, and nothing is filtered.
    if (FScanner) chosen = TypeOfIDT(FScanner->TargetType);
  } else if (filter > rtfTarget && filter < static_cast<int>(std::size(kTypeFilterTypes))) {
    chosen = TypeOfIDT(kTypeFilterTypes[filter]);
  }
  // No type means no type filter: this covers the "Все" item, an empty selection and a target type
  // of 0.
  if (!chosen) return;
  RemoveItems(list, [chosen](TRouteItem* item) {
    if (!IsFinalItem(item)) return false;
    // The item keeps the class its attribute belongs to.
    TOMType* owner = item->TypeAddr ? OMGlobal().TypeByIDT(item->TypeAddr->IDT) : nullptr;
    TAttr* attr = owner && owner->Type ? owner->Type->AttrByIDAOrNil(UnitAttrId(item->Node))
                                       : nullptr;
    TType* value = attr ? attr->ValueType() : nullptr;
    // A route whose attribute or value type cannot be resolved is removed as well; a value type
    // derived from the chosen one stays.
    return !value || !value->ISA(chosen);
  });
}

void TOMRouteTreeDialog::PruneBranches(TKRCustomTreeItem* root) {
  // A leaf stays only when it is a final route (or carries no node); a branch goes when none of
  // its children stayed.
  RemoveItems(root ? root->ChildList() : FSourcesTree->Items(), [](TRouteItem* item) {
    // The children have already been pruned, so any that remain lead to a final route and justify
    // the branch.
    if (item->ChildCount() > 0) return false;
    return item->Group || (item->Node && !LastUnit(item->Node)) ||
           (item->Node && UnitAttrId(item->Node) == 0);
  });
}

// --- Placeholders ------------------------------------------------------------------------------

void TOMRouteTreeDialog::ItemExpanding(TKRCustomTreeItem* item) {
  // FBuilding keeps expansions caused by the dialog's own changes from starting a scan. A level
  // not yet scanned is recognised by its single child with the placeholder text.
  if (FBuilding || !item || item->ChildCount() != 1) return;
  auto* only = dynamic_cast<TKRTreeItem*>(item->Child(0));
  if (!only || only->Text() != kRoutePlaceholderText) return;
  ExpandPlaceholder(item);
}

void TOMRouteTreeDialog::ExpandPlaceholder(TKRCustomTreeItem* treeItem) {
  TRouteItem* item = AsRouteItem(treeItem);
  // Only a step leads into a class that can be scanned further, and without a scanner the
  // placeholder has to stay.
  if (!item || item->Group || !item->Node || !FScanner || !StepUnit(item->Node)) return;
  TMetaRouteTree* node = item->Node;
  TMetaConstructor* constructor = OMGlobal().Constructor();
  if (!constructor) return;
  const std::unique_ptr<TMetaRoute> route = TMetaRouteTree::MakeRoute(node);
  // The route from the root to this node, followed from the start class, gives the class whose
  // attributes fill the new level.
  TType* end = constructor->RouteTargetType(TypeOfIDT(StartType), route.get());
  if (!end) return;

  std::unique_ptr<TMetaRouteTree> scanned;
  {
    const TScanSettingsKeeper keeper(*FScanner);
    // One level is scanned at a time; classes stepped into there get placeholders of their own, so
    // the user can keep going deeper.
    FScanner->MaxDepth = 1;
    FScanner->SetMinDepth(1);
    FScanner->StartType = end->IDT;
    // The path's steps count from the original start class. Here the scan starts at level 1 from
    // another class, so the path would pin the wrong levels.
    FScanner->SetEmbedPath(nullptr);
    FScanner->Run();
    // The tree is taken out before the block ends; leaving the block gives the scanner its own
    // settings back.
    scanned = FScanner->TakeTree();
  }
  TFlagHold hold(FBuilding);
  // The placeholder leaves the route tree before its item does: the item is cleared below.
  if (treeItem->ChildList()) treeItem->ChildList()->Clear();
  if (LastUnit(node->LastChild()) && UnitAttrId(node->LastChild()) == 0) node->RemoveLastChild();
  if (scanned) {
    for (int i = 1; i <= scanned->Count(); ++i) {
      // The scanned nodes belong to their temporary tree, so clones are attached to the node,
      // where the new items can safely point to them.
      node->AddChild(TMetaRouteTree::Clone(scanned->Child(i)));
    }
  }
  // The whole node is built again, this time with the class found above as the current one.
  BuildChildren(node, treeItem, OMGlobal().TypeByIDT(end->IDT));
  ApplyFilters(treeItem);
}

// --- The function list and the description ------------------------------------------------------

void TOMRouteTreeDialog::FillFuncList() {
  {
    TFlagHold hold(FBuilding);
    FFuncList->Items()->Clear();
    TRouteItem* source = AsRouteItem(FSourcesTree->FirstSelected());
    const TLastMetaRouteUnit* last = source && !source->Group ? LastUnit(source->Node) : nullptr;
    // A placeholder is no route: it offers no functional.
    if (last && last->IDA != 0 && source->Node->Parent) {
      // The source item carries just one of several leaves, so the functionals are gathered from
      // its siblings with the same attribute and element.
      const TMetaRouteTree* parent = source->Node->Parent;
      for (int i = 1; i <= parent->Count(); ++i) {
        TMetaRouteTree* sibling = parent->Child(i);
        const TLastMetaRouteUnit* unit = LastUnit(sibling);
        if (!unit || unit->IDA != last->IDA || unit->Element != last->Element) continue;
        if (!FFuncsAction->Checked() && !TFuncManager::IsBuiltinOutFunc(unit->OutFunc)) continue;
        const TOutFuncDecl* decl = OutDeclAt(unit->OutFunc);
        const std::string caption = decl ? decl->Caption : std::string();
        // Each function item keeps the leaf of its own functional; this is the node ApplyValues
        // hands out. An unregistered functional appears with an empty caption.
        auto* item = new TRouteItem(FFuncList, caption, sibling, false);
        if (decl && !decl->IconKey.empty()) item->GetImageContainer()->SetImageAddr(decl->IconKey);
      }
    }
  }
  // The hold has ended here, so selecting an item may reach FuncSelected. The explicit update
  // afterwards is still needed for an empty list, where no selection takes place and OK must be
  // disabled.
  FFuncList->SelectFirstIfNone();
  UpdateDescription();
}

void TOMRouteTreeDialog::UpdateDescription() {
  TRouteItem* item = AsRouteItem(FFuncList->FirstSelected());
  const bool chosen = item && item->Node;
  // Function items are made only for leaves in FillFuncList, so LastUnit is not null here.
  const TOutFuncDecl* decl = chosen ? OutDeclAt(LastUnit(item->Node)->OutFunc) : nullptr;
  FDescription->Text().SetText(decl ? decl->Hint : std::string());
  FDescription->SetEnabled(chosen);
  // OK depends on a chosen functional, so confirming the dialog yields a complete route.
  ActionOk->SetEnabled(chosen);
}

void TOMRouteTreeDialog::SelectFirstSourceIfNone() {
  // The hold keeps SourceSelected from filling the function list; both callers do so themselves
  // right afterwards.
  TFlagHold hold(FBuilding);
  FSourcesTree->SelectFirstIfNone();
}

// --- Handlers ----------------------------------------------------------------------------------

void TOMRouteTreeDialog::ViewActionClicked(TKRAction* action) {
  if (FLoading) return;
  {
    // Checking the four actions in turn must not count as four clicks, so the handlers are
    // silenced until exactly one is checked.
    TFlagHold hold(FLoading);
    for (TKRAction* each : {FOwnAction, FFrwdAction, FBkwdAction, FAllAction}) {
      each->SetChecked(each == action);
    }
  }
  SaveSettings();
  Redraw();
}

void TOMRouteTreeDialog::FuncsClicked() {
  if (FLoading) return;
  SaveSettings();
  SelectFirstSourceIfNone();
  FillFuncList();
}

void TOMRouteTreeDialog::SettingChanged() {
  if (FLoading) return;
  SaveSettings();
  Redraw();
}

void TOMRouteTreeDialog::Redraw() {
  const TLongJob job(kRouteRedrawJobId, kRouteRedrawJobCaption, 0, 0, 0);
  BuildSourcesTree();
  // A source has to be selected before the function list is filled, since the list is drawn from
  // that selection.
  SelectFirstSourceIfNone();
  FillFuncList();
}

void TOMRouteTreeDialog::SourceSelected() {
  // While the tree is being rebuilt the selection may point at items about to vanish; the code
  // that holds the flag refreshes the list when needed.
  if (FBuilding) return;
  FillFuncList();
}

void TOMRouteTreeDialog::FuncSelected() {
  if (FBuilding) return;
  UpdateDescription();
}

}  // namespace kr
