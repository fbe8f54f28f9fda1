#include "charts/gantt/gantt_templates.h"

#include <algorithm>
#include <utility>

#include "charts/gantt/gantt_rows.h"
#include "components/data/data_part.h"
#include "datasources/client/cl_data_source.h"
#include "foundation/base/errors.h"
#include "foundation/base/utils.h"
#include "foundation/cells/obj_maker.h"
#include "foundation/containers/class_list.h"
#include "foundation/jobs/sys_log.h"
#include "platform/gui/font.h"
#include "storage/base/component_saver.h"

namespace kr {

namespace {

// A part's entry: 1 the class name, 2 the part's own record.
PCell SavePartEntry(TCustomDataPart& part) {
  TObjMaker entry(TObjMaker::CreateNew);
  entry.WriteString(1, part.ClassType().ClassName());
  {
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
  part.UpdateContext();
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
    FParts.erase(key);
    return;
  }
  TCustomDataPart* kept = part.get();
  FParts[key] = std::move(part);
  BindPart(kept);
}

void TGanttItemElem::BindPart(TCustomDataPart* part) {
  if (!part || !Owner || !Owner->Entity() || part->Session()) return;
  part->SetDataSource(Owner->DataSource());
  part->SetSession(Owner->Session());
  part->SetListMode(true);
  part->UpdateContext();
}

std::string TGanttItemElem::GroupKey(const std::string& key) const {
  return std::to_string(Index) + key;
}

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
  if (!cell) return;
  TObjMaker entry;
  OpenCheckedRecord(cell, entry);
  std::unique_ptr<TCustomDataPart> part = CreateDataPart(entry.ReadString(1));
  if (entry.IsNode(2)) {
    TMakerChildScope own(entry, 2);
    part->LoadFromMaker(entry);
  }
  SetPart(key, std::move(part));
}

void TGanttItemElem::SaveToMaker(TObjMaker& maker) {
  TComponentSaver saver(&maker);
  saver.WriteValue(kGanttItemClassKey, StringToCell(ItemClassName()));
  for (auto& [key, part] : FParts) saver.WriteValue(key, SavePartEntry(*part));
  saver.SaveFields(*this, Fields());
}

void TGanttItemElem::LoadFromMaker(TObjMaker& maker) {
  int count = 0;
  const char* const* keys = PartKeys(count);
  for (int i = 0; i < count; ++i) ReadPart(maker, keys[i]);
  TComponentSaver(&maker).LoadFields(*this, Fields());
}

void TGanttItemElem::FillGroup(TDSListGroup* group) {
  if (!Owner) return;
  for (auto& [key, part] : FParts) {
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
  Owner = source.Owner;
  plat::CopyFields(*this, source, Fields());
  FParts.clear();
  for (const auto& [key, part] : source.FParts) SetPart(key, CloneDataPart(part.get()));
}

void TGanttItemElem::SetDataSource(TClDataSource* source) {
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
  static const char* const keys[] = {kGanttStartDP, kGanttEndDP, kGanttLabelDP, kGanttColorDP,
                                     kGanttEnabledDP};
  count = 5;
  return keys;
}

void TGanttBand::SaveToMaker(TObjMaker& maker) {
  TGanttItemElem::SaveToMaker(maker);
  TComponentSaver saver(&maker);
  if (VertRange[0] != 0 || VertRange[1] != 0) {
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

std::unique_ptr<TGanttItemElem> TGanttBand::Create() const {
  return std::make_unique<TGanttBand>();
}

void TGanttBand::Assign(const TGanttItemElem& source) {
  TGanttItemElem::Assign(source);
  auto* band = dynamic_cast<const TGanttBand*>(&source);
  if (!band) return;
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
  return found == FGroupParts.end() ? nullptr : &found->second;
}

void TDPTreeItemGantt::AddGroupPart(TDSListGroup* group, const std::string& key,
                                    std::unique_ptr<TCustomDataPart> part) {
  auto& parts = FGroupParts[group];
  if (parts.count(key)) {
    RaiseErrorFmt("В словаре уже имеется запись с таким именем '%s'", {key});
  }
  parts.emplace(key, std::move(part));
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
    AddElement(std::move(copy));
  }
}

void TDPTreeItemGantt::SaveToMaker(TObjMaker& maker) {
  TDPTreeItemDSListCustom::SaveToMaker(maker);
  TObjMaker list(TObjMaker::CreateNew);
  for (int i = 0; i < ElementCount(); ++i) {
    TMakerChildScope child(list, i + 1);
    Element(i)->SaveToMaker(list);
  }
  TComponentSaver(&maker).WriteValue(kGanttBandsKey, list.DetachTree(true));
}

void TDPTreeItemGantt::LoadFromMaker(TObjMaker& maker) {
  TDPTreeItemDSListCustom::LoadFromMaker(maker);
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
    if (className.empty() || className == kGanttBandClassName) {
      element = std::make_unique<TGanttBand>();
    } else if (className == kGanttGraphicClassName) {
      element = std::make_unique<TGanttGraphic>();
    } else {
      TSysLog::WriteFmtAs(kGanttTemplateLogSource, kGanttUnknownElement, {className});
      continue;
    }
    AddElement(std::move(element))->LoadFromMaker(list);
  }
}

void TDPTreeItemGantt::EntityChanged() {
  TDPTreeItemDSListCustom::EntityChanged();
  if (!Entity()) return;
  for (int i = 0; i < ElementCount(); ++i) Element(i)->BindParts();
}

TKRCustomTreeItem* TDPTreeItemGantt::CreateTreeItem(TObject* parent) {
  return new TKRGanttTreeItem(parent);
}

void TDPTreeItemGantt::UpdateActions() {
  TDPTreeItemDSListCustom::UpdateActions();
  for (int i = 0; i < ElementCount(); ++i) Element(i)->SetDataSource(DataSource());
}

void TDPTreeItemGantt::GroupCreated(TDSListGroup* group) {
  TDPTreeItemDSListCustom::GroupCreated(group);
  // Groups freed since the last fill leave their copies; a new group may reuse an address.
  for (auto it = FGroupParts.begin(); it != FGroupParts.end();) {
    bool live = false;
    for (int i = 0; i < Groups().Count() && !live; ++i) live = Groups().Group(i) == it->first;
    it = (live && it->first != group) ? std::next(it) : FGroupParts.erase(it);
  }
  for (int i = 0; i < ElementCount(); ++i) Element(i)->FillGroup(group);
}

void RegisterGanttTemplateClasses() {
  TClassList& list = StoredClassList();
  if (!list.Contains(&TDPTreeItemGantt::ClassInfo())) {
    list.RegisterClass(&TDPTreeItemGantt::ClassInfo());
  }
}

}  // namespace kr
