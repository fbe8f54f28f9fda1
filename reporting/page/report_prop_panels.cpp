/*
 * Two property panels copy settings between a report entity and their own controls: LoadValues
 * fills the controls and ApplyValues writes back. The table panel compares its two boxes with the
 * parts the table has, then makes or frees parts to match. The sheet panel goes through a sample
 * sheet: the size and margin edits, the paper list and the orientation buttons change only the
 * sample, and ApplyValues copies the sample to the real sheet. Its change handlers must be off
 * while LoadValues fills the edits, or half-loaded values would overwrite the sample.
 */
#include "reporting/page/report_prop_panels.h"

#include <cmath>
#include <string>

#include "foundation/containers/class_list.h"
#include "reporting/page/report_sheet.h"
#include "runtime/scenario/scenario_entity.h"
#include "ui/dialogs/layout_builder.h"
#include "ui/extctrls/ext_ctrls.h"
#include "ui/extctrls/tool_bar.h"
#include "ui/reports/report_page.h"
#include "ui/trees/combo_box.h"

namespace kr {

namespace {

// Sizes and margins in centimetres, two decimals.
constexpr double kCmMin = 0.5;
constexpr double kCmMax = 1000.0;
constexpr std::int32_t kCmDecimals = 2;
constexpr std::uint8_t kPortrait = 0;
constexpr std::uint8_t kLandscape = 1;
constexpr std::int32_t kPaperKey = 10000;
constexpr std::int32_t kUnitsPerCm = 100;

// Used for paper sides and margins alike, so all six edits share the range 0.5 to 1000 cm.
TKRSpinEdit* AddCmEdit(const std::string& caption) {
  TKRSpinEdit* edit = LayoutAddSpinEdit(caption, ckLeft);
  edit->MinValue = kCmMin;
  edit->MaxValue = kCmMax;
  edit->SetDecimals(kCmDecimals);
  return edit;
}

// Takes 64 bits because the right and bottom margins arrive as 64-bit differences.
double ToCm(std::int64_t units) { return static_cast<double>(units) / kUnitsPerCm; }

// Rounds instead of truncating: a product such as 29.8 * 100 may come out slightly off 2980 in
// binary.
std::int32_t ToUnits(const TKRSpinEdit* edit) { return RoundToCoord(edit->Value() * kUnitsPerCm); }

}  // namespace

// --- TRepTablePropPanel --------------------------------------------------------------------------

TRepTablePropPanel::TRepTablePropPanel(plat::TComponent* owner) : TSEPropPanel(owner) {
  SetCaption("Свойства таблицы");
  SetImageAddr("grid");
  TLayoutSaver saver;
  LayoutBegin(this, loVertical, -1, -1);
  FHeaderCheck = LayoutAddCheckBox("Заголовок включен", nullptr);
  FFooterCheck = LayoutAddCheckBox("Подвал включен", nullptr);
  LayoutNewSubLayout();
}

// Null when the panel is shown for no entity or for one that is not a table; LoadValues then
// clears both boxes and ApplyValues does nothing.
TReportTable* TRepTablePropPanel::Table() const { return dynamic_cast<TReportTable*>(Entity()); }

void TRepTablePropPanel::LoadValues() {
  TReportTable* table = Table();
  FHeaderCheck->SetChecked(table && table->FindPart(rptHeader));
  FFooterCheck->SetChecked(table && table->FindPart(rptFooter));
}

// Acts only where a box and the table disagree, so an existing part keeps its contents and a
// repeated apply changes nothing.
void TRepTablePropPanel::ApplyValues() {
  TReportTable* table = Table();
  if (!table) return;
  for (const auto& [check, kind] :
       {std::pair{FHeaderCheck, rptHeader}, {FFooterCheck, rptFooter}}) {
    TReportPanel* part = table->FindPart(kind);
    if (check->Checked() && !part) {
      auto* made = new TReportPanel(table);
      try {
        // Kind and parent come before the view: TReportPanel::CreateView reads the kind for
        // caption, alignment and height, and the parent for the control to go into.
        made->SetPanelType(kind);
        made->SetParentEntity(table);
        made->BuildView();
        made->ShowView();
      } catch (...) {
        // The table already owns the half-made part, so it is freed here, or a later FindPart
        // would take it for a finished one.
        FreeEntity(made);
        throw;
      }
    } else if (!check->Checked() && part) {
      FreeEntity(part);
    }
  }
}

// --- TReportPagePropPanel ------------------------------------------------------------------------

TReportPagePropPanel::TReportPagePropPanel(plat::TComponent* owner) : TKRPropPanelCustom(owner) {
  SetCaption("Свойства страницы");
  SetImageAddr("list::::view");
  TLayoutSaver saver;
  LayoutBegin(this, loVertical, -1, -1);

  LayoutAddGroupBox("Ориентация", gbVertical | gbPushFirst);
  FPortrait = LayoutAddRadioButton("Вертикальная (портрет)", nullptr);
  FLandscape = LayoutAddRadioButton("Горизонтальная (альбом)", nullptr);
  LayoutPop();

  LayoutAddGroupBox("Размер", gbVertical | gbPushFirst);
  FPaper = LayoutAddComboBox(std::string(), ckLeft, nullptr);
  // Items are added in array order because LoadValues selects a paper by its array index; the item
  // data is what PaperRule decodes.
  for (const TReportPaper& paper : kReportPapers) {
    FPaper->AddItem(paper.Caption, std::string(), paper.Data);
  }
  FWidth = AddCmEdit("Ширина");
  FHeight = AddCmEdit("Высота");
  LayoutPop();

  LayoutAddGroupBox("Отступы (см)", gbVertical | gbPushFirst);
  FTop = AddCmEdit("Верхний");
  LayoutPush();
  LayoutBeginNested(loHorizontal, 0, -1);
  FLeft = AddCmEdit("Левый");
  FRight = AddCmEdit("Правый");
  LayoutPop();
  FBottom = AddCmEdit("Нижний");
  LayoutPop();

  FPrintDate = LayoutAddCheckBox("Печатать дату отчёта на полях", nullptr);

  FSample = LayoutAddCaptioned<TKRReportPage>("Пример страницы", ckHint);
  FSample->SetFrame(fsSunken);
  FSample->SetFrameWidth(1);
  FSample->SetZoomMode(zmWholePage);
  FSample->SetLayoutHint({200, 200});
  FSample->SetHorzPolicy(spStretch);
  FSample->SetVertPolicy(spStretch);
}

TReportPagePropPanel::~TReportPagePropPanel() {
  if (FPage) FPage->RemoveFreeNotification(this);
}

// Moves the free notification from the old entity to the new one, so Notification can drop FPage
// when the entity dies first. The controls keep their values until LoadValues runs.
void TReportPagePropPanel::SetPage(TReportPage* page) {
  if (page == FPage) return;
  if (FPage) FPage->RemoveFreeNotification(this);
  FPage = page;
  if (FPage) FPage->FreeNotification(this);
}

void TReportPagePropPanel::Notification(plat::TComponent* component, plat::TOperation operation) {
  TKRPropPanelCustom::Notification(component, operation);
  if (operation == plat::TOperation::opRemove && component == FPage) FPage = nullptr;
}

TKRReportPageCustom* TReportPagePropPanel::Sheet() const {
  return FPage ? FPage->Sheet() : nullptr;
}

void TReportPagePropPanel::InstallHandlers(bool on) {
  const auto sample = [this](TObject*) { UpdateSample(); };
  for (TKRSpinEdit* edit : {FWidth, FHeight, FTop, FLeft, FRight, FBottom}) {
    edit->OnChange = on ? plat::TNotifyEvent(sample) : nullptr;
  }
  FPaper->OnChange = on ? plat::TNotifyEvent([this](TObject*) { PaperRule(); }) : nullptr;
  // One handler serves both buttons: checking either changes the landscape one, and
  // OrientationChanged reads its state.
  FLandscape->OnChange =
      on ? plat::TNotifyEvent([this](TObject*) { OrientationChanged(); }) : nullptr;
}

void TReportPagePropPanel::LoadValues() {
  TKRPropPanelCustom::LoadValues();
  InstallHandlers(false);
  TKRReportPageCustom* sheet = Sheet();
  if (!sheet) return;
  // The sample copies the sheet directly, not through the edits, so an apply without changes
  // writes back the same units.
  FSample->SetOrientation(sheet->Orientation());
  FSample->SetPageSize(sheet->PageSize());
  FSample->SetPrintRect(sheet->PrintRect());
  const bool landscape = sheet->Orientation() == kLandscape;
  (landscape ? FLandscape : FPortrait)->SetChecked(true);
  const plat::TSize size = sheet->PageSize();
  // The paper in portrait terms.
  const std::int32_t width = landscape ? size.cy : size.cx;
  const std::int32_t height = landscape ? size.cx : size.cy;
  FWidth->SetValueSilently(ToCm(width));
  FHeight->SetValueSilently(ToCm(height));
  // A landscape A4 sheet of 2980 x 2100 gives width 2100 and height 2980, so the key is 29802100
  // and the A4 entry matches. The product is 64-bit because heights from 214749 units would
  // overflow 32 bits.
  const std::int64_t key = std::int64_t{height} * kPaperKey + width;
  // Without a match the first entry, the free size, stays selected.
  int index = 0;
  for (int i = 0; i < static_cast<int>(std::size(kReportPapers)); ++i) {
    if (kReportPapers[i].Data != 0 && kReportPapers[i].Data == key) index = i;
  }
  FPaper->SetItemIndex(index);
  PaperRule();
  const plat::TRect print = sheet->PrintRect();
  // Margins follow the sheet as it lies, unlike width and height, which are in portrait terms: the
  // right one is the actual width less the print rectangle's right edge.
  FTop->SetValueSilently(ToCm(print.Top));
  FLeft->SetValueSilently(ToCm(print.Left));
  FRight->SetValueSilently(ToCm(std::int64_t{size.cx} - print.Right));
  FBottom->SetValueSilently(ToCm(std::int64_t{size.cy} - print.Bottom));
  FPrintDate->SetChecked(FPage->PrintDate());
  InstallHandlers(true);
}

// For A4, 29802100 % 10000 is 2100 (21 cm wide) and 29802100 / 10000 is 2980 (29.8 cm high). Runs
// on a user's choice and from LoadValues, where the handlers are off.
void TReportPagePropPanel::PaperRule() {
  const std::intptr_t data = FPaper->Selected() ? FPaper->GetSelectedData() : 0;
  const bool fixed = data != 0;
  FWidth->SetEnabled(!fixed);
  FHeight->SetEnabled(!fixed);
  if (!fixed) return;
  FWidth->SetValue(ToCm(data % kPaperKey));
  FHeight->SetValue(ToCm(data / kPaperKey));
}

void TReportPagePropPanel::UpdateSample() {
  const std::int32_t width = ToUnits(FWidth), height = ToUnits(FHeight);
  const bool landscape = FSample->Orientation() == kLandscape;
  // The edits hold portrait sides, so landscape swaps them: 21 by 29.8 cm becomes 2980 x 2100
  // units. A right margin of 1.5 cm then puts the print edge at 2830.
  const plat::TSize size = landscape ? plat::TSize{height, width} : plat::TSize{width, height};
  FSample->SetPageSize(size);
  FSample->SetPrintRect(
      {ToUnits(FLeft), ToUnits(FTop), size.cx - ToUnits(FRight), size.cy - ToUnits(FBottom)});
}

void TReportPagePropPanel::OrientationChanged() {
  FSample->SetOrientation(FLandscape->Checked() ? kLandscape : kPortrait);
}

void TReportPagePropPanel::ApplyValues() {
  TKRPropPanelCustom::ApplyValues();
  TKRReportPageCustom* sheet = Sheet();
  if (!sheet) return;
  // Reads the sample rather than the edits, in the order LoadValues filled it: orientation, size,
  // print rectangle.
  sheet->SetOrientation(FSample->Orientation());
  sheet->SetPageSize(FSample->PageSize());
  sheet->SetPrintRect(FSample->PrintRect());
  FPage->SetPrintDate(FPrintDate->Checked());
}

// --- Registration --------------------------------------------------------------------------------

void RegisterReportPropPanelClasses() {
  TClassList& list = StoredClassList();
  for (TClass panel : {&TRepTablePropPanel::ClassInfo(), &TReportPagePropPanel::ClassInfo()}) {
    if (!list.Contains(panel)) list.RegisterClass(panel);
  }
}

}  // namespace kr
