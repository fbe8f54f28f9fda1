// The property panels of report sheets and tables: a table's header and footer switched on and
// off, and a sheet's paper, orientation, margins and report date edited on a sample sheet that
// is copied to the real one on apply.
#pragma once

#include <cstdint>

#include "runtime/session/client_plugins.h"
#include "ui/dialogs/prop_dialogs.h"

namespace kr {

class TKRCheckBox;
class TKRComboBox;
class TKRRadioButton;
class TKRReportPage;
class TKRReportPageCustom;
class TKRSpinEdit;
class TReportPage;
class TReportTable;

// "Свойства таблицы": whether the table has a header and a footer.
class TRepTablePropPanel : public TSEPropPanel {
 public:
  KR_ROOT_CLASS(TRepTablePropPanel)
  explicit TRepTablePropPanel(plat::TComponent* owner = nullptr);

  TKRCheckBox* HeaderCheck() const { return FHeaderCheck; }
  TKRCheckBox* FooterCheck() const { return FFooterCheck; }

  void EntityChanged() override { LoadValues(); }
  void LoadValues() override;
  // A checked box without its part makes an empty one (50 units high); an unchecked box frees
  // the part with everything on it.
  void ApplyValues() override;

 private:
  TReportTable* Table() const;

  TKRCheckBox* FHeaderCheck = nullptr;  // children of the panel
  TKRCheckBox* FFooterCheck = nullptr;
};

// A paper of the sheet panel: its caption and height x 10000 + width in page units (0: another
// size).
struct TReportPaper {
  const char* Caption;
  std::int32_t Data;
};
inline constexpr TReportPaper kReportPapers[] = {
    {"Другой", 0},
    {"A3 (29,8 x 42 см)", 42002980},
    {"A4 (21 x 29,8 см)", 29802100},
    {"A5 (14,9 x 21 см)", 21001490},
    {"Конверт E65,DL (11 x 22 см)", 22001100},
    {"Конверт C5 (16,2 x 22,9 см)", 22901620},
};

// "Свойства страницы": orientation, paper and its size in centimetres, margins in centimetres
// and the report date, edited on a sample sheet.
class TReportPagePropPanel : public TKRPropPanelCustom {
 public:
  KR_ROOT_CLASS(TReportPagePropPanel)
  explicit TReportPagePropPanel(plat::TComponent* owner = nullptr);
  ~TReportPagePropPanel() override;

  // The sheet entity edited (its sheet control, or the one set with SetSheetControl); not owned.
  TReportPage* Page() const { return FPage; }
  void SetPage(TReportPage* page);

  TKRRadioButton* PortraitButton() const { return FPortrait; }
  TKRRadioButton* LandscapeButton() const { return FLandscape; }
  TKRComboBox* PaperCombo() const { return FPaper; }
  TKRSpinEdit* WidthEdit() const { return FWidth; }
  TKRSpinEdit* HeightEdit() const { return FHeight; }
  TKRSpinEdit* TopEdit() const { return FTop; }
  TKRSpinEdit* LeftEdit() const { return FLeft; }
  TKRSpinEdit* RightEdit() const { return FRight; }
  TKRSpinEdit* BottomEdit() const { return FBottom; }
  TKRCheckBox* PrintDateCheck() const { return FPrintDate; }
  TKRReportPage* Sample() const { return FSample; }

  void LoadValues() override;
  // The sheet takes the sample's orientation, size and print rectangle; the entity the report
  // date flag.
  void ApplyValues() override;

 protected:
  void Notification(plat::TComponent* component, plat::TOperation operation) override;

 private:
  TKRReportPageCustom* Sheet() const;
  void InstallHandlers(bool on);
  // A paper other than "Другой" fixes width and height; otherwise they are free.
  void PaperRule();
  // The sample's size and print rectangle from the edits.
  void UpdateSample();
  void OrientationChanged();

  TReportPage* FPage = nullptr;
  TKRRadioButton* FPortrait = nullptr;  // children of the panel
  TKRRadioButton* FLandscape = nullptr;
  TKRComboBox* FPaper = nullptr;
  TKRSpinEdit* FWidth = nullptr;
  TKRSpinEdit* FHeight = nullptr;
  TKRSpinEdit* FTop = nullptr;
  TKRSpinEdit* FLeft = nullptr;
  TKRSpinEdit* FRight = nullptr;
  TKRSpinEdit* FBottom = nullptr;
  TKRCheckBox* FPrintDate = nullptr;
  TKRReportPage* FSample = nullptr;
};

// Puts both panels in the property-panel list (repeatable).
void RegisterReportPropPanelClasses();

}  // namespace kr
