// The Gantt item template of a data tree: a data-source list template that, besides its columns,
// keeps an ordered list of chart element templates. A band template names the data parts that
// give each object's start and end date, label, colour and movability, with fixed visual
// settings; a graph template names the part that gives a list of dated values and the one that
// gives the vertical maximum. Every element's Index is fixed when it is added: it is the
// element's position in every row and the prefix of its per-group part keys, so moving an
// element in the list changes neither.
//
// Template record, after the data-source list's: "Bands", a record whose children 1..N are the
// element records in list order. Element record (keyed):
//   "ItemClass"  STR, "TGanttBand" or "TGanttGraphic" (empty or missing: a band)
//   "Name"       STR
//   <part key>   per data part: a record, 1 the part's class name (STR), 2 the part's record
//   the element's own fields (see the field tables below); a band's "VertRange" is a cell of
//   two 32-bit integers, top then bottom, only when not (0, 0); its "LabelOpts" the label
//   container's named values.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "components/trees/tree_items.h"
#include "foundation/containers/obj_list.h"
#include "platform/published.h"
#include "ui/controls/text_container.h"

namespace kr {

class TCustomDataPart;
class TDPTreeItemGantt;
class TKRGanttBand;
class TKRTreePageDialog;
class TObjMaker;

// Stored keys.
inline constexpr const char* kGanttBandsKey = "Bands";
inline constexpr const char* kGanttItemClassKey = "ItemClass";
inline constexpr const char* kGanttVertRangeKey = "VertRange";
inline constexpr const char* kGanttLabelOptsKey = "LabelOpts";
inline constexpr const char* kGanttBandClassName = "TGanttBand";
inline constexpr const char* kGanttGraphicClassName = "TGanttGraphic";
// Part keys.
inline constexpr const char* kGanttStartDP = "StartDP";
inline constexpr const char* kGanttEndDP = "EndDP";
inline constexpr const char* kGanttLabelDP = "LabelDP";
inline constexpr const char* kGanttColorDP = "ColorDP";
inline constexpr const char* kGanttEnabledDP = "EnabledDP";
inline constexpr const char* kGanttDataDP = "DataDP";
inline constexpr const char* kGanttMaximumDP = "MaximumDP";
// The log source and line of a stored element of an unknown class.
inline constexpr const char* kGanttTemplateLogSource = "TDPTreeItemGantt";
inline constexpr const char* kGanttUnknownElement = "Неизвестный тип элемента \"%s\"";

// --- Element templates ---------------------------------------------------------------------------

class TGanttItemElem : public TObject, public plat::TFieldOwner {
 public:
  KR_FIELDS(TGanttItemElem, plat::TFieldOwner,
            plat::TextField<&TGanttItemElem::Name>("Name"))
  TGanttItemElem();
  ~TGanttItemElem() override;

  std::string Name;
  std::int32_t Index = 0;
  TDPTreeItemGantt* Owner = nullptr;

  // The template parts by key, in key order (owned).
  const std::map<std::string, std::unique_ptr<TCustomDataPart>>& Parts() const { return FParts; }
  // Nil when absent.
  TCustomDataPart* GetPart(const std::string& key) const;
  // Stores the part (freeing one held under the key; nil removes) and binds it.
  void SetPart(const std::string& key, std::unique_ptr<TCustomDataPart> part);
  // Gives a part without a session the template's data source and the entity's session, in
  // list mode; nothing without a part or an entity.
  void BindPart(TCustomDataPart* part);
  // The group's copy of the part, nil when absent.
  TCustomDataPart* GetRowPart(const TDSListGroup* group, const std::string& key) const;
  // The group key of a part key: the element's Index in decimal, then the key.
  std::string GroupKey(const std::string& key) const;
  // When the keyed record holds the key: a part of the class it names, read from it, then set.
  // An unknown class raises the class list's error; a failing read frees the part.
  void ReadPart(TObjMaker& maker, const std::string& key);

  // --- Virtual operations ---
  // "Name", every part in key order, then the class's own fields.
  virtual void SaveToMaker(TObjMaker& maker);
  virtual void LoadFromMaker(TObjMaker& maker);
  // Copies of every part into the group's part map (list mode, the group's source, the
  // entity's session); a key the group holds already raises.
  virtual void FillGroup(TDSListGroup* group);
  virtual void BindParts();
  // Builds or updates the row's chart element; Changed tells the row's dates moved.
  virtual void UpdateView(TKRCustomTreeItem* treeItem, std::int32_t rowIndex, bool& changed) {
    changed = false;
  }
  // A new element of the same class.
  virtual std::unique_ptr<TGanttItemElem> Create() const = 0;
  // Owner, Name, the fields and copies of all parts.
  virtual void Assign(const TGanttItemElem& source);
  virtual void SetDataSource(TClDataSource* source);
  // The stored class name.
  virtual const char* ItemClassName() const = 0;
  // The element's property dialog editing this element; none in the base.
  virtual std::unique_ptr<TKRTreePageDialog> CreateDialog(plat::TComponent* owner);

 protected:
  // The part keys the class stores, in order.
  virtual const char* const* PartKeys(int& count) const = 0;

 private:
  std::map<std::string, std::unique_ptr<TCustomDataPart>> FParts;
};

class TGanttBand : public TGanttItemElem {
 public:
  KR_FIELDS(TGanttBand, TGanttItemElem,
            plat::IntegerField<&TGanttBand::Color>("Color"),
            plat::BooleanField<&TGanttBand::AddOneDay>("AddOneDay").OmitDefault(),
            plat::BooleanField<&TGanttBand::ShowLabel>("ShowLabel").Default(1).OmitDefault(),
            plat::BooleanField<&TGanttBand::ShowBand>("ShowBand").Default(1).OmitDefault(),
            plat::TextField<&TGanttBand::LabelTemplate>("LabelTemplate").OmitDefault(),
            plat::IntegerField<&TGanttBand::LabelPlace>("LabelPlace").Default(1).OmitDefault(),
            plat::ByteField<&TGanttBand::AllowedMoves>("AllowedMoves").Default(3).OmitDefault(),
            plat::BooleanField<&TGanttBand::MouseTransparent>("MouseTransparent").OmitDefault())
  // Red, automatic placement, label right of the bar in Tahoma, both edges movable.
  TGanttBand();
  ~TGanttBand() override;

  std::int32_t Color = 0xFF0000;
  std::int32_t VertRange[2] = {0, 0};
  bool AddOneDay = false;
  TKRTextContainer& LabelOpts() { return *FLabelOpts; }
  const TKRTextContainer& LabelOpts() const { return *FLabelOpts; }
  bool ShowLabel = true;
  bool ShowBand = true;
  std::string LabelTemplate;
  std::uint8_t LabelPlace = 1;
  std::uint8_t AllowedMoves = 3;
  bool MouseTransparent = false;

  void SaveToMaker(TObjMaker& maker) override;
  void LoadFromMaker(TObjMaker& maker) override;
  // Without both a start and an end part nothing happens. Otherwise the row's band (made when
  // missing) takes its dates from the row's object through the group parts (an end one day
  // later with AddOneDay; both 0 when either lies before year 2), its label from the label
  // part, its colour and movability from the colour and enabled parts' current object, and the
  // template's visual settings. Changed: a date moved by more than a second. A colour that is
  // not a float (or no integer colour) or an enabled value that is not a logic value raises "Invalid class typecast".
  void UpdateView(TKRCustomTreeItem* treeItem, std::int32_t rowIndex, bool& changed) override;
  std::unique_ptr<TGanttItemElem> Create() const override;
  void Assign(const TGanttItemElem& source) override;
  const char* ItemClassName() const override { return kGanttBandClassName; }
  // "Свойства диапазона".
  std::unique_ptr<TKRTreePageDialog> CreateDialog(plat::TComponent* owner) override;

  // A dragged band's dates written into the row's object through the group parts (the left
  // edge with bit 1, the right edge with bit 2; the day added for display taken off), then the
  // entity's data sources re-read as one group.
  // A write the store refuses passes its error on after the re-read.
  void BandMoved(TKRGanttBand* band, std::uint8_t dragMode);

 protected:
  const char* const* PartKeys(int& count) const override;

 private:
  // All client data sources of the entity's directory re-read as one group; nothing without
  // an entity, a session or a directory.
  void RefreshEntitySources();
  std::unique_ptr<TKRTextContainer> FLabelOpts;
};

class TGanttGraphic : public TGanttItemElem {
 public:
  KR_FIELDS(TGanttGraphic, TGanttItemElem,
            plat::IntegerField<&TGanttGraphic::Color>("Color"),
            plat::IntegerField<&TGanttGraphic::Color2>("Color2"),
            plat::IntegerField<&TGanttGraphic::ZLColor>("ZLColor"),
            plat::IntegerField<&TGanttGraphic::ZLWidth>("ZLWidth"),
            plat::IntegerField<&TGanttGraphic::LineColor>("LineColor"),
            plat::IntegerField<&TGanttGraphic::LineWidth>("LineWidth"))
  // Upper colour red brightened by 80 ($FF5050), lower colour red, no zero line or outline.
  TGanttGraphic();

  std::int32_t Color = 0;
  std::int32_t Color2 = 0xFF0000;
  std::int32_t ZLWidth = 0;
  std::int32_t ZLColor = 0;
  std::int32_t LineWidth = 0;
  std::int32_t LineColor = 0;

  // Without a data part nothing happens. Otherwise the row's graph (made with a histogram
  // when missing) gets the maximum part's value as its vertical maximum and one point per
  // element of the row's list value (an empty list: the point (0, 0)); Changed is true. A
  // value that is not a list, or a maximum or element value that is not a float, raises
  // "Invalid class typecast".
  void UpdateView(TKRCustomTreeItem* treeItem, std::int32_t rowIndex, bool& changed) override;
  std::unique_ptr<TGanttItemElem> Create() const override;
  const char* ItemClassName() const override { return kGanttGraphicClassName; }
  // "Свойства графика".
  std::unique_ptr<TKRTreePageDialog> CreateDialog(plat::TComponent* owner) override;

 protected:
  const char* const* PartKeys(int& count) const override;
};

// --- The item template ---------------------------------------------------------------------------

class TDPTreeItemGantt : public TDPTreeItemDSListCustom {
 public:
  KR_CLASS(TDPTreeItemGantt, TDPTreeItemDSListCustom)
  explicit TDPTreeItemGantt(plat::TComponent* owner = nullptr);
  ~TDPTreeItemGantt() override;

  // Nil until the first add; owns the elements, order = position.
  TObjList* Elements() const { return FElements.get(); }
  int ElementCount() const { return FElements ? FElements->Count() : 0; }
  TGanttItemElem* Element(int i) const { return static_cast<TGanttItemElem*>(FElements->Get(i)); }
  // Takes the element over; its Index is one above the largest in use (0 for the first), so a
  // removal followed by an add never makes two elements share a row position or a group key.
  TGanttItemElem* AddElement(std::unique_ptr<TGanttItemElem> element);
  // Takes the element out and frees it.
  void RemoveElement(TGanttItemElem* element);
  // Swap with the neighbour; Index values stay.
  void MoveElementDown(TGanttItemElem* element);
  void MoveElementUp(TGanttItemElem* element);

  // The group's copies of the element parts, by group key; nil for a group without any.
  const std::map<std::string, std::unique_ptr<TCustomDataPart>>* GroupParts(
      const TDSListGroup* group) const;
  // Adds a copy under the key; a key in use raises "В словаре уже имеется запись с таким
  // именем '%s'".
  void AddGroupPart(TDSListGroup* group, const std::string& key,
                    std::unique_ptr<TCustomDataPart> part);

  // Every element updates the row; answers whether any signalled a date change.
  bool UpdateRowElements(TKRCustomTreeItem* treeItem, std::int32_t rowIndex);
  // After a row's fields were shown: the row's elements updated; a date change asks the Gantt
  // tree for one range update.
  void RowUpdated(TKRCustomTreeItem* treeItem, std::int32_t rowIndex) override;

  void Assign(const TObject* source) override;
  void SaveToMaker(TObjMaker& maker) override;
  void LoadFromMaker(TObjMaker& maker) override;
  void EntityChanged() override;
  TKRCustomTreeItem* CreateTreeItem(TObject* parent) override;
  void UpdateActions() override;
  void GroupCreated(TDSListGroup* group) override;
  // "Свойства списка объектов" with the elements page, placed at the target.
  bool EditProps(TObject* target) override;

 private:
  void ClearElements();
  std::unique_ptr<TObjList> FElements;
  // Per group; the entries of freed groups go at the next group's fill and with the template.
  std::map<const TDSListGroup*, std::map<std::string, std::unique_ptr<TCustomDataPart>>> FGroupParts;
};

// Puts the Gantt item template into the stored class list (the module's start; repeatable).
void RegisterGanttTemplateClasses();

}  // namespace kr
