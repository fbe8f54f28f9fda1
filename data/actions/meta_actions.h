// Transaction actions that carry changes of the metadata itself, so that a data folder's stored
// transactions also hold the metadata versions applied to it. None works on a data object.
//
// Stored parameters (children of the action's node):
//
//   TActionNewMeta             1 the compressed metadata image: a whole cell, header included
//   TActionNewScenario         1 the scenario image: a whole cell, header included
//   TActionMetaOnNewMetaAfter  nothing
#pragma once

#include <string>

#include "data/actions/transact_actions.h"
#include "foundation/cells/cell.h"
#include "foundation/cells/cell_tree.h"

namespace kr {

// The base of the actions whose one parameter is a whole cell (child 1); what names the cell
// in the message about a damaged one.
class TWholeCellAction : public TCustomTransactionAction {
 public:
  bool UsesTransactObject() const override { return false; }
  // Copies the cell of an action of this one's class.
  void CopyFrom(const TOMDataAction& source, bool allowed) override;
  void WriteToPoint(TActionParamPoint& point) const override;
  void ReadFromPoint(const TActionParamPoint& point) override;

 protected:
  explicit TWholeCellAction(const char* what) : FWhat(what) {}
  // The format with the cell's size in kilobytes put in for its "%f".
  std::string KBytes(const char* format) const;

  TCellHolder FCell;

 private:
  const char* FWhat;
};

// Installs new metadata: the declaration read from the image is installed into the session's
// data engine, which then writes the image into the data.
class TActionNewMeta : public TWholeCellAction {
 public:
  KR_CLASS(TActionNewMeta, TCustomTransactionAction)
  TActionNewMeta() : TWholeCellAction("метаданных") {}

  void Execute() override;
  void GetTraceText(std::string& text) const override;
  void GetCaption(std::string& text) const override { text = "Новые метаданные"; }

  // Keeps a compressed copy of the metadata image record, freeing the previous one.
  void SetMetaRecord(PConstCellTree record);
  // The compressed image (nil when none); still owned by the action.
  PConstCell MetaCell() const { return FCell.get(); }
};

// Obsolete: kept so that old transactions can still be read; running it changes nothing.
class TActionNewScenario : public TWholeCellAction {
 public:
  KR_CLASS(TActionNewScenario, TCustomTransactionAction)
  TActionNewScenario() : TWholeCellAction("сценария") {}

  void Execute() override;
  void GetTraceText(std::string& text) const override;
  void GetCaption(std::string& text) const override { text = "Новый сценарий"; }

  // Takes a copy of the cell (nil: none).
  void SetScenarioCell(PConstCell cell);
  PConstCell ScenarioCell() const { return FCell.get(); }
};

// The reaction after new metadata was applied: initialises the super object.
class TActionMetaOnNewMetaAfter : public TCustomTransactionAction {
 public:
  KR_CLASS(TActionMetaOnNewMetaAfter, TCustomTransactionAction)

  void Execute() override;
  void GetTraceText(std::string& text) const override {
    text = "реакция на создание метаданных";
  }
  void GetCaption(std::string& text) const override {
    text = "действия после применения метаданных";
  }
  bool UsesTransactObject() const override { return false; }
};

}  // namespace kr
