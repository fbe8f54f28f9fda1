// The entities a page report is designed from: the sheet, its panels (bands of the sheet and
// parts of tables), free labels and frames, and tables over the rows of a list data source.
// Each owns one control of the report page controls, which the designer moves and sizes on the
// sheet and the page layout reads when a report is generated.
//
// Stored (the entity's keyed record, beside what the entity base writes):
//   sheet       "PrintDate"  BOOL, only when false
//   panel       "PanelType"  INT, the panel kind (outside the kinds it loads as rptNone)
//   decoration  "DecorType"  FLAGS(1), 0 line, 1 frame, 2 image, 3 text (outside: line)
// The controls keep their own state in the control record of the entity tree.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "components/data/dp_prop.h"
#include "platform/published.h"
#include "reporting/page/report_base.h"
#include "ui/reports/report_panel_type.h"

namespace kr {

class TKRReportItem;
class TKRReportLabel;
class TKRReportPage;
class TKRReportPageCustom;
class TKRReportPanel;

// The sheet-size switch: a data-bound text giving width and height.
inline constexpr TDPPropDecl kReportPropSheetSize{"1AC685FF2C0E4118825EAB613BD7C3A3", "list",
                                                  "Размер листа"};

// Design captions of the panel kinds. The bottom running title is printed at the bottom of
// every page.
inline constexpr const char* kBottomRunTitleCaption = "Нижний колонтитул";
inline constexpr const char* kTableCaption = "Таблица";
inline constexpr const char* kTableCaptionOf = "Таблица \"%s\"";
inline constexpr const char* kBadSheetSize =
    "Неверный формат строки размера листа - \"%s\", должно быть \"999x999\"";
inline constexpr const char* kSheetTooSmall = "Лист %dx%d меньше своих полей";
inline constexpr const char* kDecorNotYet = "Нельзя пока";
inline constexpr const char* kItemsMovedChange = "Перемещение компонентов";

// The container kind of a sheet (its design menu) and the item kinds of sheets and data rows.
inline constexpr int kReportContainerKind = 3;
inline constexpr int kReportSheetItemKind = 2;
inline constexpr int kReportLineItemKind = 3;
// The height a header, footer or data row panel takes when made.
inline constexpr std::int32_t kReportPartHeight = 50;

// What a panel kind gives its control when the view is made.
struct TReportPanelSettings {
  TReportPanelType Kind = rptNone;
  const char* Caption = "";
  std::uint8_t SizingEdges = 0;  // 1 left, 2 top, 4 right, 8 bottom
  bool MultiPrint = false;
  std::int32_t Align = -1;   // 1 top, 2 the rest, 3 bottom; -1 unchanged
  std::int32_t Height = -1;  // -1 unchanged
};
// The settings of a kind; nil for rptNone and for values outside the kinds.
const TReportPanelSettings* ReportPanelSettings(int kind);

// Owns a report item control for its entity: the item is freed with the entity or its view,
// and an item freed with its parent item leaves the entity without one.
class TReportItemHolder {
 public:
  TReportItemHolder() = default;
  ~TReportItemHolder();
  TReportItemHolder(const TReportItemHolder&) = delete;
  TReportItemHolder& operator=(const TReportItemHolder&) = delete;

  TKRReportItem* Item() const { return FItem; }
  // Takes the new item (the entity binds it itself).
  void Take(TKRReportItem* item, TCustomScenarioEntity* entity);
  // Frees the item, the entity's control reference cleared first.
  void Free();

 private:
  TKRReportItem* FItem = nullptr;
  TCustomScenarioEntity* FEntity = nullptr;
};

// One sheet of a report form: the sheet control, the report-date flag and the sheet-size switch.
class TReportPage : public TDPListEntity, public plat::TFieldOwner {
 public:
  KR_CLASS(TReportPage, TDPListEntity)
  KR_FIELDS(TReportPage, plat::TFieldOwner,
            plat::BooleanField<&TReportPage::FPrintDate>("PrintDate")
                .Default(1)
                .OmitDefault()
                .ResetWhenMissing())

  explicit TReportPage(plat::TComponent* owner = nullptr);
  ~TReportPage() override;

  // The sheet control (or the one set by SetSheetControl); nil before the view.
  TKRReportPageCustom* Sheet() const { return FSheet; }
  TKRReportPage* OwnSheet() const { return FOwnSheet; }
  // Edits another canvas with the sheet panel; not owned. Nil returns to the own sheet.
  void SetSheetControl(TKRReportPageCustom* sheet);

  bool PrintDate() const { return FPrintDate; }
  void SetPrintDate(bool value) { FPrintDate = value; }
  TDPProp* SheetSizeProp() const { return FSheetSizeProp; }

  // "<width><at least one character><height>": the sheet takes the two numbers as its size in
  // page units, keeping its left and top edge and its right and bottom margins. A number beyond
  // the page layer's coordinates or of 0 is refused as a bad text, a size that leaves no room
  // inside the margins as too small.
  void SetSheetSize(const std::string& text);

  void CreateView() override;
  void DestroyView() override;
  void ShowView() override {}
  int GetContainerKind() const override { return kReportContainerKind; }
  int GetItemKind() const override { return kReportSheetItemKind; }
  void GetPropPanelClasses(std::vector<TClass>& classes) override;
  void PropChanged(TDPProp* prop) override;
  void LoadFromMaker(TObjMaker& maker) override;
  void SaveToMaker(TObjMaker& maker) override;

 protected:
  void Notification(plat::TComponent* component, plat::TOperation operation) override;

 private:
  void ItemSelected(TKRReportItem* item, bool selected);
  void ItemsMoved();

  TKRReportPage* FOwnSheet = nullptr;  // owned by the entity as a component
  TKRReportPageCustom* FSheet = nullptr;
  TDPProp* FSheetSizeProp = nullptr;  // owned by the property list
  bool FPrintDate = true;
};

// A band of the sheet or a part of a table; its control's kind is the entity's.
class TReportPanel : public TReportItem {
 public:
  KR_CLASS(TReportPanel, TReportItem)
  KR_FIELDS(TReportPanel, plat::TFieldOwner,
            plat::IntegerField<&TReportPanel::FPanelType, &TReportPanel::SetPanelType>("PanelType")
                .Range(rptNone, rptFirstFooter)
                .ResetWhenMissing())

  explicit TReportPanel(plat::TComponent* owner = nullptr);
  ~TReportPanel() override;

  TReportPanelType PanelType() const { return FPanelType; }
  // Also the control's kind, once there is one.
  void SetPanelType(TReportPanelType value);
  TKRReportPanel* Panel() const;

  void CreateView() override;
  void DestroyView() override;
  void ResolveLinks() override;
  int GetItemKind() const override;

 private:
  TReportItemHolder FItem;
  TReportPanelType FPanelType = rptNone;
};

enum TDecorType : std::uint8_t { dtLine, dtFrame, dtImage, dtText };

// A free label or frame of a sheet; its position switches move its edges.
class TReportDecor : public TReportItem {
 public:
  KR_CLASS(TReportDecor, TReportItem)
  KR_FIELDS(TReportDecor, plat::TFieldOwner,
            plat::ByteField<&TReportDecor::FDecorType>("DecorType")
                .Range(dtLine, dtText)
                .ResetWhenMissing())

  explicit TReportDecor(plat::TComponent* owner = nullptr);
  ~TReportDecor() override;

  TDecorType DecorType() const { return FDecorType; }
  void SetDecorType(TDecorType value) { FDecorType = value; }
  TKRReportLabel* Label() const;

  // A new frame or text takes its looks; a new line or image is refused ("Нельзя пока").
  void CreateView() override;
  void DestroyView() override;
  void PropChanged(TDPProp* prop) override;
  int GetItemKind() const override;
  void GetPropPanelClasses(std::vector<TClass>& classes) override;

 private:
  TReportItemHolder FItem;
  TDecorType FDecorType = dtLine;
};

// A table over the rows of its list data source: a stretching panel with at most one header,
// exactly one data row and at most one footer as child panels. Its item kind stays 0.
class TReportTable : public TReportItem {
 public:
  KR_CLASS(TReportTable, TReportItem)

  explicit TReportTable(plat::TComponent* owner = nullptr);
  ~TReportTable() override;

  TKRReportPanel* Panel() const;
  // "Таблица", or "Таблица \"<data source>\"" with a data source.
  std::string TableCaption() const;
  // The first child panel entity of the kind; nil when none.
  TReportPanel* FindPart(TReportPanelType kind) const;

  void CreateView() override;
  void DestroyView() override;
  void ResolveLinks() override;
  void BindDataSource(TScenarioDataSource* oldSource) override;
  void GetPropPanelClasses(std::vector<TClass>& classes) override;

 private:
  void UpdateCaption();

  TReportItemHolder FItem;
};

// The control an item entity's control goes into: the parent entity's sheet or item; nil when
// the parent has neither.
TObject* ReportItemHost(const TCustomScenarioEntity& entity);

// Puts the sheet, panel, decoration and table classes in the entity class list (repeatable).
void RegisterReportSheetClasses();

}  // namespace kr
