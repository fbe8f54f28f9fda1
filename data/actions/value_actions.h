// Transaction actions on one attribute (or list element) of an object: set an atom value, insert
// into or delete from a list, recalculate, clear, fill when empty, re-write a value, recalculate
// or clear along a path, and two engine-internal ones that change a value's state or clear it
// silently. Each Execute calls one operation of the session's data engine; an attribute is
// reached by a path from the session's current object, or from an object address.
//
// Stored parameters (children of the action's node), declared by the classes' field tables:
//
//   TActionCustomSingleAttr    1 path
//   TActionListCustom          1 path, 2 key bytes, 3 data bytes
//   TActionSetAtomValue        1 path, 3 value bytes, 5 outgoing functional (4 bytes; read only
//                              when exactly 4 bytes, else 0)
//   TActionSetAtomValue2       as TActionSetAtomValue, 4 object address
//   TActionOnlyAttrPathData    the path as the data of the action's node itself
//   TActionAttrOfObjectCustom  1 object address, 2 path
//   TActionRecalcPath,
//   TActionClearPath           as TActionAttrOfObjectCustom, 3 mode (4 bytes)
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "data/values/atom_paths.h"
#include "data/actions/transact_actions.h"

namespace kr {

// An attribute reached from the session's current object.
class TActionCustomSingleAttr : public TCustomTransactionAction {
 public:
  KR_CLASS(TActionCustomSingleAttr, TCustomTransactionAction)
  KR_FIELDS(TActionCustomSingleAttr, TCustomTransactionAction,
            plat::ValueField<&TActionCustomSingleAttr::FAttrPath>().At(1))

  // Takes the path over, freeing the previous one.
  void SetAttrPath(std::unique_ptr<TAtomPath> path) { FAttrPath = std::move(path); }
  const TAtomPath* AttrPath() const { return FAttrPath.get(); }

 protected:
  // The path; an action without one raises.
  const TAtomPath& Path() const;
  std::string PathText() const;

 private:
  std::unique_ptr<TAtomPath> FAttrPath;
};

// A list element given by its key and data bytes.
class TActionListCustom : public TActionCustomSingleAttr {
 public:
  KR_CLASS(TActionListCustom, TActionCustomSingleAttr)
  KR_FIELDS(TActionListCustom, TActionCustomSingleAttr,
            plat::BytesField<&TActionListCustom::Key>().At(2),
            plat::BytesField<&TActionListCustom::Data>().At(3))

  std::vector<std::uint8_t> Key;
  std::vector<std::uint8_t> Data;

 protected:
  // The trace line "<what>: path=... keyS=... DataS=...".
  std::string ListTraceText(const char* what) const;
};

// The path is the data of the action's node itself.
class TActionOnlyAttrPathData : public TCustomTransactionAction {
 public:
  KR_CLASS(TActionOnlyAttrPathData, TCustomTransactionAction)
  KR_FIELDS(TActionOnlyAttrPathData, TCustomTransactionAction,
            plat::ValueField<&TActionOnlyAttrPathData::FAttrPath>().At(0))

  void SetAttrPath(std::unique_ptr<TAtomPath> path) { FAttrPath = std::move(path); }
  const TAtomPath* AttrPath() const { return FAttrPath.get(); }

 protected:
  const TAtomPath& Path() const;
  std::string PathText() const;

 private:
  std::unique_ptr<TAtomPath> FAttrPath;
};

// An attribute of the object at an address.
class TActionAttrOfObjectCustom : public TCustomTransactionAction {
 public:
  KR_CLASS(TActionAttrOfObjectCustom, TCustomTransactionAction)
  KR_FIELDS(TActionAttrOfObjectCustom, TCustomTransactionAction,
            plat::ValueField<&TActionAttrOfObjectCustom::FObjAddr>().At(1),
            plat::ValueField<&TActionAttrOfObjectCustom::FAttrPath>().At(2))
  const TAtomValue* GetTargetObject() const override { return FObjAddr.get(); }

  void SetObjAddr(std::unique_ptr<TAtomDataAddr> address) { FObjAddr = std::move(address); }
  void SetAttrPath(std::unique_ptr<TAtomPath> path) { FAttrPath = std::move(path); }
  const TAtomDataAddr* ObjAddr() const { return FObjAddr.get(); }
  const TAtomPath* AttrPath() const { return FAttrPath.get(); }

 protected:
  const TAtomDataAddr& Address() const;
  const TAtomPath& Path() const;
  // "obj=<address> path=<path>".
  std::string ObjPathText() const;

 private:
  std::unique_ptr<TAtomDataAddr> FObjAddr;
  std::unique_ptr<TAtomPath> FAttrPath;
};

// The road of every user's change: the edited field's new value.
class TActionSetAtomValue : public TActionCustomSingleAttr {
 public:
  KR_CLASS(TActionSetAtomValue, TActionCustomSingleAttr)

  void Execute() override;
  void GetTraceText(std::string& text) const override;
  void GetCaption(std::string& text) const override {
    text = "установить значение атомарного атрибута";
  }
  // Path and value are copied; the functional number is not.
  KR_FIELDS(TActionSetAtomValue, TActionCustomSingleAttr,
            plat::BytesField<&TActionSetAtomValue::Value>().At(3),
            plat::IntegerField<&TActionSetAtomValue::OutFunc>().At(5).Tolerant().NotCopied())

  // Copies the bytes (nil or 0: an empty value).
  void SetRawValue(const void* data, std::uint32_t size);
  std::uint32_t ValueSize() const { return static_cast<std::uint32_t>(Value.size()); }

  // The raw data of the new atom value.
  std::vector<std::uint8_t> Value;
  // The outgoing functional; 0 for the default.
  std::int32_t OutFunc = 0;
};

// Sets a value of the object at its own address (made by functionals for other objects); runs
// with the default functional whatever it stores.
class TActionSetAtomValue2 : public TActionSetAtomValue {
 public:
  KR_CLASS(TActionSetAtomValue2, TActionSetAtomValue)
  KR_FIELDS(TActionSetAtomValue2, TActionSetAtomValue,
            plat::ValueField<&TActionSetAtomValue2::FObjAddr>().At(4))

  void Execute() override;
  void GetTraceText(std::string& text) const override;
  const TAtomValue* GetTargetObject() const override { return FObjAddr.get(); }

  void SetObjAddr(std::unique_ptr<TAtomDataAddr> address) { FObjAddr = std::move(address); }
  const TAtomDataAddr* ObjAddr() const { return FObjAddr.get(); }

 private:
  std::unique_ptr<TAtomDataAddr> FObjAddr;
};

// Always numbered and recorded.
class TActionListInsert : public TActionListCustom {
 public:
  KR_CLASS(TActionListInsert, TActionListCustom)
  void Execute() override;
  void GetTraceText(std::string& text) const override;
  void GetCaption(std::string& text) const override { text = "добавить элемент в писок"; }
};

class TActionListDelete : public TActionListCustom {
 public:
  KR_CLASS(TActionListDelete, TActionListCustom)
  void Execute() override;
  void GetTraceText(std::string& text) const override;
  void GetCaption(std::string& text) const override { text = "удалить элемент из списка"; }
};

class TActionRecalc : public TActionOnlyAttrPathData {
 public:
  KR_CLASS(TActionRecalc, TActionOnlyAttrPathData)
  void Execute() override;
  void GetTraceText(std::string& text) const override;
  void GetCaption(std::string& text) const override { text = "перерасчет"; }
};

class TActionClear : public TActionOnlyAttrPathData {
 public:
  KR_CLASS(TActionClear, TActionOnlyAttrPathData)
  void Execute() override;
  void GetTraceText(std::string& text) const override;
  void GetCaption(std::string& text) const override { text = "очистка значения"; }
};

// The relaxed clearing of a form.
class TActionScenarioClear : public TActionOnlyAttrPathData {
 public:
  KR_CLASS(TActionScenarioClear, TActionOnlyAttrPathData)
  void Execute() override;
  void GetTraceText(std::string& text) const override;
  void GetCaption(std::string& text) const override { text = "очистка значения из сценария"; }
  void ClassCaption(std::string& text) const override {
    text = "Очистка значения из сценария (с поблажками)";
  }
};

class TActionFillEmpty : public TActionAttrOfObjectCustom {
 public:
  KR_CLASS(TActionFillEmpty, TActionAttrOfObjectCustom)
  void Execute() override;
  void GetTraceText(std::string& text) const override;
  void GetCaption(std::string& text) const override { text = "заполнение пустого значения"; }

  // For a late fill queued while another late fill made its object: the (type IDT, attribute
  // IDA) of every late fill that led to it. Neither stored nor copied.
  std::vector<std::pair<std::int32_t, std::int32_t>> LateFillChain;
};

class TActionRecalc2 : public TActionAttrOfObjectCustom {
 public:
  KR_CLASS(TActionRecalc2, TActionAttrOfObjectCustom)
  void Execute() override;
  void GetTraceText(std::string& text) const override;
  void GetCaption(std::string& text) const override { text = "перерасчет 2"; }
};

// Keeps the value, clears it and writes it back, so every dependent attribute sees it go and
// come back.
class TActionBlinkValue : public TActionAttrOfObjectCustom {
 public:
  KR_CLASS(TActionBlinkValue, TActionAttrOfObjectCustom)
  void Execute() override;
  void GetTraceText(std::string& text) const override;
  void GetCaption(std::string& text) const override { text = "мигнуть значением"; }
  void ClassCaption(std::string& text) const override {
    text = "мигнуть значением: сохр. старое, очистить, вписать старое";
  }
};

// Recalculates the path's last attribute in every object reached along it. The mode is stored
// but not copied, so a copy runs with mode 0.
class TActionRecalcPath : public TActionAttrOfObjectCustom {
 public:
  KR_CLASS(TActionRecalcPath, TActionAttrOfObjectCustom)
  void Execute() override;
  void GetTraceText(std::string& text) const override;
  void GetCaption(std::string& text) const override { text = "пересчитать путь"; }
  KR_FIELDS(TActionRecalcPath, TActionAttrOfObjectCustom,
            plat::IntegerField<&TActionRecalcPath::Mode>().At(3).NotCopied())

  std::int32_t Mode = 0;
};

class TActionClearPath : public TActionAttrOfObjectCustom {
 public:
  KR_CLASS(TActionClearPath, TActionAttrOfObjectCustom)
  void Execute() override;
  void GetTraceText(std::string& text) const override;
  void GetCaption(std::string& text) const override { text = "очистить путь"; }
  KR_FIELDS(TActionClearPath, TActionAttrOfObjectCustom,
            plat::IntegerField<&TActionClearPath::Mode>().At(3).NotCopied())

  std::int32_t Mode = 0;
};

// Made by the data engine only; never stored.
class TActionValSetState : public TCustomTransactionAction {
 public:
  KR_CLASS(TActionValSetState, TCustomTransactionAction)
  void Execute() override;
  void GetTraceText(std::string& text) const override;
  void GetCaption(std::string& text) const override {
    text = "Установка состояния значению атрибута";
  }
  // Copied, not stored.
  KR_FIELDS(TActionValSetState, TCustomTransactionAction,
            plat::IntegerField<&TActionValSetState::Attr>(),
            plat::IntegerField<&TActionValSetState::Element>(),
            plat::ByteField<&TActionValSetState::State>())

  std::int32_t Attr = 0;
  std::int32_t Element = 0;
  std::uint8_t State = 0;
};

// Removes a list element or empties a value of the current object without a modification; made
// by the data engine only, never stored.
class TActionValClearing : public TCustomTransactionAction {
 public:
  KR_CLASS(TActionValClearing, TCustomTransactionAction)
  void Execute() override;
  void GetTraceText(std::string& text) const override;
  void GetCaption(std::string& text) const override { text = "Очистка значения"; }
  // Copied, not stored.
  KR_FIELDS(TActionValClearing, TCustomTransactionAction,
            plat::IntegerField<&TActionValClearing::Attr>(),
            plat::IntegerField<&TActionValClearing::Element>(),
            plat::ValueField<&TActionValClearing::Key>(),
            plat::ValueField<&TActionValClearing::Data>())

  std::int32_t Attr = 0;
  std::int32_t Element = 0;
  std::unique_ptr<TAtomValue> Key;
  std::unique_ptr<TAtomValue> Data;
};

}  // namespace kr
