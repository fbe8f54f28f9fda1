/*
 * Holds the design side of chart elements and fills the rows from data. An element keeps its data
 * parts by key; when a group is created, the template clones them, binds the clones to the group's
 * source and keeps them per group. A row update then runs UpdateView on the elements, which reads
 * the group's clones and makes or refreshes the chart element at the same Index in the row.
 * Dragging a band takes the way back: BandMoved writes the new dates through those clones and
 * refreshes the entity's sources. Groups must therefore be filled before their rows are updated.
 */
#include "charts/gantt/gantt_templates.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <vector>
#include <utility>

#include "charts/gantt/gantt_dialogs.h"
#include "charts/gantt/gantt_rows.h"
#include "charts/gantt/gantt_tree.h"
#include "components/data/data_part.h"
#include "components/trees/tree_custom.h"
#include "data/values/atom_dates.h"
#include "data/values/atom_values.h"
#include "data/values/list_values.h"
#include "data/values/value_tree.h"
#include "datasources/client/cl_group.h"
#include "runtime/scenario/scenario_entity.h"
#include "runtime/session/client_session.h"
#include "datasources/client/cl_data_source.h"
#include "foundation/base/errors.h"
#include "foundation/base/utils.h"
#include "foundation/cells/obj_maker.h"
#include "foundation/containers/class_list.h"
#include "foundation/jobs/sys_log.h"
#include "platform/gui/font.h"
#include "platform/datetime.h"
#include "storage/base/component_saver.h"
#include "storage/base/packed_dates.h"

namespace kr {

namespace {

// A part's entry: 1 the class name, 2 the part's own record.
PCell SavePartEntry(TCustomDataPart& part) {
  TObjMaker entry(TObjMaker::CreateNew);
  entry.WriteString(1, part.ClassType().ClassName());
  {
    // Inside the scope the part writes into child 2, so its own entry numbers cannot clash with
    // the class name stored under 1.
    TMakerChildScope own(entry, 2);
    part.SaveToMaker(entry);
  }
  return entry.DetachTree(true);
}

// A template part put into a group: list mode, the group's source, the entity's session.
void PrepareGroupPart(TCustomDataPart& part, TDSListGroup* group, TClientSession* session) {
  part.SetListMode(true);
  part.SetDataSource(group->DataSource());
  part.SetSession(session);
  // Comes last, when list mode, source and session are all in place for it.
  part.UpdateContext();
}

// The date of a date or event atom; 0 for anything else.
TDateTime AtomDate(const TAtomValue* atom) {
  if (auto* date = dynamic_cast<const TAtomDate*>(atom)) return date->AsDateTime();
  if (auto* event = dynamic_cast<const TAtomEvent*>(atom)) return event->AsDateTime();
  return 0;
}

// The float of a float atom; 0 without an atom; another atom (or a float that is not a
// number) is a wrong-typed value.
long double AtomFloat(const TAtomValue* atom) {
  if (!atom) return 0;
  auto* number = dynamic_cast<const TAtomFloat*>(atom);
  if (!number || !std::isfinite(static_cast<double>(number->GetValue()))) RaiseInvalidCast();
  return number->GetValue();
}

// The part's value for the row (use-current off, the row's index).
TAtomValue* RowAtom(TCustomDataPart* part, std::int32_t rowIndex) {
  if (!part) return nullptr;
  // The part stays on this row afterwards. UpdateView relies on that when it calls RowAtom and
  // then asks the same part for its text or its list.
  part->SetIsCurrentRow(false);
  part->SetRow(rowIndex);
  return AtomOf(part->GetVal());
}

// The part's value for its data source's current object.
TAtomValue* CurrentAtom(TCustomDataPart* part) { return part ? AtomOf(part->GetVal()) : nullptr; }

TDSListItemRec* RowRecord(TKRCustomTreeItem* treeItem) {
  return dynamic_cast<TDSListItemRec*>(NodeRecord(treeItem));
}

// Dates count in days, so one second is a day divided by 86400.
constexpr TDateTime kOneSecond = 1.0 / 86400.0;

int YearOfDate(TDateTime date) {
  int year = 0, month = 0, day = 0;
  plat::DecodeDate(date, year, month, day);
  return year;
}

}  // namespace

// --- TGanttItemElem ------------------------------------------------------------------------------

TGanttItemElem::TGanttItemElem() = default;
TGanttItemElem::~TGanttItemElem() = default;

TCustomDataPart* TGanttItemElem::GetPart(const std::string& key) const {
  auto found = FParts.find(key);
  return found == FParts.end() ? nullptr : found->second.get();
}

void TGanttItemElem::SetPart(const std::string& key, std::unique_ptr<TCustomDataPart> part) {
  if (!part) {
    // A null part removes the key, which puts the element back to its behaviour without that part.
    FParts.erase(key);
    return;
  }
  TCustomDataPart* kept = part.get();
  FParts[key] = std::move(part);
  // Binding waits until the part is stored; without an entity it does nothing and is made up for
  // in BindParts.
  BindPart(kept);
}

void TGanttItemElem::BindPart(TCustomDataPart* part) {
  // A part that already has a session counts as bound and is left alone, so repeated calls do no
  // harm to its state.
  if (!part || !Owner || !Owner->Entity() || part->Session()) return;
  part->SetDataSource(Owner->DataSource());
  part->SetSession(Owner->Session());
  part->SetListMode(true);
  part->UpdateContext();
}

std::string TGanttItemElem::GroupKey(const std::string& key) const {
  // The elements of a template share one map per group, so the Index keeps equal keys apart: key K
  // of the element with Index 2 is stored as 2K.
  return std::to_string(Index) + key;
}

// Null covers several cases: no owner, a group not filled yet, a null group, or a part that was
// not set. Callers treat them alike, as an absent part.
TCustomDataPart* TGanttItemElem::GetRowPart(const TDSListGroup* group,
                                            const std::string& key) const {
  if (!Owner) return nullptr;
  const auto* parts = Owner->GroupParts(group);
  if (!parts) return nullptr;
  auto found = parts->find(GroupKey(key));
  return found == parts->end() ? nullptr : found->second.get();
}

void TGanttItemElem::ReadPart(TObjMaker& maker, const std::string& key) {
  PCell cell = TComponentSaver(&maker).ReadValue(key);
  // A key missing from the record leaves the present part as it is and does not clear it.
  if (!cell) return;
  TObjMaker entry;
  OpenCheckedRecord(cell, entry);
  std::unique_ptr<TCustomDataPart> part = CreateDataPart(entry.ReadString(1));
  if (entry.IsNode(2)) {
    TMakerChildScope own(entry, 2);
    part->LoadFromMaker(entry);
  }
  // The part is set after its record is read, so it is bound in its loaded state.
  SetPart(key, std::move(part));
}

void TGanttItemElem::SaveToMaker(TObjMaker& maker) {
  TComponentSaver saver(&maker);
  // The class name lets the template choose which kind of element to create when it loads.
  saver.WriteValue(kGanttItemClassKey, StringToCell(ItemClassName()));
  for (auto& [key, part] : FParts) saver.WriteValue(key, SavePartEntry(*part));
  saver.SaveFields(*this, Fields());
}

void TGanttItemElem::LoadFromMaker(TObjMaker& maker) {
  int count = 0;
  // Saving walks the parts that are set, but loading asks for the keys in PartKeys. A new part
  // must have its key listed there, or it is written and not read back.
  const char* const* keys = PartKeys(count);
  for (int i = 0; i < count; ++i) ReadPart(maker, keys[i]);
  TComponentSaver(&maker).LoadFields(*this, Fields());
}

void TGanttItemElem::FillGroup(TDSListGroup* group) {
  if (!Owner) return;
  for (auto& [key, part] : FParts) {
    // Groups need copies of their own because a part carries one data source and one row at a
    // time; the original remains the design-time part.
    std::unique_ptr<TCustomDataPart> copy = CloneDataPart(part.get());
    if (!copy) continue;
    PrepareGroupPart(*copy, group, Owner->Session());
    Owner->AddGroupPart(group, GroupKey(key), std::move(copy));
  }
}

void TGanttItemElem::BindParts() {
  for (auto& entry : FParts) BindPart(entry.second.get());
}

void TGanttItemElem::Assign(const TGanttItemElem& source) {
  // The owner goes first, since SetPart binds the clones through it.
  Owner = source.Owner;
  plat::CopyFields(*this, source, Fields());
  FParts.clear();
  for (const auto& [key, part] : source.FParts) SetPart(key, CloneDataPart(part.get()));
}

std::unique_ptr<TKRTreePageDialog> TGanttItemElem::CreateDialog(plat::TComponent*) {
  return nullptr;
}

void TGanttItemElem::SetDataSource(TClDataSource* source) {
  // Reaches the design-time parts only; the copies held for groups keep the source of their group.
  for (auto& entry : FParts) entry.second->SetDataSource(source);
}

// --- TGanttBand ----------------------------------------------------------------------------------

TGanttBand::TGanttBand() : FLabelOpts(std::make_unique<TKRTextContainer>()) {
  auto* font = new plat::TFont();
  font->SetName("Tahoma");
  FLabelOpts->SetFont(font);
  FLabelOpts->OwnsFont = true;
}

TGanttBand::~TGanttBand() = default;

const char* const* TGanttBand::PartKeys(int& count) const {
  // Static, because the caller keeps using the returned pointer after the call; the count has to
  // match the array.
  static const char* const keys[] = {kGanttStartDP, kGanttEndDP, kGanttLabelDP, kGanttColorDP,
                                     kGanttEnabledDP};
  count = 5;
  return keys;
}

void TGanttBand::SaveToMaker(TObjMaker& maker) {
  TGanttItemElem::SaveToMaker(maker);
  TComponentSaver saver(&maker);
  // A range of 0 and 0 means automatic placing and is not written; its absence on loading leaves
  // VertRange untouched.
  if (VertRange[0] != 0 || VertRange[1] != 0) {
    // The two percentages are stored as raw bytes, so the element type and order of VertRange
    // belong to the stored format.
    saver.WriteValue(kGanttVertRangeKey, BytesToCell(VertRange, sizeof(VertRange)));
  }
  if (TCellHolder label = FLabelOpts->SaveToCell()) {
    saver.WriteValue(kGanttLabelOptsKey, label.release());
  }
}

void TGanttBand::LoadFromMaker(TObjMaker& maker) {
  TGanttItemElem::LoadFromMaker(maker);
  TComponentSaver saver(&maker);
  if (PCell range = saver.ReadValue(kGanttVertRangeKey)) {
    std::int32_t values[2] = {0, 0};
    CellToBytes(range, values, sizeof(values));
    VertRange[0] = values[0];
    VertRange[1] = values[1];
  }
  if (PCell label = saver.ReadValue(kGanttLabelOptsKey)) FLabelOpts->LoadFromCell(label);
}

// Brings one row's band up to date: finds or makes it, reads the group's parts for the row,
// applies the template's look, and reports whether the dates moved. The properties go through the
// band's setters, so those that did not change cause no repaint.
void TGanttBand::UpdateView(TKRCustomTreeItem* treeItem, std::int32_t rowIndex, bool& changed) {
  changed = false;
  // A band without both date parts is not made at all; the other parts are optional.
  if (!GetPart(kGanttStartDP) || !GetPart(kGanttEndDP)) return;
  auto* row = dynamic_cast<TKRGanttTreeItem*>(treeItem);
  if (!row) return;
  TDSListItemRec* record = RowRecord(treeItem);
  TDSListGroup* group = record ? record->Group() : nullptr;
  auto* band = dynamic_cast<TKRGanttBand*>(row->GetElement(Index));
  // Also true when another kind of element holds the position; PutElement then frees that one.
  if (!band) {
    band = new TKRGanttBand(row);
    row->PutElement(Index, band);
  }
  // The handler leads back into this element, so a dragged band is written through the same group
  // parts that are read here.
  band->OnMoved = [this](TKRGanttBand* moved, std::uint8_t mode) { BandMoved(moved, mode); };
  band->MouseTransparent = MouseTransparent;

  // Kept before the setters run, to be compared at the end.
  const TDateTime oldStart = band->StartDate;
  const TDateTime oldEnd = band->EndDate;
  TDateTime start = AtomDate(RowAtom(GetRowPart(group, kGanttStartDP), rowIndex));
  TDateTime end = AtomDate(RowAtom(GetRowPart(group, kGanttEndDP), rowIndex));
  // No value reads as 0, a day-0 date as a date before year 2: both make the band empty.
  const bool empty = start == 0 || end == 0 || YearOfDate(start) < 2 || YearOfDate(end) < 2;
  // With AddOneDay the stored end is the last day included, so the bar runs to the end of that
  // day: a stored 45000 is drawn up to 45001. Emptiness was judged before this, so a missing end
  // does not turn into day 1.
  if (AddOneDay) end += 1;
  if (empty) start = end = 0;
  band->SetStartDate(start);
  band->SetEndDate(end);

  if (TCustomDataPart* label = GetRowPart(group, kGanttLabelDP)) {
    // Called for its effect on the part, not for the atom: it moves the part to this row before
    // the text is read.
    RowAtom(label, rowIndex);
    band->Label().SetText(label->GetValueText());
  }
  if (TCustomDataPart* color = GetRowPart(group, kGanttColorDP)) {
    const long double value = AtomFloat(CurrentAtom(color));
    // Converting a float outside the target's range is undefined in C++, so it is refused first.
    // The bounds lie one step beyond the 32-bit limits because conversion drops the fraction:
    // 2147483647.5 still fits.
    if (value <= -2147483649.0L || value >= 2147483648.0L) RaiseInvalidCast();
    band->SetColor(static_cast<plat::TColor>(value));
  } else {
    band->SetColor(Color);
  }
  if (TCustomDataPart* enabled = GetRowPart(group, kGanttEnabledDP)) {
    TAtomValue* atom = CurrentAtom(enabled);
    auto* logic = dynamic_cast<TAtomLogic*>(atom);
    if (atom && !logic) RaiseInvalidCast();
    // The part can withhold moving but cannot extend it: a true value gives the template's
    // AllowedMoves and no more.
    band->AllowedMoves = TAtomLogic::GetValue(logic) ? AllowedMoves : 0;
  } else {
    band->AllowedMoves = AllowedMoves;
  }
  band->SetVertRange(VertRange[0], VertRange[1]);
  if (FLabelOpts->Font()) {
    // The band gets a font of its own, so it does not depend on the life of the template's font.
    // The old one is deleted after the new one is in place, and only if the label owned it.
    auto* font = new plat::TFont();
    font->Assign(*FLabelOpts->Font());
    plat::TFont* old = band->Label().Font();
    band->Label().SetFont(font);
    if (band->Label().OwnsFont) delete old;
    band->Label().OwnsFont = true;
  }
  // Other style flags of the template stay; centring and the ellipsis are added whatever it says.
  band->Label().SetTextStyle(FLabelOpts->TextStyle() | tsVertAlignCenter | tsHorizAlignCenter |
                             tsEllipsis);
  band->SetShowLabel(ShowLabel);
  band->SetShowBand(ShowBand);
  band->SetLabelPlace(LabelPlace);
  // Differences of up to a second are ignored, so rounding in date values does not set off a new
  // date range. A new band starts from 0, so it reports a change as soon as it has real dates and
  // none while it is empty.
  changed = std::abs(band->StartDate - oldStart) > kOneSecond ||
            std::abs(band->EndDate - oldEnd) > kOneSecond;
}

// Runs after the band has taken the dragged dates, so the values to store are read from the band
// itself. The drag mode says which ends to write, and mode 3 writes both.
void TGanttBand::BandMoved(TKRGanttBand* band, std::uint8_t dragMode) {
  TDSListItemRec* record = band && band->Item ? RowRecord(band->Item) : nullptr;
  if (!record) return;
  auto write = [&](const char* key, TDateTime date) {
    TCustomDataPart* part = GetRowPart(record->Group(), key);
    // Without a copy for this group there is nowhere to write, and that end is skipped without an
    // error.
    if (!part) return;
    auto value = std::make_unique<TAtomVal>();
    value->SetAtom(TAtomDate::CreatePacked(DateTimeToPackedDate(date)));
    part->SetValue(record->ObjAddr(), value.get());
  };
  // A write the store refuses still re-reads the sources, so that the row shows the object's
  // dates again, and then passes the error on.
  std::exception_ptr failure;
  try {
    if (dragMode & kBandLeftEdge) write(kGanttStartDP, band->StartDate);
    // Takes back the day that UpdateView added: with AddOneDay, a bar dragged to 45001 is stored
    // as 45000.
    if (dragMode & kBandRightEdge) write(kGanttEndDP, band->EndDate - (AddOneDay ? 1 : 0));
  } catch (...) {
    failure = std::current_exception();
  }
  RefreshEntitySources();
  if (failure) std::rethrow_exception(failure);
}

// Gathers the client data sources of the entity's directory and refreshes them in one call.
// Without a session, a client source group or a directory it does nothing.
void TGanttBand::RefreshEntitySources() {
  TDPTreeCustom* entity = Owner ? Owner->Entity() : nullptr;
  TClientSession* session = entity ? entity->ClientSession() : nullptr;
  auto* group = session ? dynamic_cast<TDSClGroup*>(session->GetDSGroup()) : nullptr;
  TScenarioDSDirectory* directory = entity ? entity->GetDirectory() : nullptr;
  if (!group || !directory) return;
  std::vector<TClDataSource*> sources;
  for (int i = 0; i < directory->DataSourceCount(); ++i) {
    if (auto* source = dynamic_cast<TClDataSource*>(directory->DataSourceAt(i))) {
      sources.push_back(source);
    }
  }
  group->RefreshSources(sources, true, false);
}

std::unique_ptr<TKRTreePageDialog> TGanttBand::CreateDialog(plat::TComponent* owner) {
  return std::make_unique<TDPGanttBandPropDialog>(owner, this);
}

std::unique_ptr<TGanttItemElem> TGanttBand::Create() const {
  return std::make_unique<TGanttBand>();
}

void TGanttBand::Assign(const TGanttItemElem& source) {
  TGanttItemElem::Assign(source);
  auto* band = dynamic_cast<const TGanttBand*>(&source);
  // A source of another kind gives its common fields and parts, which the base has already copied.
  if (!band) return;
  // The range and the label options are handled apart from the field table, as in saving, so they
  // are copied by hand.
  VertRange[0] = band->VertRange[0];
  VertRange[1] = band->VertRange[1];
  FLabelOpts->Assign(band->FLabelOpts.get());
}

// --- TGanttGraphic -------------------------------------------------------------------------------

TGanttGraphic::TGanttGraphic() : Color(AdjustColorBrightness(0xFF0000, 80)) {}

const char* const* TGanttGraphic::PartKeys(int& count) const {
  static const char* const keys[] = {kGanttDataDP, kGanttMaximumDP};
  count = 2;
  return keys;
}

void TGanttGraphic::UpdateView(TKRCustomTreeItem* treeItem, std::int32_t rowIndex,
                               bool& changed) {
  changed = false;
  if (!GetPart(kGanttDataDP)) return;
  auto* row = dynamic_cast<TKRGanttTreeItem*>(treeItem);
  if (!row) return;
  TDSListItemRec* record = RowRecord(treeItem);
  TDSListGroup* group = record ? record->Group() : nullptr;
  auto* graphic = dynamic_cast<TKRGanttGraphic*>(row->GetElement(Index));
  if (!graphic) {
    graphic = new TKRGanttGraphic(row);
    row->PutElement(Index, graphic);
    graphic->SetCurve(std::make_unique<TGraphicHistogramm>());
  }
  graphic->VertScale().Min = 0;
  // Without a maximum part AtomFloat gets no atom and gives 0, so Max becomes 0; a value that is
  // not a float raises an error.
  graphic->VertScale().Max =
      static_cast<double>(AtomFloat(CurrentAtom(GetRowPart(group, kGanttMaximumDP))));
  TCustomDataPart* data = GetRowPart(group, kGanttDataDP);
  // Moves the part to this row; its value is fetched again below as a list.
  RowAtom(data, rowIndex);
  TGraphicHistogramm* curve = graphic->Curve();
  curve->Color1 = Color;
  graphic->ZeroLinePen().Width = ZLWidth;
  graphic->ZeroLinePen().Color = ZLColor;
  curve->Color2 = Color2;
  curve->Pen.Color = LineColor;
  curve->Pen.Width = LineWidth;
  curve->Points().Clear();
  TCustomVal* value = data ? data->GetVal() : nullptr;
  auto* list = dynamic_cast<TListVal*>(value);
  // Missing data ends here as well, since a null value fails the cast just as a value of another
  // type does.
  if (!list) RaiseInvalidCast();
  list->SetPosition(0);
  // The body runs once even for an empty list, which then yields a single point at date 0 with
  // value 0.
  do {
    const bool has = list->HasPosition();
    TDoublePoint point;
    point.X = has ? AtomDate(list->CurrentKey()) : 0;
    point.Y = has ? static_cast<double>(AtomFloat(list->CurrentValue())) : 0;
    curve->Points().Add(point);
  } while (list->Next(true));
  graphic->Changed();
  // The points are rebuilt without comparing them to the old ones, so each completed update counts
  // as a change and leads to a new range request.
  changed = true;
}

std::unique_ptr<TKRTreePageDialog> TGanttGraphic::CreateDialog(plat::TComponent* owner) {
  return std::make_unique<TDPGanttGraphicPropDialog>(owner, this);
}

std::unique_ptr<TGanttItemElem> TGanttGraphic::Create() const {
  return std::make_unique<TGanttGraphic>();
}

// --- TDPTreeItemGantt ----------------------------------------------------------------------------

TDPTreeItemGantt::TDPTreeItemGantt(plat::TComponent* owner) : TDPTreeItemDSListCustom(owner) {}

TDPTreeItemGantt::~TDPTreeItemGantt() {
  FGroupParts.clear();
  ClearElements();
}

void TDPTreeItemGantt::ClearElements() { FElements.reset(); }

TGanttItemElem* TDPTreeItemGantt::AddElement(std::unique_ptr<TGanttItemElem> element) {
  if (!FElements) FElements = std::make_unique<TObjList>(omObject);
  std::int32_t index = 0;
  // One above the highest Index in use, not the count: after removing 1 from 0, 1 and 2 the next
  // is 3. Row positions and group keys are built on Index, so two elements must not share one.
  for (int i = 0; i < ElementCount(); ++i) index = std::max(index, Element(i)->Index + 1);
  element->Index = index;
  element->Owner = this;
  TGanttItemElem* added = element.release();
  FElements->Add(added);
  return added;
}

void TDPTreeItemGantt::RemoveElement(TGanttItemElem* element) {
  if (FElements && FElements->IndexOf(element) >= 0) FElements->Remove(element);
}

void TDPTreeItemGantt::MoveElementDown(TGanttItemElem* element) {
  if (!FElements) return;
  const int i = FElements->IndexOf(element);
  // The order in the list changes while Index stays, so row positions and the keys of existing
  // group parts remain valid.
  if (i >= 0 && i < FElements->Count() - 1) FElements->Exchange(i, i + 1);
}

void TDPTreeItemGantt::MoveElementUp(TGanttItemElem* element) {
  if (!FElements) return;
  const int i = FElements->IndexOf(element);
  if (i > 0) FElements->Exchange(i, i - 1);
}

const std::map<std::string, std::unique_ptr<TCustomDataPart>>* TDPTreeItemGantt::GroupParts(
    const TDSListGroup* group) const {
  auto found = FGroupParts.find(group);
  // Points into the map and holds until GroupCreated drops the entry; adding other groups does not
  // move it.
  return found == FGroupParts.end() ? nullptr : &found->second;
}

void TDPTreeItemGantt::AddGroupPart(TDSListGroup* group, const std::string& key,
                                    std::unique_ptr<TCustomDataPart> part) {
  auto& parts = FGroupParts[group];
  // A key can come up twice only if a group is filled again without its old entry being dropped,
  // which GroupCreated does first.
  if (parts.count(key)) {
    RaiseErrorFmt("В словаре уже имеется запись с таким именем '%s'", {key});
  }
  parts.emplace(key, std::move(part));
}

void TDPTreeItemGantt::RowUpdated(TKRCustomTreeItem* treeItem, std::int32_t rowIndex) {
  TDPTreeItemDSListCustom::RowUpdated(treeItem, rowIndex);
  // The tree's date range is worked out again only if an element reported a change, which spares
  // the work for plain repeats.
  if (!UpdateRowElements(treeItem, rowIndex)) return;
  if (auto* tree = dynamic_cast<TDPGanttTree*>(Entity())) tree->RequestRangeUpdate();
}

bool TDPTreeItemGantt::UpdateRowElements(TKRCustomTreeItem* treeItem, std::int32_t rowIndex) {
  bool any = false;
  for (int i = 0; i < ElementCount(); ++i) {
    bool changed = false;
    Element(i)->UpdateView(treeItem, rowIndex, changed);
    // Each element is updated even after one has reported a change; the flag must not cut the loop
    // short.
    any = any || changed;
  }
  return any;
}

void TDPTreeItemGantt::Assign(const TObject* source) {
  TDPTreeItemDSListCustom::Assign(source);
  auto* other = dynamic_cast<const TDPTreeItemGantt*>(source);
  if (!other) return;
  ClearElements();
  for (int i = 0; i < other->ElementCount(); ++i) {
    const TGanttItemElem* from = other->Element(i);
    std::unique_ptr<TGanttItemElem> copy = from->Create();
    copy->Assign(*from);
    // Added after copying, because this sets the owner and the Index for this template in place of
    // the copied owner. Source elements with Index 0 and 2 become 0 and 1.
    AddElement(std::move(copy));
  }
}

void TDPTreeItemGantt::SaveToMaker(TObjMaker& maker) {
  TDPTreeItemDSListCustom::SaveToMaker(maker);
  TObjMaker list(TObjMaker::CreateNew);
  for (int i = 0; i < ElementCount(); ++i) {
    // Children are numbered from 1 in list order, and loading adds them in that order again.
    TMakerChildScope child(list, i + 1);
    Element(i)->SaveToMaker(list);
  }
  TComponentSaver(&maker).WriteValue(kGanttBandsKey, list.DetachTree(true));
}

void TDPTreeItemGantt::LoadFromMaker(TObjMaker& maker) {
  TDPTreeItemDSListCustom::LoadFromMaker(maker);
  // The old elements go before the record is looked up, so a template stored without one ends up
  // with none.
  ClearElements();
  PCell bands = TComponentSaver(&maker).ReadValue(kGanttBandsKey);
  if (!bands) return;
  TObjMaker list;
  OpenCheckedRecord(bands, list);
  const int count = list.ChildCount(0);
  for (int i = 1; i <= count; ++i) {
    if (!list.IsNode(i)) continue;
    TMakerChildScope child(list, i);
    std::string className;
    if (PCell name = TComponentSaver(&list).ReadValue(kGanttItemClassKey)) {
      if (CellKind(name) != kCellStr) {
        RaiseErrorFmt("Неверный тип значения \"%s\"", {kGanttItemClassKey});
      }
      className = CellToString(name);
    }
    std::unique_ptr<TGanttItemElem> element;
    // An element stored without a class name is read as a band.
    if (className.empty() || className == kGanttBandClassName) {
      element = std::make_unique<TGanttBand>();
    } else if (className == kGanttGraphicClassName) {
      element = std::make_unique<TGanttGraphic>();
    } else {
      TSysLog::WriteFmtAs(kGanttTemplateLogSource, kGanttUnknownElement, {className});
      // An unknown kind is logged and left out, and the remaining elements still load.
      continue;
    }
    // Added before loading, so that the parts read from the record find an owner to be bound
    // through.
    AddElement(std::move(element))->LoadFromMaker(list);
  }
}

void TDPTreeItemGantt::EntityChanged() {
  TDPTreeItemDSListCustom::EntityChanged();
  if (!Entity()) return;
  // Parts loaded or set before the template had an entity could not be bound then; this catches up
  // on them.
  for (int i = 0; i < ElementCount(); ++i) Element(i)->BindParts();
}

TKRCustomTreeItem* TDPTreeItemGantt::CreateTreeItem(TObject* parent) {
  // UpdateView casts the row to this class and does nothing for any other, so chart elements
  // depend on this override.
  return new TKRGanttTreeItem(parent);
}

void TDPTreeItemGantt::UpdateActions() {
  TDPTreeItemDSListCustom::UpdateActions();
  for (int i = 0; i < ElementCount(); ++i) Element(i)->SetDataSource(DataSource());
}

bool TDPTreeItemGantt::EditProps(TObject* target) { return EditGanttItemProps(*this, target); }

void TDPTreeItemGantt::GroupCreated(TDSListGroup* group) {
  TDPTreeItemDSListCustom::GroupCreated(group);
  // Groups freed since the last fill leave their copies; a new group may reuse an address.
  for (auto it = FGroupParts.begin(); it != FGroupParts.end();) {
    bool live = false;
    // Compares addresses alone, so an entry whose group is already freed is not dereferenced.
    for (int i = 0; i < Groups().Count() && !live; ++i) live = Groups().Group(i) == it->first;
    it = (live && it->first != group) ? std::next(it) : FGroupParts.erase(it);
  }
  // Follows the sweep, which has removed any entry under this address; otherwise AddGroupPart
  // would raise on the first repeated key.
  for (int i = 0; i < ElementCount(); ++i) Element(i)->FillGroup(group);
}

void RegisterGanttTemplateClasses() {
  TClassList& list = StoredClassList();
  // The check makes repeated calls harmless to the stored class list, where the class is to appear
  // once.
  if (!list.Contains(&TDPTreeItemGantt::ClassInfo())) {
    list.RegisterClass(&TDPTreeItemGantt::ClassInfo());
  }
}

}  // namespace kr
