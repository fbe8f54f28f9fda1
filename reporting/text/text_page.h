// The skeleton of a text report: the page (one text report of a report form), the line (a row
// of elements that may end with a line break) and the label (a fixed text). The page keeps one
// empty line at its end, so that the designer always has a place to drop the next element.
//
// Stored: a line's "LineFeed" (published, default true), a label's text with its control's part
// of the entity record ("Text"), and the order of the children; the trailing empty line is
// stored like any other line.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "platform/handle_table.h"
#include "reporting/page/report_base.h"
#include "reporting/text/text_canvas.h"
#include "reporting/text/text_output.h"
#include "runtime/scenario/scenario_entity.h"

namespace kr {

struct TDPValueType;

// The container kind of every text-report container, and the item kinds of lines and lists.
inline constexpr int kTextReportContainerKind = 4;
inline constexpr int kTextLineItemKind = 2;
inline constexpr int kTextListItemKind = 3;

class TRepTextPage : public TScenarioEntity {
 public:
  KR_CLASS(TRepTextPage, TScenarioEntity)

  explicit TRepTextPage(plat::TComponent* owner = nullptr);
  // The lines go first, then the canvas.
  ~TRepTextPage() override;

  TRepTextPageCtl* Canvas() const { return FCanvas; }
  bool Busy() const { return FBusy; }

  // Exactly one childless line at the end: extra ones are freed from the last backwards, a
  // missing one is made (with its view when the page has one).
  void EnsureTrailingLine();
  // The rule after the current change: a deferred call of the application (not while the page
  // is being freed).
  void PostEnsureTrailingLine();

  void CreateView() override;
  void DestroyView() override;
  void ResolveLinks() override;
  void FlagsChanged(std::uint8_t changed) override;
  void ChildChanged(TCustomScenarioEntity* child, std::intptr_t kind) override;
  int GetContainerKind() const override { return kTextReportContainerKind; }
  void ShowView() override {}
  std::string GetKindCaption() override { return "Страница текстового отчёта"; }

 private:
  static void DeferredEnsure(void* handle);
  void ChildAnnounced(TObject* sender, std::intptr_t kind);
  void CanvasSelection(TKRReportItem* item, bool selected);
  void FreeCanvas();

  TRepTextPageCtl* FCanvas = nullptr;  // owned as a component of the page
  bool FBusy = false;
  plat::TObjectHandle<TRepTextPage> FHandle{this};
};

class TRepTextLine : public TReportItem, public IRepTextPrintable {
 public:
  KR_CLASS(TRepTextLine, TReportItem)
  KR_PUBLISHED(TRepTextLine, TReportItem,
               plat::BooleanProp<&TRepTextLine::FLineFeed, &TRepTextLine::SetLineFeed>(
                   "LineFeed", true))

  explicit TRepTextLine(plat::TComponent* owner = nullptr);
  // The children go first (the strip's realignment held meanwhile), then the strip.
  ~TRepTextLine() override;

  bool LineFeed() const { return FLineFeed; }
  void SetLineFeed(bool value);
  TRepTextLineCtl* Control() const { return FControl; }

  // The children in order, then CR LF when the line feed is on.
  void Print(TRTPrintContextCustom& context) override;

  void CreateView() override;
  void DestroyView() override;
  void ResolveLinks() override;
  int GetItemKind() const override { return kTextLineItemKind; }
  std::string GetKindCaption() override { return "Строка текстового отчёта"; }

 private:
  void ShowLineFeed();
  void FreeControl();

  bool FLineFeed = true;
  TRepTextLineCtl* FControl = nullptr;  // owned by the line; a child item of the parent's
  TRepElemMover* FMover = nullptr;      // owned as a component of the line
};

// The elements that are not data fields: labels, lists, special symbols. A bound control gets a
// mover that reorders the element among its siblings (horizontal ordering).
class TRepTextLineElement : public TScenarioEntity {
 public:
  KR_CLASS(TRepTextLineElement, TScenarioEntity)
  using TScenarioEntity::TScenarioEntity;

  void BindControl() override;

 protected:
  // The mover of the bound control; nil before one is bound.
  TRepElemMover* FMover = nullptr;  // owned as a component of the entity
};

class TRepTextLabel : public TRepTextLineElement, public IRepTextPrintable {
 public:
  KR_CLASS(TRepTextLabel, TRepTextLineElement)

  explicit TRepTextLabel(plat::TComponent* owner = nullptr);
  ~TRepTextLabel() override;

  TRepTextElemCtl* Control() const { return FControl; }
  // The text of the control; empty without one.
  std::string Text() const;
  // Changes the text as the designer does: the text part is marked as modified, so it is stored.
  void SetText(const std::string& text);

  void Print(TRTPrintContextCustom& context) override;

  void CreateView() override;
  void DestroyView() override;
  void ResolveLinks() override;
  std::string GetKindCaption() override { return "Текстовая метка"; }

 private:
  void FreeControl();

  TRepTextElemCtl* FControl = nullptr;
};

// The control of an element's view, placed under its parent entity's control.
void PlaceTextControl(TScenarioEntity& entity, TKRReportItem* control);
// Frees a report item bound to an entity: the entity forgets it first.
void FreeTextControl(TCustomScenarioEntity& entity, TKRReportItem*& control);
// Frees an element's mover, then its control as FreeTextControl does; both fields are left nil.
template <class TControl>
void FreeMovedTextControl(TCustomScenarioEntity& entity, TRepElemMover*& mover,
                          TControl*& control) {
  delete std::exchange(mover, nullptr);
  TKRReportItem* item = std::exchange(control, nullptr);
  FreeTextControl(entity, item);
}
// An element goes into a text report's line or list only.
bool PlacedInTextReport(TCustomScenarioEntity* container);
// The value types a text element prints: strings, times, dates, logicals, numbers and events.
bool AcceptsTextValue(const TDPValueType& value);

}  // namespace kr
