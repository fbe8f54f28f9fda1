/*
 * Two dialogs that let the designer pick metadata routes for a value source: one for a direct
 * source, one for a grouping source with an additional key route. Both follow the same cycle: a
 * field's button opens the route tree dialog, the chosen route is moved into Source, and Refresh
 * redraws the fields from Source and decides whether OK is enabled. The fields hold only copies,
 * so Source stays the one place where the current choice lives. Pressing OK then merely saves
 * Source within an update.
 */
#include "designer_om/sources/direct_source_dialogs.h"

#include <memory>
#include <utility>

#include "designer_om/routes/route_scanner.h"
#include "designer_om/routes/route_tree_dialog.h"
#include "designer_om/routes/value_sources.h"
#include "designer_om/sources/source_dialog_support.h"
#include "metadata/entities/edit_sortings.h"
#include "metadata/model/decl_type.h"
#include "ui/dialogs/layout_builder.h"
#include "ui/extctrls/ext_ctrls.h"
#include "ui/images/image.h"

namespace kr {

namespace {

// The depths of the scans the dialogs offer.
constexpr std::uint32_t kDirectDepth = 2;
constexpr std::uint32_t kGroupingDepth = 2;
constexpr std::uint32_t kKeyDepth = 3;

// The field keeps a copy of the route and shows its text from the class; no route clears it.
void ShowFieldRoute(TKRData* field, TType* from, const TMetaRoute* route) {
  field->SetDataObject(route ? TMetaRoute::Clone(route) : nullptr);
  field->SetTextSilently(route ? GetMetaRouteText(from, route) : std::string());
}

// A source selection dialog next to the field; the chosen node's route, or nil when the
// designer chose nothing.
std::unique_ptr<TMetaRoute> ChooseInDialog(TKRCustomDialog& caller, TKRData* field,
                                           std::unique_ptr<TRouteScaner> scanner,
                                           std::unique_ptr<TMetaRouteTree> tree,
                                           std::int32_t startType, const char* caption) {
  // Callers hand over either a scanner or a ready tree and pass nil for the other; the start type
  // is set before the modal loop begins.
  auto dialog = std::make_unique<TOMRouteTreeDialog>();
  if (caption) dialog->SetCaptionText(caption);
  PlaceSourceDialog(caller, *dialog, field);
  if (scanner) dialog->SetScanner(std::move(scanner));
  if (tree) dialog->SetRouteTree(std::move(tree));
  dialog->StartType = startType;
  // OK with no node selected counts as no choice, just like closing the dialog.
  if (dialog->ShowModal() != mrOk || !dialog->SelectedNode()) return nullptr;
  // The route is built while the dialog still exists, because the node comes from it and the
  // dialog is destroyed on return.
  return TMetaRouteTree::MakeRoute(dialog->SelectedNode());
}

// A missing type becomes 0, so callers need no null check of their own.
std::int32_t IDTOfType(const TType* type) { return type ? type->IDT : 0; }

}  // namespace

// --- Direct source --------------------------------------------------------------------------

TOMDirectSourceDialog::TOMDirectSourceDialog(plat::TComponent* owner) : TKRPropDialog(owner) {
  if (TKRTextContainer* text = GetCaption()) text->SetText(kDirectSourceCaption);
  if (TKRImageContainer* icon = GetIcon()) icon->SetImageAddr("ref16::::new");
  KeepState = true;
  TLayoutSaver saver;
  LayoutBegin(PropClientPanel(), loVertical, -1, -1);
  FSourceField =
      LayoutAddDataField("view", kSourceFieldCaption, ckTop, [this](TObject*) { ChooseRoute(); });
  FSourceField->AutoEdit = false;
  SetFirstFocused(FSourceField);
  // OK stays off until Refresh finds a route in Source.
  ActionOk->SetEnabled(false);
}

const TMetaRoute* TOMDirectSourceDialog::FieldRoute() const {
  // Gives nil both for an empty field and for a data object of another class.
  return dynamic_cast<const TMetaRoute*>(FSourceField->DataObject());
}

void TOMDirectSourceDialog::Refresh() {
  const TMetaRoute* route = Source ? Source->Direct().Route.get() : nullptr;
  ShowFieldRoute(FSourceField, Source ? Source->SourcedType() : nullptr, route);
  ActionOk->SetEnabled(route != nullptr);
}

void TOMDirectSourceDialog::ChooseRoute() {
  if (!Source) return;
  TType* type = Source->SourcedType();
  std::unique_ptr<TMetaRoute> route =
      ChooseInDialog(*this, FSourceField, Source->Scanner(kDirectDepth, nullptr), nullptr,
                     IDTOfType(type), kChooseSourceCaption);
  // Without a choice the route held so far is left untouched.
  if (!route) return;
  // Source takes ownership of the new route at once; Refresh then has to run, since the field
  // still shows a clone of the former one.
  Source->Direct().Route = std::move(route);
  Refresh();
}

void TOMDirectSourceDialog::LoadValues() {
  TKRPropDialog::LoadValues();
  // The fields are filled on the first load only; later changes reach them through the Refresh
  // call that follows each choice.
  if (FShown) return;
  FShown = true;
  Refresh();
}

void TOMDirectSourceDialog::ApplyValues() {
  TKRPropDialog::ApplyValues();
  if (!Source) return;
  // The chosen route already sits in Source, so nothing has to be collected from the controls
  // here.
  RunInUpdate([this] { Source->SaveSource(); });
}

// --- Grouping source ------------------------------------------------------------------------

TOMGroupingSourceDialog::TOMGroupingSourceDialog(plat::TComponent* owner)
    : TKRPropDialog(owner) {
  if (TKRTextContainer* text = GetCaption()) text->SetText(kGroupingSourceCaption);
  if (TKRImageContainer* icon = GetIcon()) icon->SetImageAddr("create_grouping");
  KeepState = true;
  TLayoutSaver saver;
  LayoutBegin(PropClientPanel(), loVertical, -1, -1);
  FSourceField = LayoutAddDataField("view", kSourceFieldCaption, ckTop,
                                    [this](TObject*) { ChooseGroupingRoute(); });
  FKeyField =
      LayoutAddDataField("view", kKeyFieldCaption, ckTop, [this](TObject*) { ChooseKeyRoute(); });
  FSourceField->AutoEdit = false;
  FKeyField->AutoEdit = false;
  FAutoCreate = LayoutAddCheckBox(kAutoCreateCaption, [this](TObject*) { AutoCreateChanged(); });
  SetFirstFocused(FSourceField);
  ActionOk->SetEnabled(false);
}

const TMetaRoute* TOMGroupingSourceDialog::FieldRoute(bool key) const {
  // The flag picks the field: true reads the key route, false the grouping route.
  return dynamic_cast<const TMetaRoute*>((key ? FKeyField : FSourceField)->DataObject());
}

void TOMGroupingSourceDialog::Refresh() {
  TGrouping* grouping = Source ? &Source->Grouping() : nullptr;
  TType* type = Source ? Source->SourcedType() : nullptr;
  ShowFieldRoute(FSourceField, type, grouping ? grouping->Route.get() : nullptr);
  ShowFieldRoute(FKeyField, type, grouping ? grouping->ContextRoute.get() : nullptr);
  // Only the grouping route is required. With a key route alone OK stays disabled, while a
  // grouping route without a key enables it.
  ActionOk->SetEnabled(grouping && grouping->Route);
  // While the flag is up AutoCreateChanged returns at once, so a change handler set off by
  // SetChecked cannot write back into the grouping that is being displayed.
  FRefreshing = true;
  FAutoCreate->SetChecked(grouping && grouping->BackConstant);
  FRefreshing = false;
}

void TOMGroupingSourceDialog::ChooseGroupingRoute() {
  if (!Source) return;
  std::unique_ptr<TMetaRoute> route =
      ChooseInDialog(*this, FSourceField, Source->KeyScanner(kGroupingDepth, nullptr), nullptr,
                     IDTOfType(Source->SourcedType()), nullptr);
  if (!route) return;
  Source->Grouping().Route = std::move(route);
  Refresh();
}

void TOMGroupingSourceDialog::ChooseKeyRoute() {
  if (!Source) return;
  // Raises "источник значения не определен" before any dialog without a grouping route.
  std::unique_ptr<TMetaRouteTree> tree = Source->CreationRouteTree(kKeyDepth, nullptr);
  // The tree was built from the grouping route already chosen, so it replaces the scanner, and the
  // caption is left as the tree dialog sets it.
  std::unique_ptr<TMetaRoute> route = ChooseInDialog(
      *this, FKeyField, nullptr, std::move(tree), IDTOfType(Source->SourcedType()), nullptr);
  if (!route) return;
  // Only the key part is replaced; the grouping route and the check box value stay as they are.
  Source->Grouping().ContextRoute = std::move(route);
  Refresh();
}

void TOMGroupingSourceDialog::AutoCreateChanged() {
  if (FRefreshing || !Source) return;
  // The check box writes straight to the grouping, so OK finds it there together with the routes.
  Source->Grouping().BackConstant = FAutoCreate->Checked();
}

void TOMGroupingSourceDialog::LoadValues() {
  TKRPropDialog::LoadValues();
  if (FShown) return;
  FShown = true;
  Refresh();
}

void TOMGroupingSourceDialog::ApplyValues() {
  TKRPropDialog::ApplyValues();
  if (!Source) return;
  // One save covers both routes and the check box, because all three are kept in the same
  // grouping.
  RunInUpdate([this] { Source->SaveSource(); });
}

}  // namespace kr
