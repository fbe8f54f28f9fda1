// The object search: a data part inside a text field that, when the field applies the typed
// text, asks the field's data source to make the first object of its list whose chosen attribute
// matches the text current (a "*" in the text makes it a pattern; the matching is the server
// half's). The designer places such a field with the plug-in's action "PlaceSearchAction" and
// chooses the attribute in the part's property panel.
//
// Stored record, after the text part base's (data_part.h):
//   "AttrAddr"   value cell (the attribute address searched), only when set
#pragma once

#include <memory>
#include <string>

#include "components/data/data_part.h"
#include "components/data/data_part_panels.h"
#include "metadata/addr/om_addr.h"
#include "runtime/base/common_types.h"
#include "runtime/session/client_plugins.h"

namespace kr {

class TKRData;
class TScenarioEntity;

// The design action that places a search field.
inline constexpr const char* kPlaceSearchAction = "PlaceSearchAction";
// Placing a search field where no data source is to be found.
inline constexpr const char* kSearchNoDataSource = "Нет источника данных";

class TDPSearch : public TDPCustomText {
 public:
  KR_CLASS(TDPSearch, TDPCustomText)

  // The part modifies nothing itself (AutoModify off).
  explicit TDPSearch(plat::TComponent* owner = nullptr);
  // A part searching the attribute (taken over).
  explicit TDPSearch(std::unique_ptr<TOMAttrAddr> address, plat::TComponent* owner = nullptr);
  ~TDPSearch() override;

  // The attribute whose text is searched; nil when none.
  const TOMAttrAddr* GetAttrAddr() const { return FAttrAddr.get(); }
  // Takes the address over and frees the previous one. The value holder goes with an address
  // that is no longer valid; unless loading, the caption changes.
  void SetAttrAddr(std::unique_ptr<TOMAttrAddr> address);

  // AttrAddr is valid.
  bool IsEditable() override;
  // True: the text is typed into the field (the base's answer would leave the field read-only,
  // with no action to run instead).
  bool IsDirectEdit() override;
  // A string value of the declaration's standard string type; nil without a valid AttrAddr.
  std::unique_ptr<TCustomVal> CreateVal() override;
  // The base's, then the held text is searched on the data source (the answer is not used: when
  // nothing matches the current object stays and nothing is said).
  void ApplyValue() override;
  // "Поиск по \"%s\"" with the caption of AttrAddr.
  std::string GetDisplayName() override;
  std::string ClassCaption() const override;
  std::string GetDescription() override;
  TClass GetPropPanelClass() override;
  void SaveToMaker(TObjMaker& maker) override;
  // A damaged address raises with the part as it was.
  void LoadFromMaker(TObjMaker& maker) override;

 private:
  std::unique_ptr<TOMAttrAddr> FAttrAddr;
};

// The search part's panel: the attribute ("Атрибут"), chosen in the entity dialog on the class of
// the part's data source.
class TDPSearchPropPanel : public TDataPartPropPanel {
 public:
  KR_CLASS(TDPSearchPropPanel, TDataPartPropPanel)

  explicit TDPSearchPropPanel(plat::TComponent* owner = nullptr);
  ~TDPSearchPropPanel() override;

  // The edited part as a search part; nil when it is none.
  TDPSearch* SearchPart() const;
  // The attribute's field; its button opens the entity dialog.
  TKRData* AttrField() const { return FAttrField; }
  // The address shown (nil: none).
  const TOMAttrAddr* AttrAddr() const { return FAttrAddr.get(); }

  // Shows the part's AttrAddr.
  void LoadValues() override;
  // Sets the part's AttrAddr to a copy of the address shown.
  void ApplyValues() override;

  // The entity dialog rooted at the class of the part's data source, next to the picker;
  // "В источнике данных не назначен класс" without one. OK shows the chosen attribute.
  void ChooseAttr();

 private:
  void ShowAddr();

  std::unique_ptr<TOMAttrAddr> FAttrAddr;
  TKRData* FAttrField = nullptr;  // child of the panel
};

class TObjectSearcherPlugin : public TCoreClientPlugin {
 public:
  KR_CLASS(TObjectSearcherPlugin, TCoreClientPlugin)
  explicit TObjectSearcherPlugin(plat::TComponent* owner = nullptr);
  ~TObjectSearcherPlugin() override;

  // Makes the design action (client applications only).
  void AfterConstruction() override;
  // Registers the action with the session.
  void SessionOpened() override;

  // "Разместить поиск" for designer forms; nil outside a client application.
  TDesignAction* Action() const { return FAction; }

  // Places a text field with a search part without attribute under the session's selected
  // entity, at the selection's point, bound to the first data source of the nearest own
  // data-source list ("Нет источника данных" without one), and focuses it. The field; a failed
  // step frees it and the error passes on.
  TScenarioEntity* PlaceSearch();

 private:
  TDesignAction* FAction = nullptr;  // owned by the plug-in as a component
};

// Offers "PlaceSearchAction" outside the designer desktop while the selected entity is a designer
// form or a decor panel.
class TSearchActionMapper : public TCustomActionMapper {
 public:
  KR_CLASS(TSearchActionMapper, TCustomActionMapper)
  using TCustomActionMapper::TCustomActionMapper;

  void MapActions() override;
};

// Registers the part, its panel, the plug-in and the mapper (the module's start; repeatable).
void RegisterSearchPartClasses();

}  // namespace kr
