// The reports plug-in: opens report forms when the session asks for a form of the report kind,
// and offers the designer's placing actions for report buttons, main panels, labels, frames and
// tables. Its action mapper decides which of these, and which actions of other designer
// plug-ins, the context menu offers for the selected entity.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "components/base/form_entity.h"
#include "runtime/session/client_plugins.h"

namespace kr {

class TClDataSource;
class TClientSession;
class TDesignAction;
class TReportTable;
class TScenarioEntity;
struct TReportButtonChoice;

// The actions in the order of their registration with the session.
enum TReportsActionIndex : int {
  raPlaceButton = 0,
  raPlaceMainPanel,
  raPlaceLabel,
  raPlacePanel,
  raPlaceTable,
  kReportsActionCount
};

inline constexpr const char* kPlaceReportButtonAction = "PlaceReportButton";
inline constexpr const char* kPlaceReportMainPanelAction = "PlaceReportMainPanel";
inline constexpr const char* kPlaceReportLabelAction = "PlaceReportLabel";
inline constexpr const char* kPlaceReportPanelAction = "PlaceReportPanel";
inline constexpr const char* kPlaceReportTableAction = "PlaceReportTable";

// What each placing action announces to the session's design-change hook.
inline constexpr const char* kReportButtonChange = "Создание отчетной кнопки";
inline constexpr const char* kReportMainPanelChange = "Создание основной панели";
inline constexpr const char* kReportLabelChange = "Создание метки";
inline constexpr const char* kReportTableChange = "Создание таблицы";

class TReportsPlugin : public TCustomFormPlugin {
 public:
  KR_CLASS(TReportsPlugin, TCustomFormPlugin)

  explicit TReportsPlugin(plat::TComponent* owner = nullptr);
  ~TReportsPlugin() override;

  // Makes the five design actions (client applications only).
  void AfterConstruction() override;
  // The base, then the five actions registered with the session in the order of their indexes.
  void SessionOpened() override;
  // Only forms declared as reports are loaded here; other forms are left to other plug-ins.
  void LoadForm() override;
  // A new report form owned by the request's parent; nil outside a request.
  TCustomFormEntity* CreateDefaultForm() override;

  // The action at the index; nil outside a client application or out of range.
  TDesignAction* Action(int index) const;

  // The handlers, each on the session's selected entity.
  // The report button's wizard with the data sources of the selected entity's form; once it is
  // confirmed, a report button with its choice under the selected entity, placed at the context
  // menu's point and focused. Nil when nothing is selected or the wizard was cancelled.
  TScenarioEntity* PlaceReportButton();
  // Under a selected sheet; any other selection raises the invalid-cast error.
  TScenarioEntity* PlaceMainPanel();
  // A text (label) or frame (panel) decoration under a selected report item, placed at the
  // context menu's point; any other selection raises the invalid-cast error.
  TScenarioEntity* PlaceDecor(bool frame);
  // A table with its data row under a selected report item, then the table wizard: on OK the
  // table is 50 units high per part, on cancel it is freed again (nil).
  TScenarioEntity* PlaceTable();

  // The report button's wizard (the "Создание отчетной кнопки" wizard unless replaced), given
  // the candidate data sources and the context menu's screen point; answers whether the designer
  // confirmed it, and then the choice. Empty: the action does nothing.
  std::function<bool(const std::vector<TClDataSource*>& sources, plat::TPoint point,
                     TReportButtonChoice& choice)>
      ButtonWizard;
  // The table wizard for the new table (the "Размещение таблицы" dialog unless replaced); answers
  // whether the designer confirmed it. Empty: the table keeps its data row.
  std::function<bool(TReportTable& table)> TableWizard;
  // Hears every announcement as it goes to the session (entity, caption).
  std::function<void(TObject* entity, const std::string& caption)> OnAnnounce;

 protected:
  void Notification(plat::TComponent* component, plat::TOperation operation) override;

 private:
  TClientSession* CurrentSession() const;
  void Announce(TClientSession& session, TObject* entity, const std::string& caption);

  std::array<TDesignAction*, kReportsActionCount> FActions{};  // owned as components
};

class TRepActionMapper : public TCustomActionMapper {
 public:
  KR_CLASS(TRepActionMapper, TCustomActionMapper)
  using TCustomActionMapper::TCustomActionMapper;

  void MapActions() override;
};

// A new report item for the place-entity wizard (the components' services): a table for
// rikReportTable, a panel of the type for rikReportPanel, owned by and placed under the parent,
// its view not built; nil for any other kind.
TScenarioEntity* MakeReportPlaceItem(int kind, TScenarioEntity* parent, int panelType);

// The plug-in in the client plug-in class list and the mapper in the mapper class list
// (repeatable).
void RegisterReportsPluginClasses();

}  // namespace kr
