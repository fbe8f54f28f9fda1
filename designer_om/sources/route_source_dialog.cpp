/*
 * Edits a route source that the caller owns. A route picked in the tree dialog goes into the
 * Source object first, and the fields are then refilled from it, so that object, not the controls,
 * holds the routes; the activity alone waits in its combo until ApplyValues sets it and saves the
 * source. Closings of open parameters take another path: they are sockets in the metadata, changed
 * through the source's constructor and read back after each change. Both paths need a target
 * address without a path, which SourceIDT checks before they go on.
 */
#include "designer_om/sources/route_source_dialog.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "data/facade/om_global.h"
#include "designer_om/routes/route_scanner.h"
#include "designer_om/routes/route_tree_dialog.h"
#include "designer_om/routes/value_sources.h"
#include "designer_om/sources/source_dialog_support.h"
#include "foundation/base/errors.h"
#include "functionals/core/func_ex.h"
#include "functionals/registry/func_manager.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/entities/edit_sortings.h"
#include "metadata/entities/source_connections.h"
#include "metadata/model/decl_attr.h"
#include "metadata/model/decl_type.h"
#include "platform/format.h"
#include "runtime/omui/entity_display.h"
#include "ui/controls/scroll.h"
#include "ui/dialogs/layout_builder.h"
#include "ui/extctrls/ext_ctrls.h"
#include "ui/images/image.h"
#include "ui/trees/combo_box.h"

namespace kr {

namespace {

// The most the dialog grows to show its fields at first.
constexpr std::int32_t kMaxRouteSourceHeight = 500;

// The position is the activity value itself, both when it is shown and when it is stored: 0
// active, 1 half-active, 2 inactive. Reordering the entries would change what is saved.
constexpr const char* kActivityItems[] = {"Активный источник", "Полуактивный источник",
                                          "Неактивный источник"};

// Declaration ids count from 1: with 12 declarations, 1 to 12 are looked up, while 0 and 13 give
// nil. RefreshRoutes takes nil as a functional that needs no parameters.
const TOutFuncDecl* RouteDialogOutDecl(std::int32_t id) {
  TFuncDelcList& list = FuncManager().OutFuncDecls();
  if (id <= 0 || id > list.Count()) return nullptr;
  return dynamic_cast<const TOutFuncDecl*>(list.GetDecl(id));
}

}  // namespace

// Only the controls are made here. Source is still nil at this point, so their contents wait for
// LoadValues.
TOMRouteSourceDialog::TOMRouteSourceDialog(plat::TComponent* owner) : TKRPropDialog(owner) {
  if (TKRTextContainer* text = GetCaption()) text->SetText(kRouteSourceCaption);
  if (TKRImageContainer* icon = GetIcon()) icon->SetImageAddr("move_left");
  KeepState = true;

  TLayoutSaver saver;
  LayoutBegin(PropClientPanel(), loVertical, 0, 0);
  FScrollBox = LayoutAddControl<TKRScrollBox>();
  FScrollBox->SetFrameWidth(0);
  FScrollBox->SetHorzPolicy(spStretch);
  FScrollBox->SetVertPolicy(spStretch);
  LayoutBegin(FScrollBox->InnerPanel(), loVertical, -1, -1);
  // From top to bottom: main route, near, second near, far parameter.
  const std::pair<int, const char*> fields[] = {{rdMain, kRouteSourceCaption},
                                                {rdNear, kNearParamCaption},
                                                {rdNear2, kNearParam2Caption},
                                                {rdFar, kFarParamCaption}};
  for (const auto& [destination, caption] : fields) {
    // The handler runs long after the loop and needs its own copy; a structured binding cannot be
    // captured by a lambda before C++20.
    const int d = destination;
    TKRData* field =
        LayoutAddDataField("view", caption, ckTop, [this, d](TObject*) { ChooseRoute(d); });
    field->AutoEdit = false;
    FRouteFields[d] = field;
  }
  FActivity = LayoutAddComboBox(kActivityCaption, ckTop, nullptr);
  for (int i = 0; i < static_cast<int>(std::size(kActivityItems)); ++i)
    FActivity->AddItem(kActivityItems[i], std::string(), i);
  // An empty group that marks the place: FillOpenParams reads its layout and index before putting
  // a new group there.
  FOpenGroup = LayoutAddGroupBox(kOpenParamsCaption, gbVertical | gbLight | gbPushFirst);
  LayoutPop();
  FOpenGroup->SetVisible(false);
  SetFirstFocused(FRouteFields[rdMain]);
}

TOMRouteSourceDialog::~TOMRouteSourceDialog() = default;

TKRData* TOMRouteSourceDialog::RouteField(int destination) const {
  return destination >= rdMain && destination <= rdFar ? FRouteFields[destination] : nullptr;
}

// The pointer is good only until the next refresh, which gives the field a new copy of the route.
const TMetaRoute* TOMRouteSourceDialog::FieldRoute(int destination) const {
  TKRData* field = RouteField(destination);
  return field ? dynamic_cast<const TMetaRoute*>(field->DataObject()) : nullptr;
}

TParamRec* TOMRouteSourceDialog::ParamRecOf(TKRData* field) {
  return field ? dynamic_cast<TParamRec*>(field->DataObject()) : nullptr;
}

// Serves as a check as well as a getter. Once it has returned, Source and its ElemAddr() are known
// to be set, and the callers dereference both without testing again.
std::int32_t TOMRouteSourceDialog::SourceIDT() const {
  if (!Source) RaiseError("источник не задан");
  const TElemAddr* address = Source->ElemAddr();
  if (!address) RaiseError("цель источника не задана");
  if (address->Path && address->Path->Count() != 0) RaiseError(kPathSourceError);
  return address->IDT;
}

// --- Routes ---------------------------------------------------------------------------------

void TOMRouteSourceDialog::ShowRoute(int destination, TType* from, const TMetaRoute* route,
                                     bool visible, const std::string& caption) {
  // A hidden field is refilled too, so it never keeps the route of an earlier choice. The route
  // text is built from the type where the route starts, so "from" must be that type.
  TKRData* field = FRouteFields[destination];
  field->SetDataObject(route ? TMetaRoute::Clone(route) : nullptr);
  field->SetTextSilently(route ? GetMetaRouteText(from, route) : std::string());
  TKRImagePanel* label = GetCaptionLabel(field);
  // An empty caption leaves the label as it was; the main route relies on this, and so do the
  // parameter fields when there is no declaration.
  if (label && !caption.empty()) label->Text().SetText(caption);
  field->SetVisible(visible);
  if (label) label->SetVisible(visible);
}

void TOMRouteSourceDialog::RefreshRoutes() {
  if (!Source) return;
  // Called for its checks alone: a missing target or a path raises here, before a field is
  // changed.
  SourceIDT();
  TType* type = Source->SourcedType();
  const TMetaRoute* main = Source->MainRoute();
  ShowRoute(rdMain, type, main, true, std::string());
  // The outgoing functional sits on the last unit of the main route. Without a main route there is
  // no declaration, and the three parameter fields are hidden.
  const TOutFuncDecl* decl = main ? RouteDialogOutDecl(main->Last->OutFunc) : nullptr;
  // Near routes start at the type the main route leads to, the far route at the sourced type, as
  // the main route does. ChooseRoute picks its start type by the same rule.
  TType* target = main ? Source->MainTargetType() : nullptr;
  ShowRoute(rdNear, target, Source->NearRoute(), decl && decl->NearParamMode != 0,
            decl ? decl->NearParamCaption : std::string());
  ShowRoute(rdNear2, target, Source->Near2Route(), decl && decl->NearParam2Mode != 0,
            decl ? decl->NearParam2Caption : std::string());
  ShowRoute(rdFar, type, Source->FarRoute(), decl && decl->FarParamMode != 0,
            decl ? decl->FarParamCaption : std::string());
  const std::uint8_t activity = Source->Activity();
  // A value above 2 has no item, so nothing is selected.
  FActivity->SetItemIndex(activity < std::size(kActivityItems) ? activity : -1);
}

void TOMRouteSourceDialog::FitHeight() {
  FScrollBox->InnerPanel()->InvalidateMeasure();
  // Content of 320 gives a box of 320; content of 740 gives 500, and the rest is reached by
  // scrolling.
  const std::int32_t wanted =
      std::min(FScrollBox->InnerPanel()->GetPreferredSize().cy, kMaxRouteSourceHeight);
  // The box asks for the content's height while the dialog fits, then stretches with the dialog,
  // which the designer may make smaller again.
  FScrollBox->SetLayoutHeight(wanted);
  FScrollBox->SetVertPolicy(spHint);
  FitToPreferredHeight();
  FScrollBox->SetVertPolicy(spStretch);
}

// Picks a route in a modal tree and hands it to the source. Leaving the tree without OK, or with
// no node selected, changes nothing.
void TOMRouteSourceDialog::ChooseRoute(int destination) {
  if (!Source || destination < rdMain || destination > rdFar) return;
  const std::int32_t idt = SourceIDT();
  std::unique_ptr<TRouteScaner> scanner = Source->Scanner(destination, 1, 1, nullptr);
  // A destination the outgoing functional does not need: the scanner logs why.
  if (!scanner) return;
  std::int32_t start = idt;
  if (destination == rdNear || destination == rdNear2) {
    TType* target = Source->MainTargetType();
    // A near parameter is looked for from the main route's target, so without that target there is
    // nowhere to start.
    if (!target) return;
    start = target->IDT;
  }
  auto dialog = std::make_unique<TOMRouteTreeDialog>();
  if (destination == rdMain) {
    dialog->SetCaptionText(kChooseSourceCaption);
  } else {
    TKRImagePanel* label = GetCaptionLabel(FRouteFields[destination]);
    const std::string caption = label ? label->Text().Text() : std::string();
    dialog->SetCaptionText(plat::Format(kChooseParamCaptionFmt, {caption}));
  }
  PlaceSourceDialog(*this, *dialog, FRouteFields[destination]);
  dialog->SetScanner(std::move(scanner));
  dialog->StartType = start;
  if (dialog->ShowModal() != mrOk || !dialog->SelectedNode()) return;
  // This changes the source object; SaveSource runs only in ApplyValues.
  Source->SetRouteFromTree(destination, dialog->SelectedNode());
  // All four fields are refreshed, not just the chosen one: a new main route may end in another
  // functional, which needs other parameters under other captions.
  RefreshRoutes();
  FitHeight();
}

// --- Open parameters ------------------------------------------------------------------------

void TOMRouteSourceDialog::FillOpenParams() {
  FOpenGroup->SetVisible(false);
  if (!Source) return;
  const std::int32_t idt = SourceIDT();
  const TElemAddr& address = *Source->ElemAddr();
  std::unique_ptr<TAddrList> list;
  try {
    TMetaConstructor& mc = *Source->Constructor();
    TDeclaration* decl = mc.GetDeclaration();
    TType* type = decl ? decl->TypeByIDT(idt) : nullptr;
    if (type) mc.CollectOpenContextAddrs(type, address.IDA, nullptr, false, list, address.Element);
  } catch (const std::exception&) {
    // An error while collecting counts as no open parameters: a partly filled list is dropped and
    // the group stays hidden, while the routes can still be edited.
    list.reset();
  }

  // The old fields go with their caption blocks: the group is made anew in its place.
  {
    TLayoutSaver saver;
    SetCurrentLayout(FOpenGroup->Layout());
    // The fields are children of the group, so the pointers to them must go before it is deleted.
    // Its layout and index are also read first, as the new group needs both.
    FOpenFields.clear();
    const int index = FOpenGroup->LayoutIndex();
    delete FOpenGroup;
    FOpenGroup = LayoutAddGroupBox(kOpenParamsCaption, gbVertical | gbLight);
    FOpenGroup->SetLayoutIndex(index);
    FOpenGroup->SetVisible(false);
    // The list counts from 1. Entries that are not attribute addresses get no field.
    for (int i = 1; list && i <= list->Count(); ++i) {
      const TTypeAddr* item = list->Item(i);
      const auto* attr = dynamic_cast<const TAttrAddr*>(item);
      if (!attr) continue;
      const auto* elem = dynamic_cast<const TElemAddr*>(item);
      auto rec = std::make_unique<TParamRec>();
      rec->SetAddr(std::make_unique<TOMAttrAddr>(attr->IDT, attr->IDA, elem ? elem->Element : 0));
      // The caption label shows the parameter attribute; the blank only makes the label.
      TKRData* field = LayoutAddDataField("view", " ", ckTop, nullptr);
      field->AutoEdit = false;
      // Set after creation because the handler needs the pointer to the field it belongs to.
      field->OnButtonClick = [this, field](TObject*) { OpenParamClicked(field); };
      if (TKRImagePanel* label = GetCaptionLabel(field)) {
        TOMAttrAddr shown(rec->Addr()->IDT, rec->Addr()->IDA, rec->Addr()->Elem);
        ShowEntityOnControl(label, &shown, kShowIcon | kShowCaption);
      }
      // The record must be in the field before RefreshOpenParam, which reads the parameter from
      // there; after the move, rec is empty.
      field->SetDataObject(std::move(rec));
      FOpenFields.push_back(field);
      RefreshOpenParam(field);
    }
  }
  FOpenGroup->SetVisible(!FOpenFields.empty());
}

// Closings are matched by the UID of the parameter attribute, within the sourced attribute and
// element. When the type or the parameter cannot be resolved the result is an empty list, not nil,
// so callers can count it directly.
std::unique_ptr<TAddrList> TOMRouteSourceDialog::ParamClosings(const TParamRec& rec) const {
  std::unique_ptr<TAddrList> list;
  const TOMAttrAddr* param = rec.Addr();
  const std::int32_t idt = SourceIDT();
  TMetaConstructor& mc = *Source->Constructor();
  TDeclaration* decl = mc.GetDeclaration();
  TType* type = decl ? decl->TypeByIDT(idt) : nullptr;
  const TAttr* attr = param && decl ? TAttrAddr(param->IDT, param->IDA).ResolveAttr(*decl) : nullptr;
  if (!type || !attr) return std::make_unique<TAddrList>();
  mc.ListSourceParamSockets(type, Source->ElemAddr()->IDA, list,
                            static_cast<std::int32_t>(attr->UID), Source->ElemAddr()->Element);
  return list;
}

void TOMRouteSourceDialog::RefreshOpenParam(TKRData* field) {
  TParamRec* rec = ParamRecOf(field);
  if (!rec || !Source) return;
  std::unique_ptr<TAddrList> closings = ParamClosings(*rec);
  // A parameter may have several closings; the field shows the first, though clearing removes them
  // all.
  const auto* first =
      closings->Count() > 0 ? dynamic_cast<const TSocketAddr*>(closings->Item(1)) : nullptr;
  if (first) {
    TOMSocketAddr shown(first->IDT, first->IDA, first->IDS);
    ShowEntityOnControl(field, &shown, kShowIcon | kShowCaption);
  } else {
    field->Image().SetImage(nullptr);
    field->SetTextSilently(std::string());
  }
  // The image tells what the next click does: "eraser" clears the closings, "view" opens the
  // choice of an attribute.
  if (TKRButton* button = field->GetButton())
    button->Image().SetImageAddr(first ? "eraser" : "view");
}

void TOMRouteSourceDialog::ClearOpenParam(TKRData* field) {
  TParamRec* rec = ParamRecOf(field);
  if (!rec || !Source) return;
  TMetaConstructor& mc = *Source->Constructor();
  // The closings are loaded before the update, as the value-source wrappers load theirs.
  std::vector<std::unique_ptr<TConnection>> closings;
  std::unique_ptr<TAddrList> list = ParamClosings(*rec);
  for (int i = 1; i <= list->Count(); ++i) {
    if (const auto* socket = dynamic_cast<const TSocketAddr*>(list->Item(i)))
      closings.push_back(std::make_unique<TConnection>(&mc, true, TSocketAddr::Copy(*socket)));
  }
  // With nothing to delete no update is started, so the call is harmless for a parameter that is
  // still open.
  if (!closings.empty()) {
    RunInUpdate([&] {
      for (const std::unique_ptr<TConnection>& closing : closings) closing->Delete();
    });
  }
  RefreshOpenParam(field);
}

void TOMRouteSourceDialog::OpenParamClicked(TKRData* field) {
  TParamRec* rec = ParamRecOf(field);
  if (!rec || !Source || !rec->Addr()) return;
  // The button works as a toggle: a click on a closed parameter only clears it, and a second click
  // is needed to choose another attribute.
  if (ParamClosings(*rec)->Count() > 0) {
    ClearOpenParam(field);
    return;
  }
  const std::int32_t idt = SourceIDT();
  const std::int32_t sourceIDA = Source->ElemAddr()->IDA;
  const std::int32_t sourceElement = Source->ElemAddr()->Element;
  const bool whole = Source->IsWholeArray();
  TMetaConstructor& mc = *Source->Constructor();
  auto dialog = std::make_unique<TOMRouteTreeDialog>();
  dialog->SetCaptionText(kCloseOpenParamCaption);
  PlaceSourceDialog(*this, *dialog, field);
  dialog->SetRouteTree(OwnAttrRouteTree(idt, whole, rec->Addr()->IDA, &mc));
  dialog->StartType = idt;
  if (dialog->ShowModal() != mrOk) return;
  // Only a last route unit names an attribute and element to close with; another kind of node ends
  // the action with nothing changed.
  const auto* leaf = dialog->SelectedNode()
                         ? dynamic_cast<const TLastMetaRouteUnit*>(dialog->SelectedNode()->Unit.get())
                         : nullptr;
  if (!leaf) return;
  const std::int32_t chosenIDA = leaf->IDA;
  const std::int32_t chosenElement = leaf->Element;
  // Runs only after a valid choice, so a cancelled dialog deletes nothing. It is an update of its
  // own, finished before the one that adds the closing.
  ClearOpenParam(field);
  TDeclaration* decl = mc.GetDeclaration();
  const TType* type = decl ? decl->TypeByIDT(idt) : nullptr;
  const TAttr* chosen = type ? type->AttrByIDAOrNil(chosenIDA) : nullptr;
  // True only for a plain attribute feeding a source without an element. A plain attribute chosen
  // for element 3 gives false, as does an array, a list or an attribute that cannot be found.
  const bool single = chosen && !chosen->IsArray() && !chosen->IsList() && sourceElement == 0;
  const TAttrAddr parameter(rec->Addr()->IDT, rec->Addr()->IDA);
  RunInUpdate([&] {
    mc.CloseOpenParameter(parameter, idt, single, whole, chosenElement, chosenIDA, sourceElement,
                          sourceIDA);
  });
  RefreshOpenParam(field);
}

// --- Show and apply -------------------------------------------------------------------------

void TOMRouteSourceDialog::LoadValues() {
  TKRPropDialog::LoadValues();
  // The fields are filled on the first load only; a later load would otherwise replace an activity
  // chosen but not yet applied.
  if (FShown) return;
  FShown = true;
  RefreshRoutes();
  FillOpenParams();
  // Comes last, since the height depends on which route fields and open parameters are visible.
  FitHeight();
}

void TOMRouteSourceDialog::ApplyValues() {
  TKRPropDialog::ApplyValues();
  if (!Source) return;
  // No selected item is stored as 0, the active source.
  const std::intptr_t activity = FActivity->Selected() ? FActivity->GetSelectedData() : 0;
  // The activity is set before the save and in the same update, so both reach the metadata
  // together.
  RunInUpdate([&] {
    Source->SetActivity(static_cast<std::uint8_t>(activity));
    Source->SaveSource();
  });
}

}  // namespace kr
