/*
 * Scenario entities of a page report create the controls that show them on the sheet and keep both
 * sides consistent when either goes away. CreateView makes a control, places it in the parent's
 * control through ReportItemHost and binds it to the entity, so a parent's view has to exist
 * before its children's. The sheet is owned as a component and watched through Notification;
 * panels, labels and tables keep theirs in a TReportItemHolder, which also copes with an item
 * destroyed along with its parent item. Selection and moves on the sheet flow back to the session.
 */
#include "reporting/page/report_sheet.h"

#include <cstdint>
#include <string>

#include "designer/datasources/se_dialogs.h"
#include "foundation/base/errors.h"
#include "platform/format.h"
#include "platform/regex.h"
#include "reporting/page/report_prop_panels.h"
#include "runtime/omui/entity_display.h"
#include "runtime/scenario/control_interface.h"
#include "runtime/session/client_session.h"
#include "storage/base/component_saver.h"
#include "ui/controls/text_container.h"
#include "ui/reports/report_items.h"
#include "ui/reports/report_page.h"

namespace kr {

namespace {

// Columns follow TReportPanelSettings: kind, caption, sizing edges, multi-print, alignment,
// height. A header sits at the top (1) and is sized by its bottom edge (8); a footer sits at the
// bottom (3) and is sized by its top edge (2).
constexpr TReportPanelSettings kPanelSettings[] = {
    {rptTopRunTitle, "Верхний колонтитул", 8, true, -1, -1},
    {rptBottomRunTitle, kBottomRunTitleCaption, 2, true, -1, -1},
    {rptHeader, "Заголовок", 8, false, 1, kReportPartHeight},
    {rptMain, "Основная панель", 8, false, -1, -1},
    {rptFooter, "Подвал", 2, false, 3, kReportPartHeight},
    {rptLine, "Строка данных", 0, false, 2, kReportPartHeight},
    {rptFirstFooter, "Подвал на первой странице", 8, false, -1, -1},
};

// The sheet stays out of sight on the parent's client panel: the report window shows it.
constexpr std::int32_t kSheetHiddenPos = -10000;

// A new table's bounds and its dotted guide lines on all four sides.
constexpr plat::TRect kNewTableBounds{0, 0, 500, 300};
constexpr std::uint8_t kAllGuides = 15;
// A new frame.
constexpr plat::TRect kNewFrameBounds{0, 0, 200, 200};
constexpr std::int32_t kNewFrameWidth = 2;

// The number of a sheet-size text, or -1 when it lies beyond the page layer's coordinates.
std::int64_t SheetNumber(const std::string& digits) {
  std::int64_t value = 0;
  for (char c : digits) {
    value = value * 10 + (c - '0');
    // Tested after every digit, so a long run of digits ends here before the value can overflow.
    if (value > kReportCoordLimit) return -1;
  }
  return value;
}

}  // namespace

const TReportPanelSettings* ReportPanelSettings(int kind) {
  for (const TReportPanelSettings& settings : kPanelSettings) {
    if (settings.Kind == kind) return &settings;
  }
  return nullptr;
}

// --- TReportItemHolder ---------------------------------------------------------------------------

TReportItemHolder::~TReportItemHolder() { Free(); }

// An item held before is freed first, and a null item just leaves the holder empty. The callback
// captures this holder, which is why holders cannot be copied.
void TReportItemHolder::Take(TKRReportItem* item, TCustomScenarioEntity* entity) {
  Free();
  FItem = item;
  FEntity = entity;
  if (!item) return;
  // Freed with its parent item: the entity forgets it before its memory goes.
  item->Properties()->OnOwnerDestroy = [this](TObject*) {
    // The reference is cleared only if it still names this item; a control bound since then stays.
    if (FEntity && FEntity->ControlInterface() &&
        FEntity->ControlInterface()->Control() == static_cast<TObject*>(FItem)) {
      FEntity->ControlInterface()->SetControl(nullptr);
    }
    // With the pointer gone, a later Free does not delete the item a second time.
    FItem = nullptr;
  };
}

void TReportItemHolder::Free() {
  TKRReportItem* item = FItem;
  if (!item) return;
  // Pointer and callback are dropped before the delete, so the item's destruction does not come
  // back into this holder. A second call finds null and returns.
  FItem = nullptr;
  item->Properties()->OnOwnerDestroy = nullptr;
  if (FEntity && FEntity->ControlInterface() &&
      FEntity->ControlInterface()->Control() == static_cast<TObject*>(item)) {
    // The interface lets go of the entity before the control, and only when it belongs to this
    // entity.
    if (FEntity->ControlInterface()->GetEntity() == FEntity) {
      FEntity->ControlInterface()->SetEntity(nullptr);
    }
    FEntity->ControlInterface()->SetControl(nullptr);
  }
  delete item;
}

// --- TReportPage ---------------------------------------------------------------------------------

TReportPage::TReportPage(plat::TComponent* owner) : TDPListEntity(owner) {
  SetStateBits(kEntityShownAsForm | kEntityForm, true);
  std::vector<std::unique_ptr<TDPProp>> props;
  props.push_back(std::make_unique<TDPProp>(kReportPropSheetSize));
  // The raw pointer stays valid after the move below: the list takes over the object, which keeps
  // its address.
  FSheetSizeProp = props.back().get();
  GetPropList()->AddProps(std::move(props));
}

// The sheet outlives this part of the entity (it is owned as a component): it calls back no more.
TReportPage::~TReportPage() {
  if (FOwnSheet) {
    FOwnSheet->OnSelectionChange = nullptr;
    FOwnSheet->OnDragEnd = nullptr;
  }
}

// Covers a sheet destroyed from outside. A canvas set with SetSheetControl is a different object
// and stays current.
void TReportPage::Notification(plat::TComponent* component, plat::TOperation operation) {
  TDPListEntity::Notification(component, operation);
  if (operation == plat::TOperation::opRemove && component == FOwnSheet) {
    if (FSheet == FOwnSheet) FSheet = nullptr;
    FOwnSheet = nullptr;
  }
}

// Before the view is made there is no own sheet either, so null then leaves the entity without a
// sheet.
void TReportPage::SetSheetControl(TKRReportPageCustom* sheet) {
  FSheet = sheet ? sheet : FOwnSheet;
}

void TReportPage::CreateView() {
  TDPListEntity::CreateView();
  FOwnSheet = new TKRReportPage(this);
  // The new own sheet becomes current, replacing a canvas set earlier with SetSheetControl.
  FSheet = FOwnSheet;
  FOwnSheet->SetBounds(kSheetHiddenPos, kSheetHiddenPos, FOwnSheet->Width(), FOwnSheet->Height());
  if (TKRCustomPanel* host = GetParentClientPanel()) FOwnSheet->SetParent(host);
  FOwnSheet->OnSelectionChange = [this](TObject*, TKRReportItem* item, bool selected) {
    ItemSelected(item, selected);
  };
  FOwnSheet->OnDragEnd = [this](TObject*) { ItemsMoved(); };
  SetControl(FOwnSheet);
}

// Carries a selection made on the sheet over to the session's selection. Items that belong to no
// entity, and a sheet without a session, are ignored.
void TReportPage::ItemSelected(TKRReportItem* item, bool selected) {
  IEntitySession* session = GetSession();
  TScenarioSelection* selection = session ? session->Selection() : nullptr;
  if (!selection || !item) return;
  auto* entity = dynamic_cast<TScenarioEntity*>(FindByControl(item));
  if (!entity) return;
  if (selected) {
    selection->AddEntity(entity);
  } else {
    selection->RemoveEntity(entity);
  }
}

void TReportPage::ItemsMoved() {
  if (auto* session = dynamic_cast<TClientSession*>(GetSession())) {
    session->RecordDesignChange(this, kItemsMovedChange);
  }
}

void TReportPage::DestroyView() {
  TKRReportPage* sheet = FOwnSheet;
  // Both pointers are cleared before the delete, so the removal notice it causes matches nothing
  // in Notification.
  FOwnSheet = nullptr;
  FSheet = nullptr;
  if (sheet) {
    if (ControlInterface() && ControlInterface()->Control() == static_cast<TObject*>(sheet)) {
      if (ControlInterface()->GetEntity() == this) ControlInterface()->SetEntity(nullptr);
      ControlInterface()->SetControl(nullptr);
    }
    delete sheet;
  }
  TDPListEntity::DestroyView();
}

void TReportPage::GetPropPanelClasses(std::vector<TClass>& classes) {
  // Remembers where this entity's panels start: the data source panel goes ahead of those the base
  // adds but behind those already listed. With two classes on entry it lands at index 2.
  const std::size_t first = classes.size();
  TDPListEntity::GetPropPanelClasses(classes);
  classes.insert(classes.begin() + static_cast<std::ptrdiff_t>(first),
                 &TSEDSPropPanel::ClassInfo());
}

void TReportPage::PropChanged(TDPProp* prop) {
  TDPListEntity::PropChanged(prop);
  if (prop && prop == FSheetSizeProp) SetSheetSize(prop->AsText());
}

// "2100x2980" reads as 2100 and 2980. The text is checked before the sheet is looked for, so a bad
// one raises even without a view.
void TReportPage::SetSheetSize(const std::string& text) {
  plat::TRegExpr expression("(\\d+).+?(\\d+)");
  if (!expression.Exec(text)) RaiseErrorFmt(kBadSheetSize, {text});
  const std::int64_t width = SheetNumber(expression.Match(1));
  const std::int64_t height = SheetNumber(expression.Match(2));
  // A side of 0 ("2100" reads as 21 and 0) is no sheet either.
  if (width <= 0 || height <= 0) RaiseErrorFmt(kBadSheetSize, {text});
  if (!FSheet) return;
  const plat::TSize old = FSheet->PageSize();
  const plat::TRect print = FSheet->PrintRect();
  // Keeps the old right margin: a sheet 2100 wide printing up to 1950 has a margin of 150, so a
  // new width of 2980 prints up to 2830. The bottom edge works the same way.
  const std::int64_t right = width - (std::int64_t{old.cx} - print.Right);
  const std::int64_t bottom = height - (std::int64_t{old.cy} - print.Bottom);
  // The margins must leave something to print on.
  if (right <= print.Left || bottom <= print.Top) {
    RaiseErrorFmt(kSheetTooSmall, {static_cast<int>(width), static_cast<int>(height)});
  }
  // Both errors are raised above this point, so a refused text leaves size and print rectangle as
  // they were.
  FSheet->SetPageSize({static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)});
  FSheet->SetPrintRect({print.Left, print.Top, ClampToCoord(right), ClampToCoord(bottom)});
}

// The base record is read first, then the declared fields; SaveToMaker keeps the same order.
void TReportPage::LoadFromMaker(TObjMaker& maker) {
  TDPListEntity::LoadFromMaker(maker);
  TComponentSaver(&maker).LoadFields(*this, Fields());
}

void TReportPage::SaveToMaker(TObjMaker& maker) {
  TDPListEntity::SaveToMaker(maker);
  TComponentSaver(&maker).SaveFields(*this, Fields());
}

// --- TReportPanel --------------------------------------------------------------------------------

TReportPanel::TReportPanel(plat::TComponent* owner) : TReportItem(owner) {}

// Frees the control while the entity can still be reached through its control interface; the
// holder's own destructor then finds nothing left.
TReportPanel::~TReportPanel() { FItem.Free(); }

TKRReportPanel* TReportPanel::Panel() const { return static_cast<TKRReportPanel*>(FItem.Item()); }

// Changes only the kind of an existing control. Caption, alignment, sizing edges and height are
// taken from the settings in CreateView alone, so the kind has to be set before the view is made.
void TReportPanel::SetPanelType(TReportPanelType value) {
  FPanelType = value;
  if (TKRReportPanel* panel = Panel()) panel->SetPanelType(value);
}

void TReportPanel::CreateView() {
  TReportItem::CreateView();
  auto* panel = new TKRReportPanel();
  FItem.Take(panel, this);
  panel->SetPanelType(FPanelType);
  if (TObject* host = ReportItemHost(*this)) panel->SetOwnerObject(host);
  if (const TReportPanelSettings* settings = ReportPanelSettings(FPanelType)) {
    panel->PanelCaption = settings->Caption;
    panel->Caption = settings->Caption;
    panel->SetSizableSides(settings->SizingEdges);
    panel->MultiPrint = settings->MultiPrint;
    // The test keeps -1 away from the cast, which would turn it into 255.
    if (settings->Align >= 0) panel->SetAlign(static_cast<std::uint8_t>(settings->Align));
    if (settings->Height >= 0) {
      plat::TRect bounds = panel->Bounds();
      // Only the bottom edge moves: a header whose top is at 0 ends at 50.
      bounds.Bottom = bounds.Top + settings->Height;
      panel->SetBoundsRect(bounds);
    }
  }
  SetControl(panel);
}

void TReportPanel::DestroyView() {
  FItem.Free();
  TReportItem::DestroyView();
}

// The control's stored state may name another kind: the entity's holds.
void TReportPanel::ResolveLinks() {
  TReportItem::ResolveLinks();
  if (TKRReportPanel* panel = Panel()) panel->SetPanelType(FPanelType);
}

// A data row has its own kind; other panels take the nearest non-zero kind above them. For a
// header in a table on a sheet, the table answers 0, the walk goes on and the sheet gives 2.
int TReportPanel::GetItemKind() const {
  if (FPanelType == rptLine) return kReportLineItemKind;
  for (const TCustomScenarioEntity* up = ParentEntity(); up; up = up->ParentEntity()) {
    if (const int kind = up->GetItemKind()) return kind;
  }
  return 0;
}

// --- TReportDecor --------------------------------------------------------------------------------

TReportDecor::TReportDecor(plat::TComponent* owner) : TReportItem(owner) {}

TReportDecor::~TReportDecor() { FItem.Free(); }

TKRReportLabel* TReportDecor::Label() const { return static_cast<TKRReportLabel*>(FItem.Item()); }

// While loading, a decoration of any type gets a label control and no default looks; the starting
// bounds, frame and text are for new ones.
void TReportDecor::CreateView() {
  TReportItem::CreateView();
  // A new line or image is refused before anything is made.
  if (!IsLoading() && FDecorType != dtFrame && FDecorType != dtText) RaiseError(kDecorNotYet);
  auto* label = new TKRReportLabel();
  FItem.Take(label, this);
  if (TObject* host = ReportItemHost(*this)) label->SetOwnerObject(host);
  if (!IsLoading()) {
    if (FDecorType == dtFrame) {
      label->SetBoundsRect(kNewFrameBounds);
      label->SetTransparent(false);
      label->SetFrameWidth(kNewFrameWidth);
      label->TextContainer()->ModifyFlags |= tmfMargins;
    } else {
      label->TextContainer()->SetText("Метка");
      label->TextContainer()->ModifyFlags |= tmfText;
    }
  }
  SetControl(label);
}

void TReportDecor::DestroyView() {
  FItem.Free();
  TReportItem::DestroyView();
}

void TReportDecor::PropChanged(TDPProp* prop) {
  TReportItem::PropChanged(prop);
  if (TKRReportLabel* label = Label()) {
    // The switches go in the order visible, left, top, right, bottom. Before the view is made
    // there is no label and a change does nothing here.
    ApplyReportSwitch(*label, {VisibleProp(), LeftProp(), TopProp(), RightProp(), BottomProp()},
                      prop);
  }
}

// Asks the direct parent only, since a panel walks further up itself: a label in a data row gets
// 3, one in a table's header gets the sheet's 2.
int TReportDecor::GetItemKind() const {
  return ParentEntity() ? ParentEntity()->GetItemKind() : TReportItem::GetItemKind();
}

void TReportDecor::GetPropPanelClasses(std::vector<TClass>& classes) {
  TReportItem::GetPropPanelClasses(classes);
  classes.push_back(&TSEDSPropPanel::ClassInfo());
}

// --- TReportTable --------------------------------------------------------------------------------

TReportTable::TReportTable(plat::TComponent* owner) : TReportItem(owner) {}

TReportTable::~TReportTable() { FItem.Free(); }

TKRReportPanel* TReportTable::Panel() const { return static_cast<TKRReportPanel*>(FItem.Item()); }

std::string TReportTable::TableCaption() const {
  if (TScenarioDataSource* source = DataSource()) {
    return plat::Format(kTableCaptionOf, {EntityCaption(source)});
  }
  return kTableCaption;
}

// Looks at direct children only, so parts of a table nested inside a panel are not mistaken for
// this table's own.
TReportPanel* TReportTable::FindPart(TReportPanelType kind) const {
  for (int i = 0; i < GetChildCount(); ++i) {
    auto* panel = dynamic_cast<TReportPanel*>(GetChild(i));
    if (panel && panel->PanelType() == kind) return panel;
  }
  return nullptr;
}

// Called after each step that can change the data source or make the panel; without a panel it
// does nothing.
void TReportTable::UpdateCaption() {
  if (TKRReportPanel* panel = Panel()) {
    panel->PanelCaption = TableCaption();
    panel->Caption = panel->PanelCaption;
    panel->Invalidate();
  }
}

void TReportTable::CreateView() {
  TReportItem::CreateView();
  auto* panel = new TKRReportPanel();
  FItem.Take(panel, this);
  // rptNone has no entry in the panel settings, so bounds, guides and stretching are set here.
  panel->SetPanelType(rptNone);
  if (TObject* host = ReportItemHost(*this)) panel->SetOwnerObject(host);
  panel->SetBoundsRect(kNewTableBounds);
  panel->SetPanelSides(kAllGuides);
  panel->Stretch = true;
  SetControl(panel);
  UpdateCaption();
}

void TReportTable::DestroyView() {
  FItem.Free();
  TReportItem::DestroyView();
}

// The base step may settle the data source, so the caption made in CreateView is built again.
void TReportTable::ResolveLinks() {
  TReportItem::ResolveLinks();
  UpdateCaption();
}

void TReportTable::BindDataSource(TScenarioDataSource* oldSource) {
  TReportItem::BindDataSource(oldSource);
  UpdateCaption();
}

void TReportTable::GetPropPanelClasses(std::vector<TClass>& classes) {
  TReportItem::GetPropPanelClasses(classes);
  classes.push_back(&TSEDSPropPanel::ClassInfo());
  classes.push_back(&TRepTablePropPanel::ClassInfo());
}

// --- Registration --------------------------------------------------------------------------------

// The control an item entity's control goes into: the parent entity's sheet or item.
TObject* ReportItemHost(const TCustomScenarioEntity& entity) {
  TCustomScenarioEntity* parent = entity.ParentEntity();
  if (!parent) return nullptr;
  // Takes the sheet's current canvas rather than its bound control, so items follow a canvas set
  // with SetSheetControl.
  if (auto* sheet = dynamic_cast<TReportPage*>(parent)) return sheet->Sheet();
  TObject* control = parent->GetControl();
  // Other kinds of control cannot hold report items. The null result makes the callers leave the
  // new item without an owner object.
  if (dynamic_cast<TKRReportItem*>(control) || dynamic_cast<TKRReportPageCustom*>(control)) {
    return control;
  }
  return nullptr;
}

void RegisterReportSheetClasses() {
  for (TClass entity : {&TReportPage::ClassInfo(), &TReportPanel::ClassInfo(),
                        &TReportDecor::ClassInfo(), &TReportTable::ClassInfo()}) {
    // The test for each class lets a repeated call add only what is not yet listed.
    if (!ScenarioEntityClassList().Contains(entity)) RegisterScenarioEntityClasses({entity});
  }
}

}  // namespace kr
