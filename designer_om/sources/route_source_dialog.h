// The route source dialog: edits one route value source (a connection) of an incoming
// functional's parameter: the main route to the attribute whose value feeds the parameter, the
// near, second near and far parameter routes that the outgoing functional at the main route's end
// may need, the source's activity, and the closing of the open parameters on which the sourced
// attribute depends.
//
// The caller sets Source (not owned), shows the dialog modally and frees it; after OK the source
// is stored (in one object-model update). A parameter route field is shown only when the main
// route's outgoing functional needs that parameter, its caption taken from the functional's
// declaration.
//
// Open parameters (attributes stored as "Открытый параметр") are closed and cleared at once, each
// in an update of its own, whatever the dialog ends with: Cancel keeps them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "metadata/addr/om_addr.h"
#include "metadata/model/decl_address.h"
#include "metadata/model/meta_route.h"
#include "ui/dialogs/prop_dialogs.h"

namespace kr {

class TKRComboBox;
class TKRData;
class TKRGroupBox;
class TKRScrollBox;
class TType;
class TVSourceRoute;

inline constexpr const char* kRouteSourceCaption = "Источник значения";
inline constexpr const char* kNearParamCaption = "Ближний параметр";
inline constexpr const char* kFarParamCaption = "Дальний параметр";
inline constexpr const char* kNearParam2Caption = "Ближний параметр еще один";
inline constexpr const char* kActivityCaption = "Активность";
inline constexpr const char* kOpenParamsCaption = "Открытые параметры";
inline constexpr const char* kChooseParamCaptionFmt = "Выбор параметра \"%s\"";
inline constexpr const char* kCloseOpenParamCaption = "Закрытие открытого параметра значением";
inline constexpr const char* kPathSourceError = "Path.Len <> 0";

// The data object of an open-parameter field: the parameter attribute's address (with its
// element when it has one).
class TParamRec : public TObject {
 public:
  const TOMAttrAddr* Addr() const { return FAddr.get(); }
  // Takes the address over; the one held before is freed.
  void SetAddr(std::unique_ptr<TOMAttrAddr> address) { FAddr = std::move(address); }

 private:
  std::unique_ptr<TOMAttrAddr> FAddr;
};

class TOMRouteSourceDialog : public TKRPropDialog {
 public:
  explicit TOMRouteSourceDialog(plat::TComponent* owner = nullptr);
  ~TOMRouteSourceDialog() override;

  // Set before showing; not owned.
  TVSourceRoute* Source = nullptr;

  // The route fields by destination (0 main, 1 near, 2 second near, 3 far) and the other
  // controls.
  TKRData* RouteField(int destination) const;
  TKRComboBox* ActivityCombo() const { return FActivity; }
  TKRScrollBox* ScrollBox() const { return FScrollBox; }
  TKRGroupBox* OpenParamsGroup() const { return FOpenGroup; }
  // The open-parameter fields in list order, and the parameter each stands for (its data
  // object).
  const std::vector<TKRData*>& OpenParamFields() const { return FOpenFields; }
  static TParamRec* ParamRecOf(TKRData* field);
  // The route a route field shows (its own copy, the field's data object); nil when none.
  const TMetaRoute* FieldRoute(int destination) const;

  // --- The dialog's steps (also the buttons' work) ---
  // The route fields from the source: shown or hidden by the outgoing functional's needs.
  void RefreshRoutes();
  // The open-parameter group rebuilt from the metadata.
  void FillOpenParams();
  // The field shows the first closing of its parameter; the button "eraser" when closed, else
  // "view".
  void RefreshOpenParam(TKRData* field);
  // A route field's button: a source selection dialog for the destination.
  void ChooseRoute(int destination);
  // An open-parameter field's button: clears every closing of the parameter, or, when there is
  // none, closes it with an attribute of the source's class chosen in a source selection dialog.
  void OpenParamClicked(TKRData* field);
  // Deletes every closing of the field's parameter in one update, then refreshes the field.
  void ClearOpenParam(TKRData* field);

  void LoadValues() override;
  void ApplyValues() override;

 private:
  // The source's class, attribute and element; checks the address has no path.
  std::int32_t SourceIDT() const;
  // The sockets closing the parameter, in list order.
  std::unique_ptr<TAddrList> ParamClosings(const TParamRec& rec) const;
  void ShowRoute(int destination, TType* from, const TMetaRoute* route, bool visible,
                 const std::string& caption);
  void FitHeight();

  TKRScrollBox* FScrollBox = nullptr;  // children of the dialog's panels
  TKRData* FRouteFields[4] = {};
  TKRComboBox* FActivity = nullptr;
  TKRGroupBox* FOpenGroup = nullptr;  // made anew at every fill
  std::vector<TKRData*> FOpenFields;   // children of the group
  bool FShown = false;
};

}  // namespace kr
