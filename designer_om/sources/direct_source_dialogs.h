// The dialogs of the two remaining kinds of value source of an incoming functional:
//   TOMDirectSourceDialog    a reference dependency (a direct source): one route from the
//                            sourced attribute's class;
//   TOMGroupingSourceDialog  a grouping: the grouping route ("Источник"), the key route
//                            ("Ключ", offered only once the grouping route is set) and whether a
//                            missing grouping object is made automatically.
// The caller sets Source (not owned), shows the dialog modally and frees it. OK is enabled only
// once the (grouping) route is set; it stores the source in one object-model update. The chosen
// routes and the check box change the wrapper at once: a cancelled dialog leaves it changed, yet
// stores nothing.
#pragma once

#include "metadata/model/meta_route.h"
#include "ui/dialogs/prop_dialogs.h"

namespace kr {

class TKRCheckBox;
class TKRData;
class TVSourceDirect;
class TVSourceGrouping;

inline constexpr const char* kDirectSourceCaption = "Выбор ссылочной зависимости";
inline constexpr const char* kGroupingSourceCaption = "Группировочное соединение";
inline constexpr const char* kSourceFieldCaption = "Источник";
inline constexpr const char* kKeyFieldCaption = "Ключ";
inline constexpr const char* kAutoCreateCaption = "Автоматическое создание объекта";

class TOMDirectSourceDialog : public TKRPropDialog {
 public:
  explicit TOMDirectSourceDialog(plat::TComponent* owner = nullptr);

  // Set before showing; not owned.
  TVSourceDirect* Source = nullptr;

  TKRData* SourceField() const { return FSourceField; }
  // The route the field shows (its own copy, the field's data object); nil when none.
  const TMetaRoute* FieldRoute() const;

  // The field from the source; OK enabled only with a route.
  void Refresh();
  // The field's button: a source selection dialog over the direct source's scanner.
  void ChooseRoute();

  void LoadValues() override;
  void ApplyValues() override;

 private:
  TKRData* FSourceField = nullptr;
  bool FShown = false;
};

class TOMGroupingSourceDialog : public TKRPropDialog {
 public:
  explicit TOMGroupingSourceDialog(plat::TComponent* owner = nullptr);

  // Set before showing; not owned.
  TVSourceGrouping* Source = nullptr;

  TKRData* SourceField() const { return FSourceField; }
  TKRData* KeyField() const { return FKeyField; }
  TKRCheckBox* AutoCreateBox() const { return FAutoCreate; }
  // The routes the fields show (their own copies); nil when none.
  const TMetaRoute* FieldRoute(bool key) const;

  // The fields and the check box from the source; OK enabled only with a grouping route.
  void Refresh();
  // "Источник": the grouping route chosen over the grouping's key scanner.
  void ChooseGroupingRoute();
  // "Ключ": the key route chosen from the creation-route tree; without a grouping route raises
  // "источник значения не определен".
  void ChooseKeyRoute();

  void LoadValues() override;
  void ApplyValues() override;

 private:
  void AutoCreateChanged();

  TKRData* FSourceField = nullptr;
  TKRData* FKeyField = nullptr;
  TKRCheckBox* FAutoCreate = nullptr;
  bool FShown = false;
  bool FRefreshing = false;  // the check box is being set from the source
};

}  // namespace kr
