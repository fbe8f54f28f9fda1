/*
 * Prints a list by walking the rows of its data source and printing all its children for each row,
 * and keeps the list's block on the canvas in step with that source. Children read the current
 * row, so the source has to advance before they print. The caption waits until loading ends and is
 * refreshed when the source changes.
 */
#include "reporting/text/text_list.h"

#include <mutex>
#include <utility>

#include "datasources/base/data_source.h"
#include "datasources/client/cl_data_source.h"
#include "platform/format.h"
#include "runtime/omui/entity_display.h"
#include "runtime/scenario/control_interface.h"
#include "ui/images/image.h"

namespace kr {

// --- TRepTextListCustom ------------------------------------------------------------------------

TRepTextListCustom::TRepTextListCustom(plat::TComponent* owner) : TRepTextLineElement(owner) {}

TRepTextListCustom::~TRepTextListCustom() { FreeChildren(); }

void TRepTextListCustom::Print(TRTPrintContextCustom& context) {
  // No source and a source of another kind both end here without output.
  auto* source = dynamic_cast<TClDataSource*>(DataSource());
  if (!source) return;
  // The selection is requested before the first row is read. With three rows and two printable
  // children, Print is then called six times, row by row.
  if (source->HasOnlyDynamicLinks()) source->RequestReportSelection();
  while (source->NextReportRow()) PrintTextChildren(*this, context);
}

// --- TRepTextList ------------------------------------------------------------------------------

TRepTextList::TRepTextList(plat::TComponent* owner) : TRepTextListCustom(owner) {}

TRepTextList::~TRepTextList() {
  if (FControl) FControl->BeginUpdate();
  FreeChildren();
  if (FControl) {
    // Freeing the children may leave a realignment pending. It is dropped before EndUpdate, which
    // could otherwise lay out a block about to be freed.
    FControl->SetRealignPending(false);
    FControl->EndUpdate();
  }
  FreeControl();
}

void TRepTextList::FreeControl() {
  FreeMovedTextControl(*this, FMover, FControl);
}

void TRepTextList::UpdateCaption() {
  if (IsLoading() || !FControl) return;
  auto* source = dynamic_cast<TCustomDataSource*>(DataSource());
  std::string caption = "Список";
  std::unique_ptr<TKRImage> icon;
  if (source) {
    caption = plat::Format("Список \"%s\"", {source->GetDisplayName()});
    icon = EntityIcon(source);
  }
  if (ControlInterface()) ControlInterface()->SetHint(caption);
  FControl->Caption = caption;
  FControl->SetCaption(caption);
  TKRImageContainer* image = FControl->HeaderLabel()->ImageContainer();
  if (source) {
    image->SetImage(std::move(icon));
  } else {
    image->SetImageAddr("list");
  }
  // The new caption may need a different width, so the block is laid out again.
  RelayoutTextItem(FControl);
}

void TRepTextList::CreateView() {
  TRepTextListCustom::CreateView();
  FControl = new TRepTextListCtl();
  FControl->Loading = IsLoading();
  PlaceTextControl(*this, FControl);
  SetControl(FControl);
  // While loading this returns at once, and ResolveLinks fills in the caption later.
  UpdateCaption();
  if (!IsLoading()) RelayoutTextItem(FControl);
}

void TRepTextList::DestroyView() {
  FreeControl();
  TRepTextListCustom::DestroyView();
}

void TRepTextList::ResolveLinks() {
  TRepTextListCustom::ResolveLinks();
  if (FControl) FControl->Loading = false;
  UpdateCaption();
}

void TRepTextList::BindDataSource(TScenarioDataSource* oldSource) {
  TRepTextListCustom::BindDataSource(oldSource);
  UpdateCaption();
}

void RegisterTextReportClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterScenarioEntityClasses({&TRepTextPage::ClassInfo(), &TRepTextLine::ClassInfo(),
                                   &TRepTextLabel::ClassInfo(), &TRepTextList::ClassInfo()});
  });
}

}  // namespace kr
