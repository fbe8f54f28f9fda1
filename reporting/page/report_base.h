// What every item of a page report shares: the entity base of the items placed on a sheet
// (panels, decorations, tables, text-report lines), the print part through which an entity
// writes its own node of the report text, and the print manager that lives for one generation
// and tells listeners that a new printed page begins.
//
// Positions and sizes of report items are page units of 0.1 mm.
#pragma once

#include <memory>
#include <string_view>

#include "components/data/dp_prop.h"
#include "foundation/containers/signals.h"
#include "platform/gui/types.h"
#include "platform/published.h"

namespace kr {

class TKRReportItem;
class TRepStreamItem;

// The switches of a report item, shown in this order by the property inspector. The position
// switches carry the same identities in report fields, so a binding means the same on both.
inline constexpr TDPPropDecl kReportPropLeft{"27F95D36B2A043889E52DE26574ED31D", "left",
                                             "Позиция слева"};
inline constexpr TDPPropDecl kReportPropTop{"5E240FA066DF425EB06F261779637A31", "up",
                                            "Позиция сверху"};
inline constexpr TDPPropDecl kReportPropRight{"4F8AC1DD15C44828884F6F9D10DDD272", "right",
                                              "Позиция справа"};
inline constexpr TDPPropDecl kReportPropBottom{"56AC603443AA4CADA349590BD7B6AE34", "down",
                                               "Позиция снизу"};

// Takes over the output of an entity's control in the report text.
class TPrintPartCustom : public TObject {
 public:
  // A new node for the item laid out at the rectangle (the parent's coordinates, page units);
  // the node may own nodes of its own; the caller owns the result.
  virtual std::unique_ptr<TRepStreamItem> CreateStreamItem(const plat::TRect& rect) = 0;
};

inline constexpr std::string_view kReportPrintPartIID = "{9D32527D-07DA-4FBE-B429-456A0E8E25DE}";

// Asked of every entity on a sheet (by a dynamic cast); nil or no interface: the standard
// output of the control.
class IReportPrintPart {
 public:
  virtual ~IReportPrintPart() = default;
  virtual TPrintPartCustom* GetPrintPart() = 0;
};

// The entity of one report item control: the visibility switch, then the four position switches.
// The stored fields of descendants (their field tables) go into the entity's keyed record after
// what the list entity writes.
class TReportItem : public TDPListEntity, public IReportPrintPart, public plat::TFieldOwner {
 public:
  KR_CLASS(TReportItem, TDPListEntity)

  explicit TReportItem(plat::TComponent* owner = nullptr);
  // The print part goes first, then the entity.
  ~TReportItem() override;

  TPrintPartCustom* GetPrintPart() override { return FPrintPart.get(); }

  TDPProp* VisibleProp() const { return FVisibleProp; }
  TDPProp* LeftProp() const { return FLeftProp; }
  TDPProp* TopProp() const { return FTopProp; }
  TDPProp* RightProp() const { return FRightProp; }
  TDPProp* BottomProp() const { return FBottomProp; }

  void LoadFromMaker(TObjMaker& maker) override;
  void SaveToMaker(TObjMaker& maker) override;

 protected:
  // A descendant's own output; the item owns it from then on (the previous one is freed).
  void SetPrintPart(std::unique_ptr<TPrintPartCustom> part);

 private:
  TDPProp* FVisibleProp = nullptr;  // owned by the property list
  TDPProp* FLeftProp = nullptr;
  TDPProp* FTopProp = nullptr;
  TDPProp* FRightProp = nullptr;
  TDPProp* FBottomProp = nullptr;
  std::unique_ptr<TPrintPartCustom> FPrintPart;
};

// Applies a switch of a report item to its control: the visibility switch decides whether the
// control is printed (yes while unbound); a position switch replaces the matching edge by its
// value, held at the page layer's coordinate bound. Other switches change nothing.
struct TReportSwitches {
  TDPProp* Visible;
  TDPProp* Left;
  TDPProp* Top;
  TDPProp* Right;
  TDPProp* Bottom;
};
void ApplyReportSwitch(TKRReportItem& control, const TReportSwitches& switches, TDPProp* prop);

// Lives for one page-report generation; the layout fires PageStarted at the start of every
// printed page, before the page's items are laid out.
class TReportPrintManager : public TObject {
 public:
  TReportPrintManager();
  ~TReportPrintManager() override;
  TReportPrintManager(const TReportPrintManager&) = delete;
  TReportPrintManager& operator=(const TReportPrintManager&) = delete;

  TSignal& PageStarted() { return *FPageStarted; }
  // Fires PageStarted with the manager as sender.
  void NotifyPageStarted();

 private:
  std::unique_ptr<TSignal> FPageStarted;
};

// The manager of the generation under way; nil at all other times. Listeners check it first.
TReportPrintManager* ReportPrintManager();

// Makes the generation's manager and frees it when the generation ends, however it ends.
// Generations do not nest: a second scope while one is open raises.
class TReportPrintScope {
 public:
  TReportPrintScope();
  ~TReportPrintScope();
  TReportPrintScope(const TReportPrintScope&) = delete;
  TReportPrintScope& operator=(const TReportPrintScope&) = delete;

  TReportPrintManager& Manager() const { return *FManager; }

 private:
  std::unique_ptr<TReportPrintManager> FManager;
};

// The current manager's page signal, nil outside a generation (the page sums of the form
// components follow it).
TSignal* CurrentReportPageSignal();

}  // namespace kr
