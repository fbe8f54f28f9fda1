// The analytic attribute dialog: a computed list attribute of a class, made in one step. Its
// values come from an attribute reached through one of the class's lists (the source), keyed by
// an attribute of the same list element (the key), or, as a totalisation analytic, are running
// totals of the source. OK makes the attribute, binds its calculating functional and stores the
// route value source that feeds it, all in one metadata update; OK without a source is refused
// before anything changes.
//
// The source is chosen among the routes of two merged scans from the owner class, each stepping
// through a list attribute of the class into the list's element class and ending there. A source
// attribute that holds a list needs no key: the key button then only writes "ключ не нужен" to
// the log channel "OMAttrDialogs".
#pragma once

#include <cstdint>
#include <memory>

#include "metadata/addr/om_addr.h"
#include "metadata/model/meta_route.h"
#include "ui/dialogs/prop_dialogs.h"

namespace kr {

class TAttr;
class TKRCheckBox;
class TKRData;
class TKREdit;
class TRouteScaner;
class TType;

inline constexpr const char* kNoSourceYet = "Сперва необходимо указать источник";
inline constexpr const char* kNoKeyNeededLine = "ключ не нужен";

class TOMAnalyticCreate : public TKRPropDialog {
 public:
  explicit TOMAnalyticCreate(plat::TComponent* owner = nullptr);
  ~TOMAnalyticCreate() override;

  // Takes the owner class's address (frees the one held before); set before the dialog is shown.
  void SetOwnerType(std::unique_ptr<TOMTypeAddr> address);
  const TOMTypeAddr* OwnerType() const { return FOwnerType.get(); }
  // The attribute made by the last successful OK; nil before.
  const TOMAttrAddr* CreatedAttr() const { return FCreated.get(); }

  // The chosen routes (nil until chosen). A new source clears the key; both refresh the fields.
  const TMetaRoute* SourceRoute() const { return FSourceRoute.get(); }
  const TMetaRoute* KeyRoute() const { return FKeyRoute.get(); }
  void SetSourceRoute(std::unique_ptr<TMetaRoute> route);
  void SetKeyRoute(std::unique_ptr<TMetaRoute> route);

  TKREdit* NameEdit() const { return FName; }
  TKRCheckBox* TotalCheck() const { return FTotal; }  // "Тотализационная аналитика"
  TKRData* SourceField() const { return FSource; }    // "Источник"
  TKRData* KeyField() const { return FKey; }          // "Ключ"

  // The routes offered as source: the trees of the two scans from the owner class, merged.
  std::unique_ptr<TMetaRouteTree> SourceRouteTree() const;
  // The scanner of the key choice, unrun; nil when the source holds a list (the log line is
  // written then). Without a source: "Сперва необходимо указать источник".
  std::unique_ptr<TRouteScaner> KeyScanner() const;
  // The source selection dialogs of the two buttons; OK there takes the chosen route.
  void ChooseSource();
  void ChooseKey();
  // The fields show the routes' texts.
  void Refresh();

  // Makes the attribute, its calculation and its route source in one update.
  void ApplyValues() override;

 private:
  void TotalChanged();
  TType* OwnerDeclType() const;
  // The class the source route ends in and the source attribute; raises kNoSourceYet when
  // there is no source or it leads nowhere.
  TType* SourceEnd(TAttr*& source) const;

  std::unique_ptr<TOMTypeAddr> FOwnerType;
  std::unique_ptr<TOMAttrAddr> FCreated;
  std::unique_ptr<TMetaRoute> FSourceRoute;
  std::unique_ptr<TMetaRoute> FKeyRoute;
  TKREdit* FName = nullptr;  // children of the dialog
  TKRCheckBox* FTotal = nullptr;
  TKRData* FSource = nullptr;
  TKRData* FKey = nullptr;
};

}  // namespace kr
