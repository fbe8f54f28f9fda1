/*
 * Shows the classes reachable from a reference attribute as a tree, lets one route from a root to
 * a node be marked, and turns that route into setting options. SetRefAddr and SetOptions only
 * store their input, so both must precede LoadValues, which builds the tree. Each node owns an
 * option that holds its mark and forms while the panel is open; AddNode takes these over from
 * FOptions, and CollectMarked gathers them back. A change of depth collects first and then builds
 * again. FBuilding keeps the change handlers quiet during a build.
 */
#include "components/attr/setting_panel.h"

#include <string>
#include <utility>

#include "components/base/components_services.h"
#include "data/facade/om_global.h"
#include "datasources/selector/ref_val_selector.h"
#include "platform/engine_services.h"
#include "runtime/omui/entity_display.h"
#include "ui/actions/popup_menu.h"
#include "ui/dialogs/layout_builder.h"
#include "ui/extctrls/tool_bar.h"

namespace kr {

// A node of the tree: one class reachable from the reference, with the option it stands for.
class TSettingNode : public TKRTreeItem {
 public:
  // The node takes ownership of the option, so clearing the tree destroys it. Whatever must
  // outlive the tree has to be cloned first.
  TSettingNode(TObject* parent, std::unique_ptr<TSettingOption> option, int depth)
      : TKRTreeItem(parent), Option(std::move(option)), Depth(depth) {}

  std::unique_ptr<TSettingOption> Option;
  int Depth = 0;
  // The index of the edited option the node took over; -1 when it took none.
  int Reused = -1;

  // Nothing links the image to the mark, so this must follow each change of Used. Image 0 is the
  // mark; AddNode puts the class icon into image 1.
  void ShowMark() {
    GetValue(0)->GetImageContainer(0)->SetImageAddr(Option->Used ? kSettingRouteOnImage
                                                                 : kSettingRouteOffImage);
  }
};

namespace {

// AddChildren leaves out relations that lead to this class.
constexpr std::int32_t kSuperclassIDT = 30;
// The form chooser lists the list forms of the node's class.
constexpr int kChooserViewKind = 2;

bool SameAddr(const TOMAddr* a, const TOMAddr* b) {
  if (!a || !b) return a == b;
  return a->IsEqualTo(*b);
}

// The facade type an attribute address leads to; nil when the attribute is unknown or its value
// is not an object.
TOMType* TargetClass(const TOMAttrAddr& address) {
  // A failed lookup is caught and becomes nil, so that BuildTree can skip one unknown route
  // instead of losing the whole tree.
  TOMAttr* attr = nullptr;
  try {
    attr = OMGlobal().AttrByAddr(address);
  } catch (const Exception&) {
    return nullptr;
  }
  if (!attr || !attr->ValueType || !attr->ValueType->Type) return nullptr;
  return attr->ValueType->Type->IsClass() ? attr->ValueType : nullptr;
}

std::unique_ptr<TSettingOption> MakeOption(const TOMType& type, std::unique_ptr<TOMAttrAddr> attr) {
  auto option = std::make_unique<TSettingOption>();
  option->SetClassAddr(type.TypeAddr());
  option->SetValue(std::move(attr));
  return option;
}

// The form entry of the option for exactly the class; nil when none.
TSettingForm* FormEntryOf(const TSettingOption& option) {
  // Classes are compared for equality only, so an entry for a related class does not count. The
  // first match wins.
  for (int i = 0; i < option.GetFormCount(); ++i) {
    TSettingForm* form = option.GetForm(i);
    if (SameAddr(form->ClassAddr(), option.ClassAddr())) return form;
  }
  return nullptr;
}

TSettingNode* AsNode(TKRCustomTreeItem* item) { return dynamic_cast<TSettingNode*>(item); }

}  // namespace

TSettingPropPanel::TSettingPropPanel(plat::TComponent* owner) : TKRPropPanelCustom(owner) {
  SetCaption("Сценарий выбора ссылки");
  SetImageAddr("ref16::::configure");
  // FOptions is never nil from here on: SetOptions replaces nil with an empty set, and
  // CollectMarked returns an object even when nothing is marked. BuildTree and AddNode use it
  // unchecked.
  FOptions = std::make_unique<TSettingOptions>();
  FRouteAction = TKRAction::Create(this, [this](TObject*) { SelectRoute(); }, "checkbox#1",
                                   std::string(), "Выбор маршрута", std::string());
  FRouteAction->SetEnabled(false);
  // The chooser is optional. Without a factory, or when it returns nil, FChooser stays nil and the
  // panel works without form selection, which is why its uses are guarded.
  const auto& makeChooser = plat::ServicePart<TComponentsServices>().MakeFormChooser;
  {
    TLayoutSaver saver;
    LayoutBegin(this, loVertical, -1, -1);
    FTree = LayoutAddTree(false, "Шаги выбора ссылки", ckTop);
    FDepth = LayoutAddSpinEdit("Глубина обхода", ckLeft);
    if (makeChooser) {
      LayoutAddCaptioned(
          [this, &makeChooser](plat::TComponent* chooserOwner) -> TKRCustomPanel* {
            // Kept here because the layout call deals only with the control, while the panel needs
            // the chooser itself.
            FChooser = makeChooser(chooserOwner, kChooserViewKind);
            return FChooser ? FChooser->Control() : nullptr;
          },
          "Форма", ckLeft);
    }
  }
  // A depth of 1 still shows the roots, so the tree of a valid reference is not emptied by the
  // limit.
  FDepth->MinValue = 1;
  FDepth->MaxValue = kSettingMaxDepth;
  // Set before OnChange is connected, so that construction does not start a build without a
  // reference.
  FDepth->SetValueSilently(kSettingDefaultDepth);
  FDepth->OnChange = [this](TObject*) { RebuildTree(); };
  // Double click, Enter and the menu share one action, and SelectionChanged enables or disables
  // them together.
  FTree->DblClickAction = FRouteAction;
  FTree->EnterAction = FRouteAction;
  FTree->OnChange = [this](TObject*) { SelectionChanged(); };
  FMenu = new TKRPopupMenu(this);
  TKRMenuItem::CreateForAction(FMenu, FRouteAction);
  FTree->SetPopupMenu(FMenu);
  if (FChooser) {
    FChooser->Control()->SetEnabled(false);
    FChooser->OnChange = [this] { FormChosen(); };
  }
}

TSettingPropPanel::~TSettingPropPanel() {
  // The nodes own options; the tree goes with the panel's children, the handlers before it.
  if (FTree) FTree->OnChange = nullptr;
  if (FChooser) FChooser->OnChange = nullptr;
}

void TSettingPropPanel::SetRefAddr(std::unique_ptr<TOMAttrAddr> address) {
  FRefAddr = std::move(address);
}

void TSettingPropPanel::SetOptions(std::unique_ptr<TSettingOptions> options) {
  FOptions = options ? std::move(options) : std::make_unique<TSettingOptions>();
}

TSettingOption* TSettingPropPanel::NodeOption(TKRCustomTreeItem* item) {
  TSettingNode* node = AsNode(item);
  return node ? node->Option.get() : nullptr;
}

bool TSettingPropPanel::NodeMarked(TKRCustomTreeItem* item) {
  TSettingOption* option = NodeOption(item);
  return option && option->Used;
}

int TSettingPropPanel::Depth() const {
  return FDepth ? static_cast<int>(FDepth->Value()) : kSettingDefaultDepth;
}

void TSettingPropPanel::LoadValues() { BuildTree(); }

void TSettingPropPanel::ApplyValues() { FOptions = CollectMarked(); }

// An empty tree is not collected, because that would wipe options given by SetOptions before the
// first build. Lowering the depth shortens the route: with four marked steps and a new depth of 2,
// only the first two find nodes, and the next collection returns just those.
void TSettingPropPanel::RebuildTree() {
  if (FBuilding) return;
  // The route marked in the tree so far is what the new tree reuses.
  if (FTree->Items()->Count() > 0) FOptions = CollectMarked();
  BuildTree();
}

void TSettingPropPanel::BuildTree() {
  // Clearing and filling the tree can change its selection. The flag makes SelectionChanged and
  // RebuildTree return at once, so they do not work on a half-built tree.
  FBuilding = true;
  FTree->BeginUpdate();
  try {
    FTree->ClearSelection();
    FTree->Items()->Clear();
    FNodeCount = 0;
    // One flag for each edited option, so that no more than one node takes it over.
    FReused.assign(static_cast<std::size_t>(FOptions->GetCount()), false);
    TOMType* target = FRefAddr && TOMAddr::IsValid(FRefAddr.get()) ? TargetClass(*FRefAddr)
                                                                    : nullptr;
    if (target) {
      // All roots are added before any children. The node limit is checked only in AddChildren, so
      // a large first branch cannot crowd out the later roots.
      std::vector<TSettingNode*> roots;
      roots.push_back(AddNode(FTree, MakeOption(*target, CloneOMAddr(FRefAddr.get())), 0,
                              nullptr));
      // The attributes that fill the reference directly lead to further roots.
      TOMAttr* ref = OMGlobal().AttrByAddr(*FRefAddr);
      if (ref && ref->Owner.Type) {
        TRefValSelector selector(nullptr, 0, nullptr, nullptr);
        for (const auto& path : selector.DirectSourcePaths(ref->Owner.Type->IDT, FRefAddr->IDA)) {
          // A copy of the reference in which only the attribute and element are replaced, so the
          // rest of the address still applies.
          auto address = CloneOMAddr(FRefAddr.get());
          address->IDA = path->GetLastAttr();
          address->Elem = static_cast<std::int32_t>(path->GetLastElement());
          TOMType* routeClass = TargetClass(*address);
          // A route whose attribute is unknown or does not lead to a class gets no root.
          if (!routeClass) continue;
          roots.push_back(AddNode(FTree, MakeOption(*routeClass, std::move(address)), 0, nullptr));
        }
      }
      for (TSettingNode* root : roots) AddChildren(root, Depth());
    }
  } catch (...) {
    // The update and the flag are undone before the exception goes on; otherwise the panel would
    // ignore later changes of depth and selection.
    FTree->EndUpdate();
    FBuilding = false;
    SelectionChanged();
    throw;
  }
  FTree->EndUpdate();
  FBuilding = false;
  // Must follow the reset of FBuilding, or it would return without doing anything.
  SelectionChanged();
}

TSettingNode* TSettingPropPanel::AddNode(TObject* parent, std::unique_ptr<TSettingOption> option,
                                         int depth, const TSettingNode* parentNode) {
  auto* node = new TSettingNode(parent, std::move(option), depth);
  ++FNodeCount;
  // The edited option of this depth, when it names the same class and attribute and the parent
  // took over the option before it: its forms and mark stay with the node.
  if (depth < FOptions->GetCount() && !FReused[static_cast<std::size_t>(depth)] &&
      (depth == 0 || (parentNode && parentNode->Reused == depth - 1))) {
    // With edited options A and B, a root matching A takes option 0. A child matching B takes
    // option 1 only beneath that root; the same class beneath another root has a parent with
    // Reused -1 and starts fresh.
    TSettingOption* edited = FOptions->GetOption(depth);
    // An edited option without a valid attribute matches by class alone.
    if (SameAddr(edited->ClassAddr(), node->Option->ClassAddr()) &&
        (!TOMAddr::IsValid(edited->Value()) || SameAddr(edited->Value(), node->Option->Value()))) {
      // Saved first because Assign overwrites the node's attribute. Putting it back keeps the
      // node's own path, even when the edited option had none.
      auto attr = CloneOMAddr(node->Option->Value());
      node->Option->Assign(*edited);
      node->Option->SetValue(std::move(attr));
      node->Reused = depth;
      FReused[static_cast<std::size_t>(depth)] = true;
    }
  }
  std::string caption;
  std::unique_ptr<TKRImage> icon;
  if (TOMType* type = OMGlobal().TypeByAddr(*node->Option->ClassAddr())) {
    caption = EntityCaption(type);
    icon = TypeIcon(*type);
  }
  // Element 0 is left out of the caption; element 3 adds " elem=3".
  if (const TOMAttrAddr* attr = node->Option->Value(); attr && attr->Elem != 0)
    caption += " elem=" + std::to_string(attr->Elem);
  node->GetTextContainer()->SetText(caption);
  // Comes after the takeover above, which may have brought in a mark.
  node->ShowMark();
  if (icon) node->GetValue(0)->GetImageContainer(1)->SetImage(std::move(icon));
  return node;
}

void TSettingPropPanel::AddChildren(TSettingNode* node, int depth) {
  // The depth counts levels, the root's included. With 3, nodes at depth 0 and 1 get children and
  // those at depth 2 do not; with 1, only roots remain. This also ends the recursion when classes
  // refer to each other in a circle.
  if (node->Depth > depth - 2) return;
  TOMType* type = OMGlobal().TypeByAddr(*node->Option->ClassAddr());
  if (!type) return;
  const std::int32_t idt = type->Type->IDT;
  TOMAttr* attr = nullptr;
  while (type->NextAttr(attr)) {
    // The count covers the whole tree, so once the limit is reached each level of the recursion
    // stops too. The tree is then left partial, without an error.
    if (FNodeCount >= kSettingMaxNodes) return;
    if (!attr->IsRelationOut() || !attr->ValueType || !attr->ValueType->Type) continue;
    if (attr->ValueType->Type->IDT == kSuperclassIDT) continue;
    // A child's address starts at the class of its parent node, while a root keeps the address of
    // the reference.
    auto address = std::make_unique<TOMAttrAddr>(idt, attr->Attr->IDA, 0);
    TSettingNode* child =
        AddNode(node, MakeOption(*attr->ValueType, std::move(address)), node->Depth + 1, node);
    AddChildren(child, depth);
  }
}

// AddNode matches option n with a node at depth n, so the order matters: the walk has to reach a
// parent before its children. The options are cloned because the nodes keep theirs for further
// editing.
std::unique_ptr<TSettingOptions> TSettingPropPanel::CollectMarked() const {
  auto options = std::make_unique<TSettingOptions>();
  for (TKRCustomTreeItem* item = FTree->Items()->Count() ? FTree->Items()->GetItem(0) : nullptr;
       item; item = item->NextItem()) {
    TSettingOption* option = NodeOption(item);
    if (option && option->Used) options->Add(TSettingOption::Clone(option));
  }
  return options;
}

void TSettingPropPanel::SelectRoute() {
  TKRCustomTreeItem* selected = FTree->FirstSelected();
  if (!AsNode(selected)) return;
  // Old marks are cleared everywhere first, so that only one route is marked at a time.
  for (TKRCustomTreeItem* item = FTree->Items()->Count() ? FTree->Items()->GetItem(0) : nullptr;
       item; item = item->NextItem()) {
    if (TSettingNode* node = AsNode(item); node && node->Option->Used) {
      node->Option->Used = false;
      node->ShowMark();
    }
  }
  // Marks the selected node and its ancestors. A node at depth 2 gives three marks, which
  // CollectMarked returns as three options.
  for (TKRCustomTreeItem* item = selected; item; item = item->GetParentItem()) {
    if (TSettingNode* node = AsNode(item)) {
      node->Option->Used = true;
      node->ShowMark();
    }
  }
}

void TSettingPropPanel::SelectionChanged() {
  if (FBuilding) return;
  TSettingNode* node = AsNode(FTree->FirstSelected());
  FRouteAction->SetEnabled(node != nullptr);
  if (!FChooser) return;
  FChooser->Control()->SetEnabled(node != nullptr);
  // The class is set before the form, since the form is chosen among those of that class. With no
  // node both calls pass nil.
  FChooser->SetTypeAddr(node ? node->Option->ClassAddr() : nullptr);
  TSettingForm* entry = node ? FormEntryOf(*node->Option) : nullptr;
  FChooser->SelectForm(entry ? entry->FormAddr() : nullptr);
}

void TSettingPropPanel::FormChosen() {
  TSettingNode* node = AsNode(FTree->FirstSelected());
  if (!node || !FChooser) return;
  std::unique_ptr<TOMFormAddr> form = FChooser->GetSelectedForm();
  // An existing entry for the class is changed in place, so choosing a form twice leaves one entry
  // and not two. The choice is stored in the node, and CollectMarked returns it only if the node
  // is marked.
  TSettingForm* entry = FormEntryOf(*node->Option);
  if (!entry) {
    auto made = std::make_unique<TSettingForm>();
    made->SetClass(CloneOMAddr(node->Option->ClassAddr()));
    entry = node->Option->AddForm(std::move(made));
  }
  entry->SetForm(std::move(form));
}

}  // namespace kr
