/*
 * Shows one database object as a two-column tree of its attributes and their values. The view
 * builds the root item at once, asking the server for the object's class; the attribute items are
 * added later, when the root is first expanded. Both steps go through the manager, which uses one
 * client data source for the class script and for the value reads. The root must be built first,
 * because filling depends on the class id found there.
 */
#include "datasources/browser/browser_data.h"

#include <cmath>

#include "data/facade/om_global.h"
#include "data/values/value_tree.h"
#include "foundation/base/errors.h"
#include "metadata/model/decl_attr.h"
#include "platform/format.h"
#include "platform/numconv.h"
#include "runtime/client/client_application.h"
#include "runtime/omui/entity_display.h"
#include "runtime/session/client_session.h"
#include "script/core/script_values.h"
#include "ui/dialogs/layout_builder.h"

namespace kr {

namespace {

// The script that answers the class of the object bound as PARAM: its type attribute.
constexpr const char* kClassScript = "use db; transread(get(%{1}, $PARAM))";

std::string TypeCaption(TOMType* type) {
  return type && type->Type ? type->Type->Name : std::string();
}

// The text of the attribute's value in the data source's current row. The value is read into an
// empty range of the attribute's kind; a value that does not fit one is read into a plain atom of
// the kind. A value that cannot be read shows its error instead of losing the whole page.
std::string ValueText(TClDataSource& source, TAttrSelectionContext& context, TAttr& attr) {
  try {
    TAtomVal holder;
    holder.Atom = CreateAttrRange(attr);
    source.ReadCurrentValue(context, holder);
    return TCustomVal::GetText(&holder);
  } catch (const std::exception&) {
  }
  try {
    TAtomVal holder;
    holder.Atom = CreateAtomForAttr(attr.AType, 0, nullptr, 0);
    source.ReadCurrentValue(context, holder);
    return TCustomVal::GetText(&holder);
  } catch (const std::exception& error) {
    return error.what();
  }
}

}  // namespace

// --- TItemManager -------------------------------------------------------------------------------

TItemManager::TItemManager(std::unique_ptr<TOMDObjAddr> address) : FAddress(std::move(address)) {}

TItemManager::~TItemManager() {
  // The contexts in the records were made on the data source, so they go before it.
  FRecords.clear();
  FDataSource.reset();
}

TClDataSource& TItemManager::DataSource() {
  if (FDataSource) return *FDataSource;
  TClientApplication* application = ClientApplication();
  auto* session = application ? dynamic_cast<TClientSession*>(application->GetClientSession())
                              : nullptr;
  if (!session) RaiseError("Нет сеанса клиента");
  std::unique_ptr<TScenarioDataSource> made = session->CreateDataSource();
  auto* client = dynamic_cast<TClDataSource*>(made.get());
  if (!client) RaiseError("Объект не является клиентским источником данных");
  // Ownership moves only after the cast has succeeded; until then made frees the source when the
  // cast fails.
  made.release();
  FDataSource.reset(client);
  return *FDataSource;
}

void TItemManager::BuildRoot(TKRTreeItem* root) {
  TClDataSource& source = DataSource();
  // An address that leads on along attributes names no object of its own to show.
  if (FAddress->DataAddrBytes().size() > 8) return;
  const TValueRef param(new TValueAtom(TAtomValue::Copy(&FAddress->DataAddr())));
  const TValueRef result(source.EvaluateOnServer(kClassScript, param.Get()));
  const long double number = ValueNum(result.Get());
  // A NaN, an infinity or a number too large for 32 bits is refused before the cast, whose result
  // would be undefined. A fraction is cut off: 42.9 gives class 42.
  if (!std::isfinite(number) || std::fabs(number) > 2147483647.0L) {
    RaiseError("Неверный класс объекта");
  }
  FClassId = static_cast<std::int32_t>(number);
  TOMType* type = OMGlobal().TypeByIDT(FClassId);
  if (!type) RaiseErrorFmt("Класс %d не найден", {FClassId});
  root->GetImageContainer()->SetImage(EntityIcon(type));
  // A class named Order with id 12 and an object with id 345 give "Order[12] (345)".
  root->GetTextContainer()->SetText(plat::Format(
      "%s[%d] (%d)", {TypeCaption(type), FClassId, static_cast<std::int64_t>(FAddress->ObjectID())}));
  // The root has no items yet; this lets it be expanded, and expanding it is what calls Fill.
  root->SetHasChildren(true);
}

void TItemManager::Fill(TKRTreeItem* root) {
  if (FFilled || FClassId == 0) return;
  // Set before the work, so expanding the root again does not add the same items twice.
  FFilled = true;
  TOMType* type = OMGlobal().TypeByIDT(FClassId);
  if (!type) return;
  TClDataSource& source = DataSource();
  TOMAttr* attr = nullptr;
  while (type->NextAttr(attr)) {
    auto record = std::make_unique<TAttrRec>();
    record->Attr = attr;
    // A relation gets no context, and by that the second loop knows to show a question mark and
    // the number instead of reading a value.
    if (!attr->IsRelation()) {
      record->Context = std::make_unique<TAttrSelectionContext>(&source, attr->AttrAddr());
    }
    FRecords.push_back(std::move(record));
  }
  source.SetClassAddr(type->TypeAddr());
  // ValueText reads the current row, so the source must stand on the object before the loop below
  // starts.
  source.GoToObject(FAddress.get());
  for (const std::unique_ptr<TAttrRec>& record : FRecords) {
    TOMAttr* a = record->Attr;
    const std::int32_t ida = a->Attr ? a->Attr->IDA : 0;
    if (!record->Context) {
      new TKRTreeItem(root, "", plat::Format("? (%d)", {ida}));
      continue;
    }
    auto* item = new TKRTreeItem(root, "", plat::Format("%d. %s", {ida, a->Attr ? a->Attr->Name : std::string()}));
    item->GetValue(1)->GetTextContainer()->SetText(a->Attr ? ValueText(source, *record->Context, *a->Attr) : std::string());
  }
}

// --- The view -----------------------------------------------------------------------------------

TBrowserDataView::TBrowserDataView(std::unique_ptr<TOMDObjAddr> address, plat::TComponent* owner)
    : TBrowserPage(owner), FManager(std::make_unique<TItemManager>(std::move(address))) {
  {
    TLayoutSaver saver;
    LayoutBegin(this, loVertical, 0, 0);
    FTree = LayoutAddTree(false, "", ckLeft);
  }
  FTree->AddColumn("Атрибут", "", 250);
  FTree->AddColumn("Значение", "", 250);
  FRoot = new TKRTreeItem(FTree, "", "");
  // Collapsing and the expanding of other items are ignored. The handler captures this, so it may
  // run only while the view lives.
  FTree->OnExpanding = [this](TKRCustomTreeItem* item, bool& expanded) {
    if (expanded && item == FRoot) FManager->Fill(FRoot);
  };
  FManager->BuildRoot(FRoot);
}

TBrowserDataView::~TBrowserDataView() {
  // The tree's events must not reach the manager while the controls go.
  if (FTree) FTree->OnExpanding = nullptr;
}

TKRCustomPanel* TBrowserData::CreateView(const std::string& rest, TKRCustomPanel* host) {
  const std::int32_t id = plat::StrToInt(rest);
  if (id <= 0) RaiseErrorFmt("Неверный идентификатор объекта: %d", {id});
  auto address = TOMDObjAddr::CreateByID(static_cast<std::uint32_t>(id));
  // The constructor already asks the server for the class, so a failure there raises before the
  // host is given a child.
  auto* view = new TBrowserDataView(std::move(address), this);
  view->SetParent(host);
  return view;
}

std::unique_ptr<TKRImage> TBrowserData::GetImage() { return ImageFromAddr("ds"); }

void RegisterBrowserDataProvider() { RegisterBrowserProvider<TBrowserData>(); }

}  // namespace kr
