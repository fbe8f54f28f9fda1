// The text reports' designer plug-in: the actions that build a text report on a running form (a
// new line, a label, a special symbol, a list, an XML container and a logical container), and
// its action mapper, which decides for the selected entity which of these, and which actions of
// other designer plug-ins, the context menu offers. A container holds either elements or lines:
// once it holds lines it is offered only new lines, once it holds elements only elements.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "components/base/form_entity.h"
#include "runtime/session/client_plugins.h"

namespace kr {

class TClDataSource;
class TClientSession;
class TDesignAction;
class TScenarioEntity;

// The actions; their registration order with the session is label, special symbol, new line,
// list, XML container, logical container.
enum TRepTextActionIndex : int {
  rtaNewLine = 0,
  rtaLabel,
  rtaSpecSymbol,
  rtaList,
  rtaXMLContainer,
  rtaBoolContainer,
  kRepTextActionCount
};

// The component names that identify the actions (two of them have 33 characters).
inline constexpr const char* kRepTextNewLineAction = "A3CB82990C3D144219C55D249DF9BC726";
inline constexpr const char* kRepTextLabelAction = "D94EDA72D2E04986BD8460323D743EE9";
inline constexpr const char* kRepTextSpecSymbolAction = "CAC408AE55234277B0B303A01DAB9F8D";
inline constexpr const char* kRepTextListAction = "A1DD58815C87F4CE6B04F5996C1BDA44D";
inline constexpr const char* kRepTextXMLAction = "BE026CBE4A5D4442A6AAF6C6DE357B38";
inline constexpr const char* kRepTextBoolAction = "BB6B648FE47D45BE924BF5AD81DA63A2";

// The formulas the placed containers start with.
inline constexpr const char* kXMLContainerFormula = "\"XML_тег\"";
inline constexpr const char* kBoolContainerFormula = "true";

class TRepTextPlugin : public TCustomFormPlugin {
 public:
  KR_CLASS(TRepTextPlugin, TCustomFormPlugin)

  explicit TRepTextPlugin(plat::TComponent* owner = nullptr);
  ~TRepTextPlugin() override;

  // Makes the six design actions (client applications only).
  void AfterConstruction() override;
  // The base, then the actions registered with the session in their registration order.
  void SessionOpened() override;

  // The action at the index; nil outside a client application or out of range.
  TDesignAction* Action(int index) const;

  // The handlers, each on the session's selected entity (nil when none is selected); each
  // records its design change first and focuses the new entity's control last.
  // A new line: after a selected line in that line's parent, else at the end of the target.
  TScenarioEntity* NewLine();
  TScenarioEntity* PlaceLabel();
  TScenarioEntity* PlaceSpecSymbol();
  // The list wizard over the list data sources of the target's directory; nil when cancelled.
  TScenarioEntity* PlaceList();
  TScenarioEntity* PlaceXMLContainer();
  TScenarioEntity* PlaceBoolContainer();

  // The list wizard: the source the designer chose among the candidates, nil when cancelled
  // (the grid placing wizard at the selection's point unless replaced).
  std::function<TClDataSource*(TClientSession& session,
                               const std::vector<TClDataSource*>& candidates)>
      ListWizard;
  // Hears every design change as it goes to the session (entity, caption).
  std::function<void(TObject* entity, const std::string& caption)> OnAnnounce;

 protected:
  void Notification(plat::TComponent* component, plat::TOperation operation) override;

 private:
  TClientSession* CurrentSession() const;
  // The selected entity after the design change was recorded; nil when none is selected.
  TScenarioEntity* Target(const char* caption);

  std::array<TDesignAction*, kRepTextActionCount> FActions{};  // owned as components
};

class TRepTextActionMapper : public TCustomActionMapper {
 public:
  KR_CLASS(TRepTextActionMapper, TCustomActionMapper)
  using TCustomActionMapper::TCustomActionMapper;

  void MapActions() override;
};

// The list data sources of the entity's directory.
std::vector<TClDataSource*> TextListCandidates(TScenarioEntity& entity);
// A new vertical list for the place-entity wizard (rikTextList): owned by and placed under the
// parent, its view not built; nil for any other kind.
TScenarioEntity* MakeTextReportItem(int kind, TScenarioEntity* parent, int panelType);

// The plug-in in the client plug-in class list and the mapper in the mapper class list
// (repeatable).
void RegisterTextPluginClasses();

}  // namespace kr
