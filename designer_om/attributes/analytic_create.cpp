/*
 * Lets the user pick a source route and a key route, then turns them into a calculated list
 * attribute with its value source. The state is the owner address and two routes: the source route
 * starts at the owner class, the key route at the class where the source route ends, so a key
 * means nothing without its source. Scanners collect the candidate routes into trees, a route
 * dialog picks one node, and the setters store the route and refresh the fields. ApplyValues
 * resolves the stored routes again and writes everything inside one metadata update.
 */
#include "designer_om/attributes/analytic_create.h"

#include <string>
#include <string_view>

#include "data/facade/om_global.h"
#include "designer_om/attributes/attr_dialogs.h"
#include "designer_om/routes/route_scanner.h"
#include "designer_om/routes/route_tree_dialog.h"
#include "designer_om/routes/value_sources.h"
#include "foundation/base/errors.h"
#include "functionals/registry/func_manager.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/entities/edit_entities.h"
#include "metadata/entities/edit_sortings.h"
#include "metadata/entities/prop_records.h"
#include "metadata/model/decl_address.h"
#include "metadata/model/decl_attr.h"
#include "metadata/model/decl_type.h"
#include "metadata/model/func_point.h"
#include "metadata/model/value_physics.h"
#include "ui/dialogs/layout_builder.h"
#include "ui/extctrls/ext_ctrls.h"

namespace kr {

namespace {

// The standard types the scans aim at.
constexpr std::int32_t kAnalyticAtomicIDT = 2;
constexpr std::int32_t kAnalyticNumericIDT = 14;
// Single simple values; the same or single intervals; lists of simple values too.
constexpr std::uint8_t kAnalyticShapesFirst = 168;
constexpr std::uint8_t kAnalyticShapesSecond = 152;

// ApplyValues binds one of these two as the calculating functional: the second when the
// totalisation box is checked, otherwise the first.
constexpr std::string_view kListOfValuesKey = "TInFunc_ListOfValues";
constexpr std::string_view kAdditiveAnalyticKey = "TInFunc_AdditiveAnalytic";

int AnalyticOutId(std::string_view name) {
  return FuncManager().IndexOfClassName(name, fmkOutgoing);
}

// A scan from the owner class through one of its lists into the list's element class.
std::unique_ptr<TRouteScaner> AnalyticSourceScanner(TMetaConstructor& mc, std::int32_t owner,
                                                    std::int32_t target, std::uint8_t shapes,
                                                    bool paramFuncs, std::string_view func,
                                                    bool skipStandard) {
  auto scanner = std::make_unique<TRouteScaner>(mc);
  scanner->StartType = owner;
  scanner->TargetType = target;
  scanner->ResultShapes = shapes;
  scanner->StartInWholeArray = false;
  scanner->AllowLists = true;
  scanner->ContextOnly = true;
  scanner->AllowParamFuncs = paramFuncs;
  scanner->FuncSet().Mode = ofmListed;
  // An id of zero counts as not found and is not added to the set.
  if (const int id = AnalyticOutId(func)) scanner->FuncSet().Add(id);
  // Equal limits make every route exactly two steps long: a list attribute of the owner, then an
  // attribute of its element. In a class with a list Lines whose elements have Sum, that is Lines,
  // then Sum.
  scanner->MaxDepth = 2;
  scanner->SetMinDepth(2);
  scanner->NoSubtypes = false;
  scanner->AddCondition(rckDescent, std::make_unique<TOMC_AttrIsList>(), TCndList::opAnd, false);
  if (skipStandard)
    scanner->AddCondition(rckAttrLeaves, std::make_unique<TOMC_AttrIDA>(1, 2, 3, 4),
                          TCndList::opAnd, true);
  return scanner;
}

// Runs the route choice dialog over the tree; the chosen route, nil when none was chosen.
std::unique_ptr<TMetaRoute> ChooseRoute(plat::TWinControl* parent, const std::string& caption,
                                        std::int32_t start,
                                        std::unique_ptr<TMetaRouteTree> tree,
                                        std::unique_ptr<TRouteScaner> scanner) {
  auto dialog = std::make_unique<TOMRouteTreeDialog>();
  dialog->SetParent(parent);
  dialog->SetCaptionText(caption);
  dialog->StartType = start;
  // A scanner takes precedence and the tree is then ignored; both callers in this file pass a
  // finished tree and no scanner.
  if (scanner) dialog->SetScanner(std::move(scanner));
  else dialog->SetRouteTree(std::move(tree));
  // Cancelling and confirming without a selected node both give nil, which the callers take as
  // "keep the earlier choice".
  if (!dialog->Execute() || !dialog->SelectedNode()) return nullptr;
  return TMetaRouteTree::MakeRoute(dialog->SelectedNode());
}

}  // namespace

TOMAnalyticCreate::TOMAnalyticCreate(plat::TComponent* owner) : TKRPropDialog(owner) {
  KeepState = true;
  if (TKRTextContainer* caption = GetCaption()) caption->SetText("Создать аналитический атрибут");
  if (TKRImageContainer* icon = GetIcon()) icon->SetImageAddr("func_analytic_equal");
  LayoutBegin(PropClientPanel(), loVertical, -1, -1);
  FName = LayoutAddEdit("Имя", ckTop);
  FTotal = LayoutAddCheckBox("Тотализационная аналитика", nullptr);
  FTotal->OnChange = [this](TObject*) { TotalChanged(); };
  // The two fields only display what Refresh writes; the routes themselves live in FSourceRoute
  // and FKeyRoute.
  FSource = LayoutAddDataField("view", "Источник", ckTop, [this](TObject*) { ChooseSource(); });
  FKey = LayoutAddDataField("view", "Ключ", ckTop, [this](TObject*) { ChooseKey(); });
  FitToPreferredHeight();
  SetFirstFocused(FName);
}

// Called here while this class's members still exist; by the time a base destructor runs they are
// gone.
TOMAnalyticCreate::~TOMAnalyticCreate() { BeforeDestruction(); }

// Routes and fields are left as they are, so the owner has to be set before a route is chosen.
void TOMAnalyticCreate::SetOwnerType(std::unique_ptr<TOMTypeAddr> address) {
  FOwnerType = std::move(address);
}

void TOMAnalyticCreate::SetSourceRoute(std::unique_ptr<TMetaRoute> route) {
  FSourceRoute = std::move(route);
  // The old key route starts at the class where the old source route ended, so it cannot be
  // carried over to a new source.
  FKeyRoute.reset();
  Refresh();
}

void TOMAnalyticCreate::SetKeyRoute(std::unique_ptr<TMetaRoute> route) {
  FKeyRoute = std::move(route);
  Refresh();
}

TType* TOMAnalyticCreate::OwnerDeclType() const {
  return FOwnerType ? AttrDialogsTypeOrNil(FOwnerType->IDT) : nullptr;
}

// The source text is read from the owner class, the key text from the class the source route ends
// in. If that end cannot be resolved, the key field stays blank even when a key route is held.
void TOMAnalyticCreate::Refresh() {
  TType* owner = OwnerDeclType();
  if (FSourceRoute && owner) FSource->Text().SetText(GetMetaRouteText(owner, FSourceRoute.get()));
  else FSource->Text().SetText("");
  TType* end = nullptr;
  if (FSourceRoute && owner)
    end = AttrDialogsConstructor().RouteTargetType(owner, FSourceRoute.get());
  if (FKeyRoute && end) FKey->Text().SetText(GetMetaRouteText(end, FKeyRoute.get()));
  else FKey->Text().SetText("");
}

// The box changes what SourceRouteTree scans for, so a route chosen under the other setting may no
// longer be on offer; both routes are dropped.
void TOMAnalyticCreate::TotalChanged() {
  FSourceRoute.reset();
  FKeyRoute.reset();
  Refresh();
}

// Unchecked, both scans aim at type 2. Checked, the first aims at type 14 while the second stays
// at 2 and switches its functional to the additive one.
std::unique_ptr<TMetaRouteTree> TOMAnalyticCreate::SourceRouteTree() const {
  TMetaConstructor& mc = AttrDialogsConstructor();
  const std::int32_t owner = FOwnerType ? FOwnerType->IDT : 0;
  const bool total = FTotal->Checked();
  std::unique_ptr<TMetaRouteTree> tree =
      AnalyticSourceScanner(mc, owner, total ? kAnalyticNumericIDT : kAnalyticAtomicIDT,
                            kAnalyticShapesFirst, true, "TOutFunc_AtomEqualContext", true)
          ->RunAndTakeTree();
  std::unique_ptr<TMetaRouteTree> second =
      AnalyticSourceScanner(mc, owner, kAnalyticAtomicIDT, kAnalyticShapesSecond, false,
                            total ? "TOutFunc_AdditiveAnalytic" : "TOutFunc_ListEqual", false)
          ->RunAndTakeTree();
  // Either scan may yield no tree: the other one is then returned alone, and nil if both are
  // missing. Otherwise the second is merged into the first.
  if (!tree) return second;
  if (second) TMetaRouteTree::Merge(*tree, *second);
  return tree;
}

// Clears the out parameter first, so a raised error leaves no stale pointer in it. The lines after
// each check rely on RaiseError not returning.
TType* TOMAnalyticCreate::SourceEnd(TAttr*& source) const {
  source = nullptr;
  TType* owner = OwnerDeclType();
  if (!FSourceRoute || !owner) RaiseError(kNoSourceYet);
  TType* end = AttrDialogsConstructor().RouteTargetType(owner, FSourceRoute.get(), &source);
  if (!end || !source) RaiseError(kNoSourceYet);
  return end;
}

// Raises through SourceEnd when no source is set, so a nil result means only that the source holds
// a list.
std::unique_ptr<TRouteScaner> TOMAnalyticCreate::KeyScanner() const {
  TAttr* source = nullptr;
  TType* end = SourceEnd(source);
  if (source->IsList()) {
    WriteAttrDialogsLog(kNoKeyNeededLine);
    return nullptr;
  }
  auto scanner = std::make_unique<TRouteScaner>(AttrDialogsConstructor());
  scanner->StartType = end->IDT;
  scanner->TargetType = kAnalyticAtomicIDT;
  scanner->ResultShapes = kAnalyticShapesFirst;
  scanner->StartInWholeArray = false;
  scanner->AllowLists = false;
  scanner->ContextOnly = false;
  scanner->AllowParamFuncs = false;
  scanner->FuncSet().Mode = ofmListed;
  scanner->FuncSet().Add(ofAtomEqual);
  // One step exactly: the key is an attribute of the very element that holds the source, such as
  // Product beside Sum in one line.
  scanner->MaxDepth = 1;
  scanner->SetMinDepth(1);
  scanner->NoSubtypes = true;
  scanner->AddCondition(
      rckAttrLeaves,
      std::make_unique<TOMC_AttrIDA>(std::initializer_list<std::int32_t>{1, 2, 3, 4, source->IDA}),
      TCndList::opAnd, true);
  return scanner;
}

void TOMAnalyticCreate::ChooseSource() {
  std::unique_ptr<TMetaRoute> route =
      ChooseRoute(Parent(), "Выбор источника значения", FOwnerType ? FOwnerType->IDT : 0,
                  SourceRouteTree(), nullptr);
  if (route) SetSourceRoute(std::move(route));
}

void TOMAnalyticCreate::ChooseKey() {
  std::unique_ptr<TRouteScaner> scanner = KeyScanner();
  // Nil means that no key is needed; KeyScanner has already logged it, and the key route stays
  // unchanged.
  if (!scanner) return;
  const std::int32_t start = scanner->StartType;
  std::unique_ptr<TMetaRouteTree> tree = scanner->RunAndTakeTree();
  std::unique_ptr<TMetaRoute> route =
      ChooseRoute(Parent(), "Выбор ключа", start, std::move(tree), nullptr);
  if (route) SetKeyRoute(std::move(route));
}

void TOMAnalyticCreate::ApplyValues() {
  TAttr* source = nullptr;
  // Raises before BeginUpdate, so a missing source leaves the metadata untouched. Getting past it
  // also proves that FOwnerType and FSourceRoute are set, which the code below dereferences
  // without testing.
  TType* end = SourceEnd(source);
  TAttr* key = nullptr;
  const bool single = !source->IsList();
  if (single && FKeyRoute) AttrDialogsConstructor().RouteTargetType(end, FKeyRoute.get(), &key);
  const std::string name = FName->Text().Text();
  const bool total = FTotal->Checked();

  TOMGlobal& global = OMGlobal();
  // Each path from here closes the update once: CancelUpdate in the handler or EndUpdate at the
  // end.
  global.BeginUpdate();
  try {
    TMetaConstructor& mc = AttrDialogsConstructor();
    std::unique_ptr<TVAttr> attr =
        TVAttr::CreateNew(&mc, false, source->Exactness, TDeclEntity::GetID(source->AType),
                          PhysOuterList, name, FOwnerType->ToTypeAddr());
    // A single-valued source takes its key type from the chosen key attribute, or has none, with
    // complexity 0, if no key was chosen. A list source passes on its own key type and complexity.
    TType* keyType = single ? (key ? key->AType : nullptr) : source->KeyType;
    const std::uint8_t keyComplex =
        single ? (key ? static_cast<std::uint8_t>(key->ValComplex()) : 0) : source->KeyComplex;
    if (keyType) attr->Props->SetKeyType(TTypeAddr::CreateForIDT(keyType->IDT));
    attr->Props->KeyComplex = keyComplex;
    attr->Props->SetFunc(fkCalc, total ? kAdditiveAnalyticKey : kListOfValuesKey);
    attr->Save();
    // The value source below is addressed by the new attribute's IDA, so the attribute must be
    // saved and have an address first.
    if (!attr->Addr) RaiseError("атрибут не найден");
    const std::int32_t ida = attr->Addr->IDA;

    std::unique_ptr<TVSourceRoute> feed = TVSourceRoute::CreateNew(
        std::make_unique<TElemAddr>(FOwnerType->IDT, ida, 0), 1, fkCalc, &mc);
    // Cloned, because the dialog keeps its own routes for display and for another OK.
    feed->SetRoute(rdMain, TMetaRoute::Clone(FSourceRoute.get()));
    if (single && FKeyRoute) feed->SetRoute(rdNear, TMetaRoute::Clone(FKeyRoute.get()));
    feed->SetActivity(0);
    feed->SaveSource();
    FCreated = std::make_unique<TOMAttrAddr>(FOwnerType->IDT, ida, 0);
  } catch (...) {
    // A failure inside the update also forgets an attribute made by an earlier OK, so CreatedAttr
    // is nil afterwards. The error is passed on once the update is cancelled.
    FCreated.reset();
    global.CancelUpdate();
    throw;
  }
  // Stands outside the try block, so the handler cannot cancel an update that is already being
  // ended.
  global.EndUpdate();
}

}  // namespace kr
